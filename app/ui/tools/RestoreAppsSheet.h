#pragma once

#include "app/appbackup/RestoreAppsModel.h"
#include "app/ui/kit/ToolSheet.h"

#include <QString>

#include <map>
#include <memory>

class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace corvane {

class AppModel;
class RestoreGuideView;
class StatusLine;

// Restore Apps: the backup to restore from and its apps, the guide through the steps on the
// phone when the apps need it, the restore's progress, and what to do on the phone once it
// is handed over. Everything is done by the model; closing the sheet stops nothing but a
// scan stopped with Escape.
class RestoreAppsSheet : public ToolSheet {
    Q_OBJECT

public:
    explicit RestoreAppsSheet(std::shared_ptr<RestoreAppsModel> model, QWidget *parent = nullptr);

    const RestoreAppsModel &model() const { return *model_; }
    // Works with the phone again when it returns after an unplug.
    void followPhone(AppModel &phones);

    // Escape: during a scan it stops it before closing; in the guide it is the guide's.
    void reject() override;

private:
    QWidget *chooser();
    void chooseFolder();
    void showBackups();
    void showApps();
    // Shows the body and buttons the phase and the guiding call for.
    void showPhase();
    void setGuiding(bool guiding);
    void restore();
    bool isGuided() const;
    std::vector<BackupApp> enabledApps() const;

    std::shared_ptr<RestoreAppsModel> model_;
    bool guiding = false;
    QWidget *chooserBody = nullptr;
    QComboBox *picker = nullptr;
    QVBoxLayout *appsColumn = nullptr;
    QWidget *reading = nullptr;
    QLabel *noApps = nullptr;
    std::map<QString, QWidget *> toggles;
    StatusLine *status = nullptr;
    QWidget *finished = nullptr;
    RestoreGuideView *guide = nullptr;
    std::map<QString, QPushButton *> buttons;
};

} // namespace corvane
