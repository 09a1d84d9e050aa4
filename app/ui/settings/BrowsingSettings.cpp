/*
 * Fills the Browsing tab with two switches, both off until a value is stored; the base class
 * loads, stores and refreshes them by their keys.
 */
#include "app/ui/settings/BrowsingSettings.h"

namespace corvane {

BrowsingSettings::BrowsingSettings(QWidget *parent) : SettingsPane(parent) {
    setObjectName(QStringLiteral("browsing"));
    addToggle(QStringLiteral("rememberBrowserLocation"), false, QStringLiteral("Return to the last folder"),
              QStringLiteral("When a phone connects, open the storage and folder you were last in."));
    addToggle(QStringLiteral("showHiddenFiles"), false, QStringLiteral("Show hidden files"));
}

} // namespace corvane
