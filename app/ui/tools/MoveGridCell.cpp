#include "app/ui/tools/MoveGridCell.h"

#include "app/ui/kit/MarkedText.h"
#include "app/ui/kit/Symbol.h"

#include <QStyle>
#include <QStyleOptionButton>

#include <algorithm>

namespace corvane {

namespace {

constexpr int symbolSize = 14;
// The gap the style draws between a box's symbol and its text.
constexpr int symbolGap = 4;

// A name's "&" is a letter of it, not a shortcut mark.
QString asLabel(QString name) { return name.replace(u'&', QStringLiteral("&&")); }

} // namespace

MoveGridCell::MoveGridCell(const QString &symbol, const QString &name, int height) : full(name) {
    setIcon(Symbol::icon(symbol, Tint::accent));
    setIconSize(QSize(symbolSize, symbolSize));
    setToolTip(name);
    setFixedHeight(height);
    // The column decides the width; a long name is cut, never widens the grid.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setText(asLabel(name));
}

QSize MoveGridCell::sizeHint() const { return {QCheckBox::sizeHint().width(), height()}; }

QSize MoveGridCell::minimumSizeHint() const { return {0, height()}; }

void MoveGridCell::resizeEvent(QResizeEvent *event) {
    QCheckBox::resizeEvent(event);
    elide();
}

int MoveGridCell::textWidth() const {
    // Where the style draws the label: the box's contents, less the symbol and the gap the
    // style leaves after it.
    QStyleOptionButton option;
    initStyleOption(&option);
    const QRect contents = style()->subElementRect(QStyle::SE_CheckBoxContents, &option, this);
    return std::max(0, contents.width() - (icon().isNull() ? 0 : iconSize().width() + symbolGap));
}

void MoveGridCell::elide() {
    // Cut only where the whole name does not fit, and in its middle, so its end (a closing
    // parenthesis, say) stays.
    const QString label = asLabel(MarkedText::elided(full, Qt::ElideMiddle, fontMetrics(), textWidth()));
    if (label != text())
        setText(label);
}

} // namespace corvane
