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
// The phone is held weakly: it may be unplugged while the sheet is open, and its actions
// then do nothing.
class AddSyncFolderSheet : public ToolSheet {
    Q_OBJECT

public:
    AddSyncFolderSheet(AppModel &model, ConnectedDevice &device, std::optional<QString> phonePath,
                       QWidget *parent = nullptr);

    const QPointer<ConnectedDevice> &device() const { return device_; }
    const std::optional<QString> &phonePath() const { return phonePath_; }
    const std::optional<QString> &macPath() const { return macPath_; }
    SyncFolder::Direction direction() const { return direction_; }
    // The same two folders are already copied this way.
    bool duplicate() const;
    // The phone folder picker while it shows.
    PhoneFolderPicker *picker() const { return picker_; }

private:
    void setDirection(SyncFolder::Direction direction);
    void choosePhoneFolder();
    void chooseMacFolder();
    void add();
    void refresh();

    QPointer<AppModel> model;
    QPointer<ConnectedDevice> device_;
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
    QLabel *duplicateNote;
    QPushButton *addButton_;
};

} // namespace corvane
