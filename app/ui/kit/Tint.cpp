/*
 * Maps tints to colours: some follow the application palette, read afresh on each call, and the
 * others are fixed. A colour already handed out does not follow a later palette change.
 */
#include "app/ui/kit/Tint.h"

#include <QApplication>
#include <QPalette>

namespace corvane {

QColor colorOf(Tint tint) {
    const QPalette palette = QApplication::palette();
    switch (tint) {
    case Tint::primary:
        return palette.color(QPalette::WindowText);
    case Tint::secondary:
        return palette.color(QPalette::PlaceholderText);
    case Tint::accent:
        return palette.color(QPalette::Highlight);
    case Tint::red:
        return QColor(0xd7, 0x2c, 0x2c);
    case Tint::green:
        return QColor(0x2e, 0x9d, 0x43);
    case Tint::orange:
        return QColor(0xe6, 0x7e, 0x10);
    }
    // Reached only by a value outside the enumerators.
    return palette.color(QPalette::WindowText);
}

} // namespace corvane
