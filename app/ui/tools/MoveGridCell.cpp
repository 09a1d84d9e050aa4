#include "app/ui/tools/MoveGridCell.h"

#include "app/ui/kit/Symbol.h"

#include <QStyle>
#include <QStyleOptionButton>

namespace corvane {

namespace {

constexpr int symbolSize = 14;

} // namespace

MoveGridCell::MoveGridCell(const QString &symbol, const QString &name, int height)
    : QCheckBox(name), full(name) {
    setIcon(Symbol::icon(symbol, Tint::accent));
    setIconSize(QSize(symbolSize, symbolSize));
    setToolTip(name);
    setFixedHeight(height);
    // The column decides the width; a long name is cut, never widens the grid.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

QSize MoveGridCell::sizeHint() const { return {QCheckBox::sizeHint().width(), height()}; }

QSize MoveGridCell::minimumSizeHint() const { return {0, height()}; }

void MoveGridCell::resizeEvent(QResizeEvent *event) {
    QCheckBox::resizeEvent(event);
    elide();
}

void MoveGridCell::elide() {
    // What the box and the symbol leave of the width for the name.
    QStyleOptionButton option;
    initStyleOption(&option);
    option.text.clear();
    const int taken = style()->sizeFromContents(QStyle::CT_CheckBox, &option, QSize(), this).width();
    const QString shown = fontMetrics().elidedText(full, Qt::ElideMiddle, std::max(0, width() - taken));
    if (shown != text())
        setText(shown);
}

} // namespace corvane
