/*
 * Turns the stored theme setting into a style and palette for the whole application, and back into
 * the names used for storage and display. current() reads the setting through named(), and apply()
 * then acts on the value. The startup style and palette are captured once and shared by later
 * calls, so apply() has to capture them before it changes anything. Light and dark both go through
 * useFusion(), while system restores the captured pair.
 */
#include "app/ui/shell/AppTheme.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

#include "app/platform/Defaults.h"

#include <optional>

namespace corvane {

namespace {

struct Look {
    QString style;
    QPalette palette;
};

// The look the application had before a theme was first applied.
const Look &startupLook() {
    // Filled on the first call and fixed from then on.
    static const Look look{QApplication::style()->name(), QApplication::palette()};
    return look;
}

QPalette darkPalette() {
    const QColor window(45, 45, 48);
    const QColor base(30, 30, 32);
    const QColor text(235, 235, 235);
    const QColor disabledText(128, 128, 128);
    const QColor highlight(10, 132, 255);
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, window);
    palette.setColor(QPalette::ToolTipBase, base);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, disabledText);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, window);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::white);
    // The bevel shades derive from the window colour: its brightest channel, 48, goes to 72 with
    // lighter(150) and to 32 with darker(150).
    palette.setColor(QPalette::Light, window.lighter(150));
    palette.setColor(QPalette::Midlight, window.lighter(125));
    palette.setColor(QPalette::Mid, window.darker(120));
    palette.setColor(QPalette::Dark, window.darker(150));
    palette.setColor(QPalette::Shadow, Qt::black);
    palette.setColor(QPalette::Highlight, highlight);
    palette.setColor(QPalette::HighlightedText, Qt::white);
    // Blue is already at 255 here, so lighter() lowers the saturation instead and gives a paler
    // blue.
    palette.setColor(QPalette::Link, highlight.lighter(130));
    palette.setColor(QPalette::LinkVisited, highlight.lighter(110));
    // The calls above set a role for every colour group, so the disabled colours must come after
    // them or they would be overwritten.
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, disabledText);
    return palette;
}

void useFusion(const QPalette &palette) {
    // Skipped when Fusion is already in use, so switching between light and dark changes only the
    // palette.
    if (QApplication::style()->name().compare(QStringLiteral("fusion"), Qt::CaseInsensitive) != 0)
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setPalette(palette);
}

} // namespace

AppTheme AppTheme::current() { return named(Defaults::shared().string(key).value_or(QString())); }

QString AppTheme::rawValue() const {
    switch (value) {
    case Value::light:
        return QStringLiteral("light");
    case Value::dark:
        return QStringLiteral("dark");
    case Value::system:
        break;
    }
    return QStringLiteral("system");
}

// The match is exact and case-sensitive: "dark" gives dark, but "Dark" falls through to system.
AppTheme AppTheme::named(const QString &rawValue) {
    for (const Value candidate : all)
        if (AppTheme{candidate}.rawValue() == rawValue)
            return {candidate};
    return {Value::system};
}

QString AppTheme::title() const {
    switch (value) {
    case Value::light:
        return QStringLiteral("Light");
    case Value::dark:
        return QStringLiteral("Dark");
    case Value::system:
        break;
    }
    return QStringLiteral("System");
}

void AppTheme::apply() const {
    // Taken in every case, not just for system: otherwise going from dark to system would capture
    // Fusion and the dark palette as the startup look.
    const Look &startup = startupLook();
    switch (value) {
    case Value::system:
        if (QApplication::style()->name() != startup.style)
            QApplication::setStyle(QStyleFactory::create(startup.style));
        QApplication::setPalette(startup.palette);
        return;
    case Value::light: {
        // This instance only supplies its palette. It is never handed to setStyle(), which would
        // take ownership, so it is deleted here.
        QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion"));
        const QPalette light = fusion->standardPalette();
        delete fusion;
        useFusion(light);
        return;
    }
    case Value::dark:
        useFusion(darkPalette());
        return;
    }
}

} // namespace corvane
