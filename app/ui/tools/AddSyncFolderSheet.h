#pragma once

#include <QPointer>
#include <QString>

#include "app/foldersync/SyncFolder.h"
#include "app/phones/ConnectedDevice.h"
#include "app/ui/kit/ToolSheet.h"
#include "app/ui/tools/PhoneFolderPicker.h"

#include <optional>

class QAbstractButton;
class QCheckBox;
class QLabel;
class QPushButton;

namespace corvane {

class AppModel;
class ElidedLabel;

// The sheet that sets up one new folder pair for a phone: its direction, its two folders
// and whether it is copied when the phone connects. "Add and Copy" stores the pair and
// copies it at once; nothing is stored before. Preset to a phone folder when given one.
// The sheet is for the phone with its history key, whichever connection it comes on: a
// step that needs the phone while it is away says so, and works again once it is back.
class AddSyncFolderSheet : public ToolSheet {
    Q_OBJECT

public:
    AddSyncFolderSheet(AppModel &model, ConnectedDevice &device, std::optional<QString> phonePath,
                       QWidget *parent = nullptr);

    // The phone while it is connected and ready.
    ConnectedDevice *device() const;
    const std::optional<QString> &phonePath() const { return phonePath_; }
    const std::optional<QString> &macPath() const { return macPath_; }
    SyncFolder::Direction direction() const { return direction_; }
    // Why the pair as chosen cannot be added: it is set up already, or another pair copies
    // into the same folder.
    std::optional<QString> refusal() const;
    // The phone folder picker while it shows.
    PhoneFolderPicker *picker() const { return picker_; }

private:
    void setDirection(SyncFolder::Direction direction);
    void choosePhoneFolder();
    void chooseMacFolder();
    void add();
    void refresh();

    // The phone is away: the step pressed says so until it is back.
    void tellPhoneAway();
    // A phone came, went or changed its state: this one may be back or gone.
    void phoneChanged();

    QPointer<AppModel> model;
    const QString deviceKey;
    const QString deviceName;
    bool phoneAwayTold = false;
    SyncFolder::Direction direction_ = SyncFolder::Direction::toMac;
    std::optional<QString> phonePath_;
    std::optional<QString> macPath_;
    QPointer<PhoneFolderPicker> picker_;

    QLabel *phoneLabel;
    ElidedLabel *phoneFolder;
    QLabel *macLabel;
    ElidedLabel *macFolder;
    QCheckBox *onConnect;
    QLabel *explanation;
    QLabel *refusalNote;
    QPushButton *addButton_;
};

} // namespace corvane
