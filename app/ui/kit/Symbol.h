#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

#include "app/ui/kit/Tint.h"

namespace corvane {

// The interface's symbols, looked up by their symbol names ("arrow.down.circle.fill"):
// one SVG each under resources/icons, drawn in one colour.
namespace Symbol {

// The symbol at `size` device-independent pixels, drawn in `color`; a null pixmap for a
// name that has no icon.
QPixmap pixmap(const QString &name, int size, const QColor &color);
QPixmap pixmap(const QString &name, int size, Tint tint);
// The same as an icon for buttons and menus.
QIcon icon(const QString &name, Tint tint = Tint::primary);

} // namespace Symbol

} // namespace corvane
