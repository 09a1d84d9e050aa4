#pragma once

#include "app/ui/settings/SettingsPane.h"

namespace corvane {

class ElidedLabel;

// The Downloads tab: where downloads go, and whether to ask for each one.
class DownloadSettings : public SettingsPane {
    Q_OBJECT

public:
    static inline const QString folderKey = QStringLiteral("downloadFolder");

    explicit DownloadSettings(QWidget *parent = nullptr);

private:
    void showFolder();
    void chooseFolder();

    ElidedLabel *folder;
};

} // namespace corvane
