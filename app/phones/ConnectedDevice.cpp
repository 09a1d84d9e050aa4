/*
 * Runs one phone's connection as a state machine made of coroutines. connect() opens the session
 * and passes on to refreshStorages(), which settles on ready or locked by whether the phone lists
 * a storage; errors from either go to connectingFailed(). Three polls carry on from there: one
 * waits for another program to let go, one for an unlock, one reads the battery. A phone can be
 * destroyed or disconnected whenever a coroutine is suspended, so the coroutines working on the
 * object take a QPointer first and check it, or a stop token, after waiting. Observed fields
 * change through the setters at the end, which also emit the signals.
 */
#include "app/phones/ConnectedDevice.h"

#include <QPointer>

#include "app/phones/Prefs.h"
#include "app/platform/Awaited.h"
#include "app/platform/Caught.h"
#include "app/platform/Clock.h"
#include "app/platform/Convert.h"
#include "app/platform/Describe.h"
#include "app/platform/DeveloperLog.h"
#include "app/platform/DeviceCall.h"
#include "app/platform/EventLog.h"

#include "MTPKit/runtime/CancellationError.h"
#include "MTPKit/runtime/MTPError.h"
#include "app/platform/ShownText.h"

namespace corvane {

using mtpkit::MTPDevice;

namespace {

void logIgnored(const char *what, std::exception_ptr error) {
    qCDebug(logPhones).noquote() << what << "failed:" << describe(std::move(error));
}

} // namespace

// The USB names serve until connect() reads better ones. Underscores become spaces in the product
// name, so "My_Phone" shows as "My Phone". The names are read from descriptor_, not from the
// parameter, which has been moved from by then.
ConnectedDevice::ConnectedDevice(mtpkit::MTPInterfaceDescriptor descriptor, std::shared_ptr<MTPDevice> mtp,
                                 QObject *parent)
    : QObject(parent), descriptor_(std::move(descriptor)), mtp_(std::move(mtp)),
      name_(Convert::toQString(descriptor_.productName).replace('_', ' ')),
      manufacturer_(Convert::toQString(descriptor_.vendorName)) {}

QString ConnectedDevice::historyKey() const {
    // Without a serial the key follows the names, so it changes when setName() or
    // setManufacturer() does.
    return serial_.isEmpty() ? manufacturer_ + ' ' + name_ : serial_;
}

QString ConnectedDevice::stateDescription() const {
    switch (state_.kind) {
    case State::Kind::inUse:
        return "in use by " + (state_.owner ? Convert::toQString(state_.owner->displayName())
                                            : QStringLiteral("another app"));
    case State::Kind::failed:
        return "failed: " + state_.message;
    case State::Kind::connecting:
        return QStringLiteral("connecting");
    case State::Kind::ready:
        return QStringLiteral("ready");
    case State::Kind::locked:
        return QStringLiteral("connected, waiting for the phone to be unlocked or allow access");
    }
    // Each kind returns above; this covers a value outside the enum.
    return {};
}

QCoro::Task<> ConnectedDevice::connect() {
    QPointer<ConnectedDevice> self(this);
    if (isOver(self))
        co_return;
    const std::stop_token alive = lifetime.get_token();
    // A new object already starts as connecting, so on the first connect() this changes nothing
    // and emits nothing. It matters on a retry, where it replaces inUse or failed.
    setState(State::connecting());
    const Awaited<mtpkit::MTPDeviceInfo> opened =
        co_await awaited(deviceCall(mtp_, alive, [](MTPDevice &device) { return device.open(); }));
    if (isOver(self))
        co_return;
    if (opened.failed()) {
        connectingFailed(opened.error());
        co_return;
    }
    const mtpkit::MTPDeviceInfo &info = opened.value();
    // An empty model or manufacturer keeps the name found over USB.
    if (!info.model.empty())
        setName(Convert::toQString(info.model));
    if (!info.manufacturer.empty())
        setManufacturer(Convert::toQString(info.manufacturer));
    // Trimming makes a blank serial empty, so historyKey() falls back to the names instead of
    // using spaces as a key.
    setSerial(Convert::toQString(info.serial).trimmed());
    setFirmware(Convert::toQString(info.version).trimmed());
    // This has to follow the names and the serial, since historyKey() is built from them.
    // storeNickname() is enough here: the value comes from Prefs and needs no writing back.
    storeNickname(Prefs::nickname(historyKey()));
    const Awaited<void> refreshed = co_await awaited(refreshStorages());
    if (refreshed.failed() && !isOver(self))
        connectingFailed(refreshed.error());
}

QCoro::Task<> ConnectedDevice::refreshStorages() {
    QPointer<ConnectedDevice> self(this);
    if (isOver(self))
        co_return;
    std::vector<mtpkit::MTPStorage> found =
        co_await deviceCall(mtp_, lifetime.get_token(), [](MTPDevice &device) { return device.storages(); });
    if (isOver(self))
        co_return;
    // Taken before setState() below, so that the battery poll and onReady start only on entering
    // ready. Refreshing a phone that is already ready updates its storages and nothing else.
    const bool wasReady = state_.kind == State::Kind::ready;
    // Set before the state, so whoever reacts to stateChanged already finds the new storages.
    setStorages(std::move(found));
    if (storages_.empty()) {
        setState(State::locked());
        // The unlock poll itself comes through here on each round; startPoll() then sees it
        // running and does nothing.
        startUnlockPolling();
    } else {
        setState(State::ready());
        if (!wasReady) {
            startBatteryPolling();
            if (onReady)
                onReady();
        }
    }
}

void ConnectedDevice::release() {
    // The state remains ready during a release; isReleased_ alone tells the two apart, and
    // resume() relies on that.
    if (state_.kind != State::Kind::ready || isReleased_ || lifetime.stop_requested())
        return;
    setIsReleased(true);
    batteryPoll.task.cancel();
    // Cleared by hand because the cancelled loop may not have ended yet, and a quick resume() must
    // be able to start a new one.
    batteryPoll.running = false;
    closing = Completion<void>();
    // The task is not awaited: it starts at once and runs on by itself. resume() learns of its end
    // through the completion.
    closeSession(mtp_, *closing);
}

QCoro::Task<> ConnectedDevice::resume() {
    QPointer<ConnectedDevice> self(this);
    if (!isReleased_ || isOver(self))
        co_return;
    const std::stop_token alive = lifetime.get_token();
    // Released again while this one waited: that release stands, and its close follows.
    const auto releasedAgain = [&] { return isOver(self) || isReleased_; };
    // Cleared before the first wait, so a release() during any wait below shows as the flag being
    // true again.
    setIsReleased(false);
    if (closing) {
        // A copy, because another release() during the wait puts a new completion into closing.
        const Completion<void> closed = *closing;
        co_await closed;
        if (releasedAgain())
            co_return;
        // Reached only when no newer release came in; otherwise this would drop the completion the
        // next resume() has to wait for.
        closing.reset();
    }
    const Awaited<void> opened =
        co_await awaited(deviceCall(mtp_, alive, [](MTPDevice &device) { device.open(); }));
    if (releasedAgain())
        co_return;
    if (opened.failed()) {
        connectingFailed(opened.error());
        co_return;
    }
    Awaited<std::vector<mtpkit::MTPStorage>> found =
        co_await awaited(deviceCall(mtp_, alive, [](MTPDevice &device) { return device.storages(); }));
    if (releasedAgain())
        co_return;
    if (found.failed()) {
        connectingFailed(found.error());
        co_return;
    }
    setStorages(std::move(found.value()));
    if (storages_.empty()) {
        setState(State::locked());
        startUnlockPolling();
    } else {
        // release() left the state at ready, so there is no state to set and onReady is not called
        // again. Only the battery poll, which release() stopped, has to be restarted.
        startBatteryPolling();
    }
}

QCoro::Task<> ConnectedDevice::retry() {
    QPointer<ConnectedDevice> self(this);
    if (isOver(self))
        co_return;
    // A locked phone has its session open already, so reading the storages again is enough. A
    // failure is only logged: the phone stays locked.
    if (state_.kind == State::Kind::locked) {
        const Awaited<void> refreshed = co_await awaited(refreshStorages());
        if (refreshed.failed() && !isOver(self))
            logIgnored("Refreshing the storages of a locked phone", refreshed.error());
        co_return;
    }
    try {
        // The old session is closed first, so that connect() begins with a new one.
        co_await deviceCall(mtp_, lifetime.get_token(), [](MTPDevice &device) { device.close(); });
    } catch (const mtpkit::CancellationError &) {
        // Disconnected before the close could start; the disconnection closes it.
    }
    // connect() makes its own check, but it may not even be called on an object destroyed during
    // the close.
    if (!isOver(self))
        co_await connect();
}

void ConnectedDevice::disconnect() {
    if (lifetime.stop_requested())
        return;
    // Stopped before anything else: calls still waiting are dropped, and startPoll() refuses new
    // polls from here on. The early return above makes a second call do nothing.
    lifetime.request_stop();
    unlockPoll.task.cancel();
    batteryPoll.task.cancel();
    releasePoll.task.cancel();
    closeSession(mtp_, {});
}

void ConnectedDevice::setNickname(const QString &text) {
    // With the name "My Phone", typing " My Phone " trims to the same text and clears the
    // nickname, so the phone's own name shows through later changes too.
    const QString trimmed = text.trimmed();
    const std::optional<QString> nickname =
        trimmed.isEmpty() || trimmed == name_ ? std::nullopt : std::optional<QString>(trimmed);
    storeNickname(nickname);
    Prefs::setNickname(nickname, historyKey());
}

QCoro::Task<> ConnectedDevice::closeSession(std::shared_ptr<MTPDevice> mtp, Completion<void> closed) {
    // Runs with an empty stop token, not the lifetime's, since disconnect() has already stopped
    // that one when it asks for the close. Holding the device by value lets the close finish after
    // the ConnectedDevice is gone.
    co_await deviceCall(std::move(mtp), {}, [](MTPDevice &device) { device.close(); });
    closed.complete();
}

bool ConnectedDevice::isOver(const QPointer<ConnectedDevice> &self) {
    // The pointer is tested first because lifetime is a member. Being static, this can be asked
    // after the object is destroyed.
    return !self || self->lifetime.stop_requested();
}

void ConnectedDevice::connectingFailed(std::exception_ptr error) {
    // Null when the error is of another type, which then ends up as failed.
    const auto *mtpError = caught<mtpkit::MTPError>(error);
    if (mtpError && mtpError->kind() == mtpkit::MTPError::Kind::deviceInUse) {
        setState(State::inUse(mtpError->owner()));
        startReleasePolling();
        return;
    }
    setState(State::failed(describe(error)));
}

// Polls.

void ConnectedDevice::startPoll(Poll ConnectedDevice::*field, PollLoop loop) {
    Poll &poll = this->*field;
    if (poll.running || lifetime.stop_requested())
        return;
    // Set before the start, so a loop that ended at once would not have its cleared flag
    // overwritten.
    poll.running = true;
    // Numbers tell successive loops apart. If run 1 is cancelled by release() and resume() starts
    // run 2, the end of run 1 finds 2 in the field and leaves running true for its successor.
    const std::uint64_t run = ++poll.run;
    poll.task.start(
        [self = QPointer<ConnectedDevice>(this), field, loop, run](std::stop_token stop) -> QCoro::Task<> {
            co_await (self.data()->*loop)(std::move(stop));
            // A poll let go early, or replaced since, is no longer this one.
            if (self && (self.data()->*field).run == run)
                (self.data()->*field).running = false;
        });
}

void ConnectedDevice::startReleasePolling() {
    startPoll(&ConnectedDevice::releasePoll, &ConnectedDevice::releaseLoop);
}

void ConnectedDevice::startUnlockPolling() {
    startPoll(&ConnectedDevice::unlockPoll, &ConnectedDevice::unlockLoop);
}

void ConnectedDevice::startBatteryPolling() {
    startPoll(&ConnectedDevice::batteryPoll, &ConnectedDevice::batteryLoop);
}

// While another program holds the phone: connects as soon as it lets go. The desktop's
// phone mounter counts as letting go, since opening the phone makes it stop.
QCoro::Task<> ConnectedDevice::releaseLoop(std::stop_token stop) {
    QPointer<ConnectedDevice> self(this);
    const std::shared_ptr<MTPDevice> mtp = mtp_;
    while (!stop.stop_requested()) {
        // Sleeps first, since the owner was learned just before the poll started.
        co_await Clock::shared().sleep(releasePollInterval, stop);
        // A stopped poll belongs to a phone being let go: connecting now would open it again.
        if (stop.stop_requested() || !self || state_.kind != State::Kind::inUse)
            co_return;
        std::optional<mtpkit::USBOwner> owner;
        try {
            owner = co_await deviceCall(mtp, stop, [](MTPDevice &device) { return device.currentOwner(); });
        } catch (const mtpkit::CancellationError &) {
            co_return;
        }
        if (stop.stop_requested() || !self)
            co_return;
        if (!owner || owner->isSystemDaemon()) {
            // Cleared before connect(), which may find the phone in use again: connectingFailed()
            // must then be able to start a new poll, as this one is about to end.
            releasePoll.running = false;
            co_await connect();
            co_return;
        }
        // Still held, perhaps by a different program; setState() notifies only if the owner
        // changed.
        setState(State::inUse(owner));
    }
}

// While the phone shows no storage: it goes ready once the user unlocks it or allows access.
QCoro::Task<> ConnectedDevice::unlockLoop(std::stop_token stop) {
    QPointer<ConnectedDevice> self(this);
    while (!stop.stop_requested()) {
        co_await Clock::shared().sleep(unlockPollInterval, stop);
        // Once a refresh sets ready, the loop sleeps one more interval before it ends here. If the
        // phone locks again within those two seconds, this same loop carries on.
        if (stop.stop_requested() || !self || state_.kind != State::Kind::locked)
            co_return;
        const Awaited<void> refreshed = co_await awaited(refreshStorages());
        if (refreshed.failed() && !stop.stop_requested() && self)
            logIgnored("Refreshing the storages of a locked phone", refreshed.error());
        if (!self)
            co_return;
    }
}

// A reading at once, then one a minute; a phone that cannot tell stops being asked.
QCoro::Task<> ConnectedDevice::batteryLoop(std::stop_token stop) {
    QPointer<ConnectedDevice> self(this);
    const std::shared_ptr<MTPDevice> mtp = mtp_;
    while (!stop.stop_requested()) {
        const Awaited<std::optional<int>> read =
            co_await awaited(deviceCall(mtp, stop, [](MTPDevice &device) { return device.batteryLevel(); }));
        if (read.failed() && !stop.stop_requested() && self)
            logIgnored("Reading the battery level", read.error());
        // A failed call and a phone that reports no level are treated alike: the shown level is
        // cleared and the poll ends. Entering ready again or resuming starts a new one.
        const std::optional<int> level = read.failed() ? std::nullopt : read.value();
        // A poll stopped meanwhile keeps the last reading: the phone did not fail to give one.
        if (!self || stop.stop_requested())
            co_return;
        setBatteryLevel(level);
        if (!level)
            co_return;
        co_await Clock::shared().sleep(batteryPollInterval, stop);
        if (!self)
            co_return;
    }
}

// Observed fields: each notifies only when its value changes.

void ConnectedDevice::setState(State state) {
    // The comparison covers owner and message as well as kind, so a new owner while in use is also
    // logged and announced.
    if (state == state_)
        return;
    // Assigned before the log line, because stateDescription() reads state_.
    state_ = std::move(state);
    EventLog::add(ShownText::of(manufacturer_) + ' ' + ShownText::of(name_) + ": " + stateDescription());
    emit stateChanged();
}

void ConnectedDevice::setName(QString name) {
    if (name == name_)
        return;
    name_ = std::move(name);
    emit nameChanged();
}

void ConnectedDevice::setManufacturer(QString manufacturer) {
    if (manufacturer == manufacturer_)
        return;
    manufacturer_ = std::move(manufacturer);
    emit manufacturerChanged();
}

void ConnectedDevice::setSerial(QString serial) {
    if (serial == serial_)
        return;
    serial_ = std::move(serial);
    emit serialChanged();
}

void ConnectedDevice::storeNickname(std::optional<QString> nickname) {
    // Changes only the value in memory; setNickname() does the saving to Prefs.
    if (nickname == nickname_)
        return;
    nickname_ = std::move(nickname);
    emit nicknameChanged();
}

void ConnectedDevice::setFirmware(QString firmware) {
    if (firmware == firmware_)
        return;
    firmware_ = std::move(firmware);
    emit firmwareChanged();
}

void ConnectedDevice::setBatteryLevel(std::optional<int> level) {
    if (level == batteryLevel_)
        return;
    batteryLevel_ = level;
    emit batteryLevelChanged();
}

void ConnectedDevice::setStorages(std::vector<mtpkit::MTPStorage> storages) {
    if (storages == storages_)
        return;
    storages_ = std::move(storages);
    emit storagesChanged();
}

void ConnectedDevice::setIsReleased(bool released) {
    if (released == isReleased_)
        return;
    isReleased_ = released;
    emit isReleasedChanged();
}

} // namespace corvane
