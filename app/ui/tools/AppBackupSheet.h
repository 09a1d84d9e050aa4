#pragma once

#include "app/appbackup/AppBackupModel.h"
#include "app/ui/kit/ToolSheet.h"

#include <QString>

#include <map>
#include <memory>

class QCheckBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace corvane {

class AppModel;
class FolderRow;
class StatusLine;

// Back Up Apps: which of the apps are on the phone, the person's choice of apps, backup
// folder and backing up on connect, and the backup's progress and outcome. Everything is
// done by the model; closing the sheet during a scan lets the scan go on.
class AppBackupSheet : public ToolSheet {
    Q_OBJECT

public:
    explicit AppBackupSheet(std::shared_ptr<AppBackupModel> model, QWidget *parent = nullptr);

    const AppBackupModel &model() const { return *model_; }
    // Works with the phone again when it returns after an unplug.
    void followPhone(AppModel &phones);

    // Escape: "Cancel" stops the model's task before closing; "Done" only closes.
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *appsBox();
    QWidget *onConnectToggle();
    void chooseDestination();
    void backUp();
    // Shows the apps found as they are now.
    void showApps();
    void showPhase();

    std::shared_ptr<AppBackupModel> model_;
    FolderRow *destination;
    QVBoxLayout *appsColumn = nullptr;
    QWidget *looking = nullptr;
    QLabel *noneFound = nullptr;
    QLabel *missing = nullptr;
    std::map<QString, QCheckBox *> toggles;
    StatusLine *status;
    std::map<QString, QPushButton *> buttons;
};

} // namespace corvane
