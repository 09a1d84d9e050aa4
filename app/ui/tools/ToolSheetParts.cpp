/*
 * Builds small styled widgets that the tool sheets put together. None is given a parent here, so
 * the caller must add the result to a layout or parent that takes ownership; widgets passed in
 * become children of the returned one.
 */
#include "app/ui/tools/ToolSheetParts.h"

#include "app/ui/kit/BusyIndicator.h"
#include "app/ui/kit/Symbol.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace corvane::ToolSheetParts {

QLabel *secondary(const QString &text, bool small) {
    auto *label = new QLabel(text);
    label->setWordWrap(true);
    if (small) {
        QFont font = label->font();
        // Scales the label's own font instead of fixing a size: 13 points become 11.05.
        font.setPointSizeF(font.pointSizeF() * 0.85);
        label->setFont(font);
    }
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colorOf(Tint::secondary));
    label->setPalette(palette);
    return label;
}

QGroupBox *box(const QString &title, QWidget *content) {
    auto *group = new QGroupBox(title);
    auto *column = new QVBoxLayout(group);
    column->setContentsMargins(6, 6, 6, 6);
    column->addWidget(content);
    return group;
}

QWidget *iconRow(const QString &symbol, Tint color, QLabel *text, int spacing) {
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    auto *icon = new QLabel;
    icon->setPixmap(Symbol::pixmap(symbol, 14, color));
    // Aligned to the top because the text may wrap; centered, the symbol would drift down beside a
    // long text.
    layout->addWidget(icon, 0, Qt::AlignTop);
    layout->addWidget(text, 1);
    return row;
}

QWidget *busyRow(const QString &caption) {
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(new BusyIndicator(BusyIndicator::Size::small));
    // The stretch gives the caption the remaining width, so it wraps only when it must.
    layout->addWidget(secondary(caption, true), 1);
    return row;
}

} // namespace corvane::ToolSheetParts
