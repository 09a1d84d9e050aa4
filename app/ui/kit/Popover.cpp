/*
 * Wraps a widget in a popup frame, measures it, places it against its anchor in global coordinates
 * and keeps it within the screen's available area before showing it.
 */
#include "app/ui/kit/Popover.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace corvane {

Popover::Popover(QWidget *anchor) : QFrame(anchor, Qt::Popup) {
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

Popover *Popover::show(QWidget *content, QWidget *anchor, Side side, double across) {
    auto *popover = new Popover(anchor);
    popover->layout()->addWidget(content);
    popover->adjustSize();
    const QSize size = popover->size();
    QPoint at;
    if (side == Side::leading) {
        at = anchor->mapToGlobal(QPoint(0, 0)) - QPoint(size.width(), 0);
    } else {
        const QPoint point = anchor->mapToGlobal(QPoint(int(anchor->width() * across), 0));
        at = point - QPoint(size.width() / 2, 0);
    }
    if (const QScreen *screen = anchor->screen()) {
        const QRect room = screen->availableGeometry();
        // With room from 0 to 1919 and a width of 300, x ends between 0 and 1619. The inner max
        // keeps the bounds in order when the popover is wider than the screen.
        at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() - size.width())));
        at.setY(std::clamp(at.y(), room.top(), std::max(room.top(), room.bottom() - size.height())));
    }
    popover->move(at);
    // Qualified because the static show() hides the inherited one.
    popover->QFrame::show();
    return popover;
}

} // namespace corvane
