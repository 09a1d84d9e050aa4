/*
 * Stacks a symbol, a title and whatever is added later in one column. The constructor places the
 * symbol and title, so descriptions and actions land below them in the order of the calls.
 */
#include "app/ui/browser/EmptyStateView.h"
#include "app/ui/kit/PanelText.h"

#include "app/ui/kit/PlainText.h"
#include "app/ui/kit/Symbol.h"

#include <QVBoxLayout>

namespace corvane {

EmptyStateView::EmptyStateView(const QString &symbol, const QString &titleText, QWidget *parent)
    : QWidget(parent), title(PlainText::label(titleText)), column(new QVBoxLayout) {
    auto *outer = new QVBoxLayout(this);
    // Equal stretches above and below keep the column in the middle of the height.
    outer->addStretch(1);
    outer->addLayout(column);
    outer->addStretch(1);
    column->setSpacing(10);

    auto *icon = new QLabel;
    icon->setPixmap(Symbol::pixmap(symbol, 44, Tint::secondary));
    icon->setAlignment(Qt::AlignHCenter);
    column->addWidget(icon);

    QFont font = title->font();
    font.setBold(true);
    // Relative to the label's own font: 10 points become 14.
    font.setPointSizeF(font.pointSizeF() * 1.4);
    title->setFont(font);
    title->setAlignment(Qt::AlignHCenter);
    title->setWordWrap(true);
    column->addWidget(title);
}

QLabel *EmptyStateView::setDescription(const QString &text, Qt::TextFormat format) {
    auto *label = PlainText::label({});
    // Set before the text, so that the text is read in the wanted format from the start.
    label->setTextFormat(format);
    label->setText(text);
    label->setAlignment(Qt::AlignHCenter);
    PanelText::makeSecondary(label);
    PlainText::wrap(label, 460);
    addDescription(label);
    return label;
}

void EmptyStateView::addDescription(QWidget *description) {
    // Aligned, the widget keeps its own width and isn't stretched across the column.
    column->addWidget(description, 0, Qt::AlignHCenter);
}

void EmptyStateView::addActions(QWidget *actions) {
    column->addSpacing(6);
    column->addWidget(actions, 0, Qt::AlignHCenter);
}

} // namespace corvane
