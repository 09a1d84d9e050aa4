#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include "app/phones/FolderListings.h"
#include "app/platform/Completion.h"
#include "app/platform/StoredTask.h"

#include "MTPKit/codec/MTPObject.h"
#include "MTPKit/codec/MTPStorage.h"
#include "MTPKit/device/MTPDevice.h"
#include "MTPKit/usb/MTPInterfaceDescriptor.h"
#include "MTPKit/usb/USBOwner.h"

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace corvane {

// One attached phone as the application sees it: the interface it was found on, the
// MTPDevice that is the only way to it, its connection state, names, battery and
// storages, and the polls that move it between states while it is locked, held by
// another program or ready. Main thread only. Its coroutines hold it weakly: once it is
// destroyed they end at their next step without touching it. All of them run under the
// phone's one lifetime, which disconnect() ends: a coroutine under way then sends no
// further call to the phone, changes nothing and logs nothing.
class ConnectedDevice : public QObject {
    Q_OBJECT
    Q_PROPERTY(corvane::ConnectedDevice::State state READ state NOTIFY stateChanged)
    Q_PROPERTY(QString name READ name NOTIFY nameChanged)
    Q_PROPERTY(QString manufacturer READ manufacturer NOTIFY manufacturerChanged)
    Q_PROPERTY(QString serial READ serial NOTIFY serialChanged)
    Q_PROPERTY(std::optional<QString> nickname READ nickname NOTIFY nicknameChanged)
    Q_PROPERTY(QString firmware READ firmware NOTIFY firmwareChanged)
    Q_PROPERTY(std::optional<int> batteryLevel READ batteryLevel NOTIFY batteryLevelChanged)
    Q_PROPERTY(std::vector<mtpkit::MTPStorage> storages READ storages NOTIFY storagesChanged)
    Q_PROPERTY(bool isReleased READ isReleased NOTIFY isReleasedChanged)

public:
    struct State {
        enum class Kind { inUse, failed, connecting, ready, locked };

        Kind kind = Kind::connecting;
        std::optional<mtpkit::USBOwner> owner; // inUse: who holds the phone, when known
        QString message;                       // failed: what the user is shown

        static State inUse(std::optional<mtpkit::USBOwner> owner) {
            return {Kind::inUse, std::move(owner), {}};
        }
        static State failed(QString message) { return {Kind::failed, {}, std::move(message)}; }
        static State connecting() { return {Kind::connecting, {}, {}}; }
        static State ready() { return {Kind::ready, {}, {}}; }
        static State locked() { return {Kind::locked, {}, {}}; }

        bool operator==(const State &) const = default;
    };

    // Where a phone path leads: the storage, the handle of the object it names
    // (MTPRootHandle for the storage's root) and that object (none for the root).
    struct Location {
        mtpkit::MTPStorage storage;
        std::uint32_t handle = 0;
        std::optional<mtpkit::MTPObject> object;

        bool operator==(const Location &) const = default;
    };

    static constexpr mtpkit::Seconds releasePollInterval{1.5};
    static constexpr mtpkit::Seconds unlockPollInterval{2.0};
    static constexpr mtpkit::Seconds batteryPollInterval{60.0};

    ConnectedDevice(mtpkit::MTPInterfaceDescriptor descriptor, std::shared_ptr<mtpkit::MTPDevice> mtp,
                    QObject *parent = nullptr);

    // Called each time the state enters ready.
    std::function<void()> onReady;

    std::uint64_t id() const { return descriptor_.registryID; }
    const mtpkit::MTPInterfaceDescriptor &descriptor() const { return descriptor_; }
    const std::shared_ptr<mtpkit::MTPDevice> &mtp() const { return mtp_; }

    const State &state() const { return state_; }
    const QString &name() const { return name_; }
    const QString &manufacturer() const { return manufacturer_; }
    const QString &serial() const { return serial_; }
    const std::optional<QString> &nickname() const { return nickname_; }
    const QString &firmware() const { return firmware_; }
    std::optional<int> batteryLevel() const { return batteryLevel_; }
    const std::vector<mtpkit::MTPStorage> &storages() const { return storages_; }
    bool isReleased() const { return isReleased_; }

    // The key of every per-phone setting and file: the serial number, else the
    // manufacturer and the name. Before the first connect it comes from the USB names.
    QString historyKey() const;
    // The state in words, for the event log and the diagnostics report.
    QString stateDescription() const;

    // Opens the session, reads the names and storages and settles the state. Never throws.
    QCoro::Task<> connect();
    // Reads the storages again and sets ready or locked; throws the phone's error with
    // nothing changed.
    QCoro::Task<> refreshStorages();
    // Closes the session of a ready phone to leave it to other programs.
    void release();
    // Opens the session of a released phone again.
    QCoro::Task<> resume();
    // The user's "Try Again".
    QCoro::Task<> retry();
    // Ends the phone's lifetime: stops the polls and every coroutine under way, and closes
    // the session. Final; the phone is dropped afterwards.
    void disconnect();
    // Blanks only, or the phone's own name, clear the nickname.
    void setNickname(const QString &text);

    // The place a phone path names, matching every name exactly. Throws
    // PhonePathError::notFound with the path as given, or the phone's error; the
    // cancellation error once `stop` is stopped or the phone disconnected.
    QCoro::Task<Location> locate(QString path, std::stop_token stop = {});
    // The same, for one of a batch of look-ups: a folder on the way is listed only where
    // `listings` does not answer for the name wanted in it, and what is listed is kept
    // there for the batch's other look-ups. `listings` must outlive the task.
    QCoro::Task<Location> locate(QString path, FolderListings &listings, std::stop_token stop = {});
    // The first object named exactly `name` in a folder (MTPRootHandle for a storage's
    // root), none when there is none, found as locate() finds the objects on its way.
    QCoro::Task<std::optional<mtpkit::MTPObject>> child(FolderListings::Folder folder, std::string name,
                                                        FolderListings &listings, std::stop_token stop = {});
    // Makes sure the folders of a phone path exist, matching names ignoring case and
    // creating what is missing; returns the last folder's handle. Throws
    // PhonePathError::notFound with the path as given, or the phone's error; the
    // cancellation error once `stop` is stopped or the phone disconnected.
    QCoro::Task<std::uint32_t> makeFolders(QString path, std::stop_token stop = {});

signals:
    void stateChanged();
    void nameChanged();
    void manufacturerChanged();
    void serialChanged();
    void nicknameChanged();
    void firmwareChanged();
    void batteryLevelChanged();
    void storagesChanged();
    void isReleasedChanged();

private:
    // One background poll. At most one of each kind runs; `running` is cleared by the
    // poll itself when it ends, or by whoever lets it go early.
    struct Poll {
        StoredTask task;
        bool running = false;
        std::uint64_t run = 0; // which start the running one was
    };
    using PollLoop = QCoro::Task<> (ConnectedDevice::*)(std::stop_token);

    void setState(State state);
    void setName(QString name);
    void setManufacturer(QString manufacturer);
    void setSerial(QString serial);
    void storeNickname(std::optional<QString> nickname);
    void setFirmware(QString firmware);
    void setBatteryLevel(std::optional<int> level);
    void setStorages(std::vector<mtpkit::MTPStorage> storages);
    void setIsReleased(bool released);

    // Whether the coroutine that holds `self` must end: the phone was destroyed or
    // disconnected.
    static bool isOver(const QPointer<ConnectedDevice> &self);
    // inUse with the release poll for a phone held by another program, failed otherwise.
    void connectingFailed(std::exception_ptr error);
    void startPoll(Poll ConnectedDevice::*poll, PollLoop loop);
    void startReleasePolling();
    void startUnlockPolling();
    void startBatteryPolling();
    QCoro::Task<> releaseLoop(std::stop_token stop);
    QCoro::Task<> unlockLoop(std::stop_token stop);
    QCoro::Task<> batteryLoop(std::stop_token stop);
    // Ends the session in a task of its own; `closed` completes when it has.
    static QCoro::Task<> closeSession(std::shared_ptr<mtpkit::MTPDevice> mtp, Completion<void> closed);

    // The storage a phone path starts with and the names after it; throws
    // PhonePathError::notFound with the whole path when there is none.
    struct PathStart {
        mtpkit::MTPStorage storage;
        std::vector<QString> names;
    };
    PathStart startOf(const QString &path) const;

    const mtpkit::MTPInterfaceDescriptor descriptor_;
    const std::shared_ptr<mtpkit::MTPDevice> mtp_;
    State state_;
    QString name_;
    QString manufacturer_;
    QString serial_;
    std::optional<QString> nickname_;
    QString firmware_;
    std::optional<int> batteryLevel_;
    std::vector<mtpkit::MTPStorage> storages_;
    Poll unlockPoll;
    Poll batteryPoll;
    Poll releasePoll;
    // Ends when the session closed by release() is closed; resume() waits for it.
    std::optional<Completion<void>> closing;
    bool isReleased_ = false;
    // Stopped by disconnect(). Every call to the phone runs under it, so one that had
    // not started by then never does.
    std::stop_source lifetime;
};

} // namespace corvane
