#pragma once

#include "app/ui/settings/SettingsPane.h"

namespace corvane {

class DoubleClickLabel;

// The About tab: the installed version and build, the update status and the terms of use.
// A double click on the build number shows the date of the build instead, and back.
class AboutSettings : public SettingsPane {
    Q_OBJECT

public:
    explicit AboutSettings(QWidget *parent = nullptr);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void showBuild();

    DoubleClickLabel *build;
    bool showBuildDate = false;
};

} // namespace corvane
