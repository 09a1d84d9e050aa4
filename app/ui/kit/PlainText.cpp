/*
 * Builds labels that take their text literally and fixes the size of wrapped ones.
 */
#include "app/ui/kit/PlainText.h"

namespace corvane::PlainText {

QLabel *label(const QString &text, QWidget *parent) {
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

void wrap(QLabel *label, int width) {
    label->setWordWrap(true);
    label->setFixedWidth(width);
    // Measured once, from the present text and font: set both before wrapping.
    label->setMinimumHeight(label->heightForWidth(width));
}

} // namespace corvane::PlainText
