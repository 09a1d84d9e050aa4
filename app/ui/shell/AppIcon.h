#pragma once

#include <QPixmap>
#include <QWidget>

namespace corvane {

// The application's icon as notices, the terms prompt and the About panel show it.
namespace AppIcon {

// The icon at `size` points, sharp on the screen of `widget`.
QPixmap pixmap(int size, const QWidget *widget);

} // namespace AppIcon

} // namespace corvane
