/*
 * Supplies the application's window icon at a given size, or paints one when none is set. Both
 * ways use the pixel ratio of the given widget, which therefore must not be null.
 */
#include "app/ui/shell/AppIcon.h"

#include <QApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace corvane::AppIcon {

namespace {

// Until the application has an icon of its own: a phone on a rounded square.
QPixmap drawn(int size, qreal ratio) {
    // At size 64 and ratio 2 the pixmap holds 128 by 128 pixels, while painting below still counts
    // in units of 64.
    QPixmap result(QSize(size, size) * ratio);
    result.setDevicePixelRatio(ratio);
    // A new pixmap's contents are undefined, and the rounded square leaves the corners unpainted.
    result.fill(Qt::transparent);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing);
    // All measures are shares of the size: 0.06 of margin on either side and 0.88 between them
    // make 1.
    const QRectF square(size * 0.06, size * 0.06, size * 0.88, size * 0.88);
    QLinearGradient fill(square.topLeft(), square.bottomLeft());
    fill.setColorAt(0, QColor(64, 156, 255));
    fill.setColorAt(1, QColor(0, 98, 214));
    QPainterPath background;
    background.addRoundedRect(square, size * 0.2, size * 0.2);
    painter.fillPath(background, fill);
    const QRectF phone(size * 0.34, size * 0.2, size * 0.32, size * 0.6);
    painter.setPen(QPen(Qt::white, size * 0.05));
    painter.drawRoundedRect(phone, size * 0.06, size * 0.06);
    painter.setPen(QPen(Qt::white, size * 0.05, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(size * 0.46, size * 0.72), QPointF(size * 0.54, size * 0.72));
    return result;
}

} // namespace

QPixmap pixmap(int size, const QWidget *widget) {
    const QIcon icon = QApplication::windowIcon();
    if (icon.isNull())
        return drawn(size, widget->devicePixelRatioF());
    return icon.pixmap(QSize(size, size), widget->devicePixelRatioF());
}

} // namespace corvane::AppIcon
