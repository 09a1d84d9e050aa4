#pragma once

#include <QString>

#include <array>
#include <optional>

namespace corvane {

// How the browser shows a folder: icons, a list or columns, offered in that order. The
// choice is the setting "viewMode", shared by every window.
class BrowserViewMode {
public:
    enum class Case { grid, list, columns };

    static constexpr std::array<Case, 3> allCases = {Case::grid, Case::list, Case::columns};

    constexpr BrowserViewMode(Case value) : value(value) {}

    // Any text other than the three stored forms is no mode.
    static std::optional<BrowserViewMode> fromRawValue(const QString &rawValue);
    // The stored "viewMode", list when absent or unknown.
    static BrowserViewMode stored();

    QString rawValue() const;
    QString menuTitle() const;
    QString symbol() const;
    // Whether a grouping applies: the column view never shows groups.
    bool groups() const { return value != Case::columns; }
    Case mode() const { return value; }

    bool operator==(const BrowserViewMode &) const = default;

private:
    Case value;
};

} // namespace corvane
