/*
 * Paints two capsules, the track over the whole widget and the fill over the length that filled
 * works out. The figures are fixed at construction, so a changed figure needs a new bar.
 */
#include "app/ui/tools/PhoneStorageSheetBar.h"

#include "app/ui/kit/Tint.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace corvane {

namespace {

void capsule(QPainter &painter, const QRectF &rect, QColor color) {
    QPainterPath path;
    // A radius of half the height makes the ends round.
    path.addRoundedRect(rect, rect.height() / 2, rect.height() / 2);
    painter.fillPath(path, color);
}

} // namespace

PhoneStorageSheetBar::PhoneStorageSheetBar(std::uint64_t bytes, std::uint64_t used, bool muted,
                                           QWidget *parent)
    : QWidget(parent), bytes(bytes), used(used), muted(muted) {
    setFixedHeight(5);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

int PhoneStorageSheetBar::filled(std::uint64_t bytes, std::uint64_t used, int width) {
    // Divides as doubles, since whole numbers would give 0 for any share below 1.
    const double share = static_cast<double>(bytes) / static_cast<double>(std::max<std::uint64_t>(used, 1));
    // At 300 px, 25 of 100 gives 75, and 1 of 1000 gives 0, raised to 2. More bytes than `used`
    // stop at the full width. The lower bound shrinks with a width below 2, because clamp needs it
    // not to exceed the upper one.
    return std::clamp(static_cast<int>(share * width), std::min(2, width), width);
}

void PhoneStorageSheetBar::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor track = colorOf(Tint::secondary);
    track.setAlphaF(0.15);
    capsule(painter, rect(), track);
    QColor fill = muted ? colorOf(Tint::secondary) : colorOf(Tint::accent);
    if (muted)
        fill.setAlphaF(0.5);
    capsule(painter, QRectF(0, 0, filled(bytes, used, width()), height()), fill);
}

} // namespace corvane
