#pragma once

#include <QString>

#include <array>

namespace corvane {

// The appearance setting "theme": the desktop's own look, or Corvane always light or
// always dark. Stored as "system", "light" or "dark"; any other value reads as system.
struct AppTheme {
    enum class Value { system, light, dark };
    static constexpr std::array<Value, 3> all{Value::system, Value::light, Value::dark};
    static inline const QString key = QStringLiteral("theme");

    Value value = Value::system;

    // The stored theme.
    static AppTheme current();
    // The value as stored; a name that is none of them reads as system.
    QString rawValue() const;
    static AppTheme named(const QString &rawValue);
    // "System", "Light", "Dark".
    QString title() const;

    // Applies the theme to every window of the application: light and dark draw with the
    // Fusion style and a light or dark palette; system puts back the look the application
    // started with.
    void apply() const;

    bool operator==(const AppTheme &) const = default;
};

} // namespace corvane
