/*
 * Shows a tool button with a small dot while transfers need attention. Each progress signal runs
 * `refresh`, which reduces the progress to one flag and asks for a repaint only when that flag
 * flips. `paintEvent` reads only the flag for its decision, so painting never asks the queue.
 */
#include "app/ui/transfers/TransfersButtonLabel.h"

#include "app/ui/kit/Symbol.h"
#include "app/ui/transfers/WindowProgress.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionToolButton>

namespace corvane {

namespace {

constexpr qreal badgeSide = 7;

} // namespace

bool TransfersButtonLabel::showsBadge(const TransferManager::Progress &progress) {
    return progress.active > 0 || progress.looking.has_value() || progress.hasRetryable;
}

TransfersButtonLabel::TransfersButtonLabel(TransferManager &transfers, Phones phones, QWidget *parent)
    : QToolButton(parent), transfers(transfers), phones(std::move(phones)) {
    setText(QStringLiteral("Transfers"));
    setIcon(Symbol::icon(QStringLiteral("arrow.up.arrow.down.circle")));
    connect(&transfers, &TransferManager::progressChanged, this, &TransfersButtonLabel::refresh);
    refresh();
}

void TransfersButtonLabel::refresh() {
    const std::vector<ConnectedDevice *> shown = phones();
    // With no phones in the window the progress of the whole queue counts instead.
    const bool shows =
        showsBadge(shown.empty() ? transfers.progress() : WindowProgress::of(transfers, shown));
    // Progress signals can come often while the flag stays the same, so this saves needless
    // repaints.
    if (shows == badge)
        return;
    badge = shows;
    setAccessibleDescription(badge ? QStringLiteral("Transfers in progress") : QString());
    update();
}

void TransfersButtonLabel::paintEvent(QPaintEvent *event) {
    // The button is painted first so that the dot lies on top of it.
    QToolButton::paintEvent(event);
    if (!badge)
        return;
    QStyleOptionToolButton option;
    initStyleOption(&option);
    // Over the symbol's top-trailing corner, a little beyond it.
    const QRect content =
        style()->subControlRect(QStyle::CC_ToolButton, &option, QStyle::SC_ToolButton, this);
    // The symbol's place is worked out by centring the icon size in the button's area.
    QRectF symbol(QPointF(0, 0), QSizeF(iconSize()));
    symbol.moveCenter(QRectF(content).center());
    QRectF dot(0, 0, badgeSide, badgeSide);
    // The dot reaches 2 pixels past the symbol's right edge and 1 above its top: with that corner
    // at (30, 8), it covers x from 25 to 32 and y from 7 to 14.
    dot.moveTopRight(symbol.topRight() + QPointF(2, -1));
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colorOf(Tint::red));
    painter.drawEllipse(dot);
}

} // namespace corvane
