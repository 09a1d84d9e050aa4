/*
 * Builds one storage's row of icon, name and usage bar once, in the constructor, from a copy of
 * the storage. No method changes that copy or the selection afterwards, so new figures or a new
 * selection need a new row. The static helpers work out the caption and the bar's share, and both
 * treat a capacity of zero as nothing to show. A left press is only reported through the signal,
 * and the highlight comes from the flag given at construction.
 */
#include "app/ui/browser/StorageRow.h"

#include "app/platform/Convert.h"
#include "app/platform/Format.h"
#include "app/transfers/LocalName.h"
#include "app/ui/kit/PanelText.h"
#include "app/ui/kit/PlainText.h"
#include "app/ui/kit/Symbol.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>

namespace corvane {

QString StorageRow::spaceText(const mtpkit::MTPStorage &storage) {
    if (storage.capacity == 0)
        return {};
    return Format::bytes(storage.freeSpace) + QStringLiteral(" free of ") + Format::bytes(storage.capacity);
}

// The free space is capped at the capacity before the subtraction, so the share never drops below
// 0. With 25 free of 100 it is 0.75, and with 120 free of 100 it is 0 instead of -0.2.
double StorageRow::usedFraction(const mtpkit::MTPStorage &storage) {
    if (storage.capacity == 0)
        return 0;
    const double capacity = static_cast<double>(storage.capacity);
    const double used = capacity - static_cast<double>(std::min(storage.freeSpace, storage.capacity));
    return used / capacity;
}

StorageRow::StorageRow(const mtpkit::MTPStorage &storage, bool selected, QWidget *parent)
    : QWidget(parent), storage_(storage), selected(selected) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(8, 4, 8, 4);
    column->setSpacing(3);
    auto *title = new QHBoxLayout;
    title->setSpacing(6);
    auto *icon = new QLabel;
    const Tint ink = selected ? Tint::primary : Tint::accent;
    icon->setPixmap(Symbol::pixmap(
        storage.isRemovable() ? QStringLiteral("sdcard") : QStringLiteral("internaldrive"), 16, ink));
    title->addWidget(icon);
    QLabel *name = PlainText::label(LocalName::shown(Convert::toQString(storage.displayName())));
    title->addWidget(name, 1);
    column->addLayout(title);
    if (storage.capacity != 0) {
        auto *bar = new QProgressBar;
        bar->setRange(0, 1000);
        // The bar counts in thousandths and the cast drops the rest, so a share of 0.7509 gives
        // 750.
        bar->setValue(static_cast<int>(usedFraction(storage) * 1000));
        bar->setTextVisible(false);
        bar->setFixedHeight(5);
        bar->setContentsMargins(24, 0, 0, 0);
        auto *indented = new QHBoxLayout;
        indented->setContentsMargins(24, 0, 0, 0);
        indented->addWidget(bar);
        column->addLayout(indented);
        QLabel *space = PlainText::label(spaceText(storage));
        QFont caption = space->font();
        caption.setPointSizeF(caption.pointSizeF() * 0.85);
        space->setFont(caption);
        PanelText::makeSecondary(space);
        space->setContentsMargins(24, 0, 0, 0);
        column->addWidget(space);
    }
}

// The signal goes out on the press, before the base handler runs on this same row, so a directly
// connected slot must not delete the row on the spot.
void StorageRow::mousePressEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton)
        emit clicked();
    QWidget::mousePressEvent(event);
}

void StorageRow::paintEvent(QPaintEvent *) {
    if (!selected)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = colorOf(Tint::secondary);
    fill.setAlphaF(0.2);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(2, 1, -2, -1), 6, 6);
    painter.fillPath(shape, fill);
}

} // namespace corvane
