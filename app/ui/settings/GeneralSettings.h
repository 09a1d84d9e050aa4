#pragma once

#include "app/ui/settings/SettingsPane.h"

namespace corvane {

class LaunchAtLogin;

// The General tab: appearance, phone windows, opening when a phone is ready, the login
// item and automatic updates.
class GeneralSettings : public SettingsPane {
    Q_OBJECT

public:
    explicit GeneralSettings(QWidget *parent = nullptr);

private:
    QWidget *themePicker();
    void addLoginRows();

    LaunchAtLogin *launchAtLogin;
};

} // namespace corvane
