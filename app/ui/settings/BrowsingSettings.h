#pragma once

#include "app/ui/settings/SettingsPane.h"

namespace corvane {

// The Browsing tab: returning to the last folder, and hidden files.
class BrowsingSettings : public SettingsPane {
    Q_OBJECT

public:
    explicit BrowsingSettings(QWidget *parent = nullptr);
};

} // namespace corvane
