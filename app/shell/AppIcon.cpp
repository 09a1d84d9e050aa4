/*
 * Draws the application's window icon for the widget's pixel density, with the style's computer
 * icon as fallback when none is set.
 */
#include "app/shell/AppIcon.h"

#include <QApplication>
#include <QStyle>

namespace corvane::AppIcon {

QPixmap pixmap(int size, const QWidget *widget) {
    QIcon icon = QApplication::windowIcon();
    if (icon.isNull())
        icon = widget->style()->standardIcon(QStyle::SP_ComputerIcon, nullptr, widget);
    return icon.pixmap(QSize(size, size), widget->devicePixelRatioF());
}

} // namespace corvane::AppIcon
