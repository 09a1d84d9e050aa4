#include "app/ui/kit/ElidedLabel.h"

#include <QFontMetrics>

namespace corvane {

ElidedLabel::ElidedLabel(Qt::TextElideMode mode, const QString &text, QWidget *parent)
    : QLabel(parent), mode(mode) {
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setFullText(text);
}

void ElidedLabel::setFullText(const QString &text) {
    full = text;
    setToolTip(text);
    elide();
}

QSize ElidedLabel::minimumSizeHint() const {
    return {fontMetrics().averageCharWidth() * 4, QLabel::minimumSizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent *event) {
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::elide() { setText(fontMetrics().elidedText(full, mode, std::max(width(), 1))); }

} // namespace corvane
