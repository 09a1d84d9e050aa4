/*
 * Ties each view mode to its stored text, menu title and icon name, and restores the mode from the
 * "viewMode" setting by comparing that setting with the text each mode writes.
 */
#include "app/ui/browser/BrowserViewMode.h"

#include "app/platform/Defaults.h"

namespace corvane {

std::optional<BrowserViewMode> BrowserViewMode::fromRawValue(const QString &rawValue) {
    // Searching through rawValue() keeps reading and writing in step: "columns" fails against grid
    // and list, then matches the third mode. The comparison is case-sensitive, so "List" gives no
    // mode.
    for (const Case mode : allCases)
        if (BrowserViewMode(mode).rawValue() == rawValue)
            return BrowserViewMode(mode);
    return std::nullopt;
}

BrowserViewMode BrowserViewMode::stored() {
    // An absent setting and an unrecognised one both come out of the lookup as no mode, so one
    // fallback covers both.
    return fromRawValue(Defaults::shared().string(QStringLiteral("viewMode")).value_or(QString()))
        .value_or(Case::list);
}

QString BrowserViewMode::rawValue() const {
    switch (value) {
    case Case::grid:
        return QStringLiteral("grid");
    case Case::list:
        return QStringLiteral("list");
    case Case::columns:
        return QStringLiteral("columns");
    }
    return {};
}

QString BrowserViewMode::menuTitle() const {
    switch (value) {
    case Case::grid:
        return QStringLiteral("as Icons");
    case Case::list:
        return QStringLiteral("as List");
    case Case::columns:
        return QStringLiteral("as Columns");
    }
    return {};
}

QString BrowserViewMode::symbol() const {
    switch (value) {
    case Case::grid:
        return QStringLiteral("square.grid.2x2");
    case Case::list:
        return QStringLiteral("list.bullet");
    case Case::columns:
        return QStringLiteral("rectangle.split.3x1");
    }
    return {};
}

} // namespace corvane
