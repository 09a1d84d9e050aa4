#pragma once

#include "app/autocopy/PhotoSyncModel.h"
#include "app/ui/kit/ToolSheet.h"
#include "app/ui/tools/PhotoSyncShown.h"

#include <map>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;

namespace corvane {

class FolderRow;

// The Back Up Photos sheet of one phone storage: which top-level folders, into which
// folder on this computer, whether on connect; then how far the backup got. It shows the
// model's state as it changes; closing it leaves a running backup to go on.
class PhotoSyncSheet : public ToolSheet {
    Q_OBJECT

public:
    explicit PhotoSyncSheet(std::shared_ptr<PhotoSyncModel> model, QWidget *parent = nullptr);

    const PhotoSyncModel &model() const { return *model_; }

private:
    QWidget *sourceBox();
    QWidget *onConnectToggle();
    QWidget *statusLine();
    void addButtons();
    void chooseDestination();
    void showPhase();
    void press(PhotoSyncShown::Action action);

    std::shared_ptr<PhotoSyncModel> model_;
    FolderRow *destination;
    QLabel *statusIcon = nullptr;
    QProgressBar *busy = nullptr;
    QLabel *statusText = nullptr;
    std::map<PhotoSyncShown::Action, QPushButton *> buttons;
};

} // namespace corvane
