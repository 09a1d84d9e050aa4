#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>

#include "MTPKit/codec/MTPObject.h"
#include "MTPKit/codec/MTPStorage.h"

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QListWidget;
class QPushButton;
class QStackedLayout;
class QToolButton;

namespace mtpkit {
class MTPDevice;
}

namespace corvane {

class ConnectedDevice;
class ElidedLabel;

// The small sheet that browses a phone's storages and folders, folders only, and gives
// the phone path of the folder chosen. Starts on the storage list every time. Only the
// newest listing fills the list: one that arrives after the user moved on is dropped. The
// phone is found afresh for every step: while it is away the picker says so, and when it
// comes back on a new connection, whose handles are new, it starts again from its storages.
class PhoneFolderPicker : public QDialog {
    Q_OBJECT

public:
    // `phone` gives the phone while it is connected and ready.
    PhoneFolderPicker(std::function<ConnectedDevice *()> phone, QString phoneName,
                      std::function<void(const QString &)> onChoose, QWidget *parent = nullptr);

    const std::optional<mtpkit::MTPStorage> &storage() const { return storage_; }
    // The folders opened from the storage's root down to the one shown.
    const std::vector<mtpkit::MTPObject> &trail() const { return trail_; }
    // The subfolders of the folder shown.
    const std::vector<mtpkit::MTPObject> &folders() const { return folders_; }
    bool isLoading() const { return isLoading_; }
    const std::optional<QString> &error() const { return error_; }
    // The phone path of the folder shown; none on the storage list.
    std::optional<QString> path() const;

    void openFolder(const mtpkit::MTPObject &folder);
    void goUp();
    // The phone went away or came back.
    void phoneChanged();
    // What a step that needs the phone says while it is away.
    static QString phoneAway();

private:
    void choose(const mtpkit::MTPStorage &storage);
    void load();
    static QCoro::Task<> fetch(QPointer<PhoneFolderPicker> self, int generation,
                               std::shared_ptr<mtpkit::MTPDevice> mtp, std::uint32_t storage,
                               std::uint32_t parent);
    void showStorages();
    void showError(const QString &text);
    void refresh();
    void pick(int row);

    std::function<ConnectedDevice *()> phone;
    QString phoneName;
    std::function<void(const QString &)> onChoose;
    std::uint64_t connection = 0; // the registry ID the storage was chosen on
    std::optional<mtpkit::MTPStorage> storage_;
    std::vector<mtpkit::MTPObject> trail_;
    std::vector<mtpkit::MTPObject> folders_;
    bool isLoading_ = false;
    std::optional<QString> error_;
    // Counts the listings asked for, so that only the newest one is applied.
    int generation = 0;

    QToolButton *back;
    ElidedLabel *heading;
    QStackedLayout *content;
    QWidget *progress;
    QLabel *message;
    QListWidget *list;
    QPushButton *chooseButton;
};

} // namespace corvane
