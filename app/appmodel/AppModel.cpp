/*
 * Runs the model's life from launch to quit, notifies the interface of property changes and closes
 * the sessions of idle phones while no window is visible. start() installs the discovery's
 * handlers before starting it, and attach and detach reports then fill and empty the device list.
 * quit() stops the idle loop, writes the journal and history, then closes the phones within a time
 * limit. The discovery handlers and coroutines hold the model through a QPointer and test it
 * before use, because they can outlive it. Setters store the new value before they emit, so a
 * connected slot reads the new state.
 */
#include "app/appmodel/AppModel.h"

#include <QCoreApplication>

#include "app/appmodel/JoinedDiscovery.h"
#include "app/browser/BrowserModel.h"
#include "app/phones/USBDeviceDiscovery.h"
#include "app/phones/VirtualPhoneDiscovery.h"
#include "app/platform/AppInfo.h"
#include "app/platform/Clock.h"
#include "app/platform/Describe.h"
#include "app/platform/DeveloperLog.h"
#include "app/platform/EventLog.h"
#include "app/platform/Format.h"
#include "app/platform/MainActor.h"
#include "app/platform/ShownText.h"
#include "app/transfers/LocalName.h"
#include "app/transfers/PartialJournal.h"
#include "app/transfers/TransferHistory.h"

#include <algorithm>
#include <chrono>
#include <future>

namespace corvane {

namespace {

// USB, joined by the virtual phones' folder when the environment names one.
std::unique_ptr<DeviceDiscovery> applicationDiscovery() {
    // Filled one by one, because unique pointers cannot be copied out of an initializer list.
    std::vector<std::unique_ptr<DeviceDiscovery>> parts;
    parts.push_back(std::make_unique<USBDeviceDiscovery>());
    // A null result leaves USB as the only part.
    if (std::unique_ptr<VirtualPhoneDiscovery> virtualPhones = VirtualPhoneDiscovery::fromEnvironment())
        parts.push_back(std::move(virtualPhones));
    return std::make_unique<JoinedDiscovery>(std::move(parts));
}

// What the event log says of an item that did not complete.
QString outcomeOf(const TransferItem &item) {
    // Failure is tested first because only it carries a message; what remains was either cut off
    // by a disconnect or cancelled. itemFinished() calls this only for items that did not
    // complete.
    if (item.state().kind == TransferItem::State::Kind::failed)
        return QStringLiteral("failed: ") + item.state().message;
    return item.interruptedByDisconnect() ? QStringLiteral("interrupted") : QStringLiteral("cancelled");
}

// Gives the log a file's type without its name: an extension of "JPG" becomes ".jpg", and a name
// without one becomes "file".
QString kindOf(const TransferItem &item) {
    const QString ext = LocalName::split(item.name).ext;
    return ext.isEmpty() ? QStringLiteral("file") : QStringLiteral(".") + ext.toLower();
}

} // namespace

AppModel &AppModel::shared() {
    // A model already installed, such as a test's, is returned as it is.
    if (Installed<AppModel>::get() == nullptr) {
        auto made = std::make_shared<AppModel>();
        // Never destroyed: ending the process must not wait for a phone that hangs.
        [[maybe_unused]] static const auto *const kept = new std::shared_ptr<AppModel>(made);
        Installed<AppModel>::set(std::move(made));
    }
    return *Installed<AppModel>::get();
}

// The comma expression calls TransferHistory::shared() first and only then takes the handle, so
// the model holds its own reference to the history.
AppModel::AppModel(std::unique_ptr<DeviceDiscovery> discovery, std::shared_ptr<PartialJournal> journal,
                   QObject *parent)
    : QObject(parent), history_((TransferHistory::shared(), Installed<TransferHistory>::handle())),
      folderSync_(std::make_unique<FolderSync>()), copyReports_(std::make_unique<CopyReports>()),
      transfers_(std::make_unique<TransferManager>(std::move(journal))),
      discovery_(discovery ? std::move(discovery) : applicationDiscovery()) {
    copyReports_->model = this;
    AppModelLink::setModel(this);
    BackupStatus::kindsHook = backupKinds;
    transfers_->watchDrives();
    // Comes last: from here the manager can call back into the model, whose members are all set by
    // now.
    transfers_->setHost(this);
}

AppModel::~AppModel() {
    idle.cancel();
    // The manager and the discovery may report while they go; nothing of this model
    // may be reached by then.
    transfers_->setHost(nullptr);
    discovery_->onAttach = nullptr;
    discovery_->onDetach = nullptr;
    // Another model may have taken the link since; clearing it then would cut off that one.
    if (AppModelLink::model() == this)
        AppModelLink::setModel(nullptr);
    // The browsers go before the phones are disconnected, so none is left reading from a session
    // that is closing.
    browsers.clear();
    for (const Device &device : devices_)
        device->disconnect();
}

// Phones still connecting are passed over even when their key matches. The pointer is borrowed and
// lasts only as long as the phone stays in the device list.
ConnectedDevice *AppModel::readyDevice(const QString &historyKey) const {
    for (const Device &device : devices_)
        if (device->historyKey() == historyKey && device->state().kind == ConnectedDevice::State::Kind::ready)
            return device.get();
    return nullptr;
}

void AppModel::uploadFinished(std::uint64_t deviceID, std::uint32_t storageID, std::uint32_t parent,
                              const std::optional<mtpkit::MTPObject> &made) {
    // Looked up with find() rather than browser(), which would make one: a storage nobody has
    // opened has no listing to update.
    const auto found = browsers.find({deviceID, storageID});
    if (found != browsers.end())
        found->second->uploadFinished(parent, made);
}

// An item that was cancelled or cut off before it started reaches only the copy reports, so
// clearing a long queue does not flood the log and the history. One that failed without ever
// starting is still logged and recorded.
void AppModel::itemFinished(const TransferManager::Item &item) {
    const bool neverStarted = !item->startedAt();
    if (neverStarted &&
        (item->interruptedByDisconnect() || item->state().kind == TransferItem::State::Kind::cancelled)) {
        copyReports_->itemFinished(item);
        return;
    }
    if (item->state().kind != TransferItem::State::Kind::completed) {
        const QString direction = item->direction == TransferItem::Direction::download
                                      ? QStringLiteral("download")
                                      : QStringLiteral("upload");
        EventLog::add(
            QStringLiteral("Transfer %1 (%2, %3, %4)")
                .arg(outcomeOf(*item), direction, kindOf(*item), Format::bytes(item->totalBytes())));
    }
    copyReports_->itemFinished(item);
    // The history is filed by phone key, so an item without one has no place in it.
    if (!item->deviceKey().isEmpty())
        history_->record(*item, item->deviceKey());
}

void AppModel::start() {
    if (started)
        return;
    started = true;
    EventLog::add(QStringLiteral("Corvane %1 (build %2) started").arg(AppInfo::version(), AppInfo::build()));

    QPointer<AppModel> self(this);
    transfers_->journal().cleanOrphans([self](const PartialJournal::CleanupReport &report) {
        const std::size_t deleted = report.deleted();
        if (deleted == 0)
            return;
        // The log entry is posted to the main thread, and self is tested there, where the model
        // lives and is destroyed.
        MainActor::post([self, deleted] {
            if (self)
                EventLog::add(
                    QStringLiteral("Removed %1 partial files left by an earlier session").arg(deleted));
        });
    });

    // Both handlers must be set before discovery_->start(), or a phone reported during the start
    // would be missed.
    discovery_->onAttach = [self](const mtpkit::MTPInterfaceDescriptor &descriptor,
                                  const DeviceDiscovery::DeviceFactory &makeDevice) {
        if (self)
            self->attach(descriptor, makeDevice);
    };
    discovery_->onDetach = [self](std::uint64_t registryID) {
        if (self)
            self->detach(registryID);
    };
    discovery_->start();

    // A direct connection runs quit() inside the signal itself; a queued one would need an event
    // loop that is already ending.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &AppModel::quit,
            Qt::DirectConnection);
    idle.start([self](std::stop_token stop) { return idleLoop(self, stop); });
}

void AppModel::quit() {
    // The windows close as the application ends: that must not start releasing phones
    // whose closing would never be waited for.
    quitting = true;
    idle.cancel();
    transfers_->discardPartials();
    // Flushed after the partial files are discarded, so that what this changes in the journal is
    // written too.
    transfers_->journal().flush(journalFlushBound);
    history_->flush();
    // Follows the flushes because it can take the longest, up to three seconds by default; the
    // journal and history are on their way to disk by then.
    closePhonesOnQuit();
    AppModelLink::setModel(nullptr);
}

// Every close is handed to its phone's queue at once and all are waited for against one
// deadline: a close queues behind whatever the phone is doing (a whole download), so
// closing one after another could wait far longer than the bound. A phone still busy
// then is left to the ending process.
void AppModel::closePhonesOnQuit() {
    if (devices_.empty())
        return;
    std::vector<std::future<void>> closed;
    for (const Device &device : devices_) {
        // The queued close holds its own reference to the phone's MTP device, which therefore
        // stays alive if the wait below gives up first.
        std::shared_ptr<mtpkit::MTPDevice> mtp = device->mtp();
        closed.push_back(mtp->queue().submit([mtp] { mtp->close(); }));
    }
    // The cast is needed because phoneCloseWait can hold fractions of a second, which do not
    // convert implicitly to the clock's whole ticks.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(phoneCloseWait);
    // With a three second limit, a first close that takes two seconds leaves one for all the
    // others. The first timeout ends the wait, since the deadline has then passed for the rest as
    // well.
    for (std::future<void> &close : closed) {
        if (close.wait_until(deadline) == std::future_status::timeout) {
            qCWarning(logPhones) << "A phone's session was still closing when the application quit";
            return;
        }
    }
}

ConnectedDevice *AppModel::device(std::uint64_t registryID) const {
    // The projection works on shared pointers because std::invoke dereferences them before calling
    // id().
    const auto found = std::ranges::find(devices_, registryID, &ConnectedDevice::id);
    return found == devices_.end() ? nullptr : found->get();
}

// Transfers are matched by the connection's ID, folder pairs by the history key, under which they
// are kept between connections.
bool AppModel::isBusy(const ConnectedDevice &device) const {
    const bool transferring =
        std::ranges::any_of(transfers_->items(), [&](const TransferManager::Item &item) {
            return item->deviceID() == device.id() && item->state().isActive();
        });
    if (transferring)
        return true;
    return std::ranges::any_of(folderSync_->folders(device.historyKey()),
                               [&](const SyncFolder &folder) { return folderSync_->isPlanning(folder); });
}

void AppModel::setHasVisibleWindow(bool visible) {
    // Only a real change goes on, so phones are not released or resumed again by a repeated
    // report.
    if (visible == hasVisibleWindow_)
        return;
    hasVisibleWindow_ = visible;
    emit hasVisibleWindowChanged();
    windowVisibilityChanged();
}

void AppModel::windowVisibilityChanged() {
    if (quitting)
        return;
    // Releases at once instead of waiting for the next round of the idle loop; phones busy now are
    // left to that loop.
    if (!hasVisibleWindow_) {
        releaseIdlePhones();
        return;
    }
    for (const Device &device : devices_)
        if (device->isReleased())
            resumePhone(this, device);
}

// Static and given its arguments by value: the coroutine's frame keeps the phone alive across the
// wait, while the model is only watched.
QCoro::Task<> AppModel::resumePhone(QPointer<AppModel> self, Device device) {
    try {
        // Caught here because windowVisibilityChanged() drops the task, so nobody else would see
        // the exception.
        co_await device->resume();
    } catch (...) {
        qCWarning(logPhones).noquote() << "Resuming a phone failed:" << describe(std::current_exception());
    }
    // Whatever the outcome: a browser shows its own load error.
    if (self)
        self->refreshBrowsers(*device);
}

void AppModel::releaseIdlePhones() {
    // The idle loop calls this in every round, whether or not a window is visible.
    if (hasVisibleWindow_)
        return;
    for (const Device &device : devices_) {
        // A tool comparing the phone has nothing queued yet but needs the session all the same.
        if (device->state().kind != ConnectedDevice::State::Kind::ready || device->isReleased() ||
            isBusy(*device) || transfers_->isScanning(device->id()))
            continue;
        EventLog::add(QStringLiteral("No window open: releasing %1 %2")
                          .arg(ShownText::of(device->manufacturer()), ShownText::of(device->name())));
        device->release();
    }
}

QCoro::Task<> AppModel::idleLoop(QPointer<AppModel> self, std::stop_token stop) {
    while (!stop.stop_requested()) {
        co_await Clock::shared().sleep(idleInterval, stop);
        // Both are tested again after the sleep, during which the application may have quit or the
        // model been destroyed.
        if (!self || stop.stop_requested())
            co_return;
        self->releaseIdlePhones();
    }
}

void AppModel::folderCopied(const CopyPlan &plan, const QString &historyKey) {
    folderSync_->copied(plan, historyKey);
}

void AppModel::showTransfers(const QString &historyKey) {
    if (phoneWindows_.contains(historyKey)) {
        state(WindowRole::phone(historyKey)).setShowTransfers(true);
        // Brought to the front, over the window of whichever phone is there.
        std::vector<QString> keys = windowsToOpen_;
        // Works on a copy so that setWindowsToOpen() can compare the lists. A key already waiting
        // is added a second time, which still counts as a change and emits the signal.
        keys.push_back(historyKey);
        setWindowsToOpen(std::move(keys));
        return;
    }
    // The main window's panel shows the transfers of its selected phone: a notice about
    // another phone selects that one, so the panel shows what the notice is about.
    if (const Device phone = firstWithKey(historyKey); phone && !mainWindowShows(*phone))
        show(*phone);
    state(WindowRole::mainWindow()).setShowTransfers(true);
    showMainWindow();
}

void AppModel::refreshBrowsers(const ConnectedDevice &device) {
    // browsersOf() returns a separate list, so the walk does not depend on the map staying
    // unchanged during a reload.
    for (BrowserModel *browser : browsersOf(device.id()))
        browser->reload();
}

std::vector<BrowserModel *> AppModel::browsersOf(std::uint64_t deviceID) const {
    std::vector<BrowserModel *> found;
    for (const auto &[ref, browser] : browsers)
        if (ref.deviceID == deviceID)
            found.push_back(browser.get());
    return found;
}

// Emits without comparing, unlike most setters here; callers pass a changed copy of the whole
// list.
void AppModel::setDevices(std::vector<Device> devices) {
    devices_ = std::move(devices);
    emit devicesChanged();
}

void AppModel::setPhoneWindows(std::set<QString> keys) {
    if (keys == phoneWindows_)
        return;
    phoneWindows_ = std::move(keys);
    emit phoneWindowsChanged();
}

void AppModel::setActiveRole(WindowRole role) {
    if (role == activeRole_)
        return;
    activeRole_ = std::move(role);
    emit activeRoleChanged();
}

void AppModel::setWindowsToOpen(std::vector<QString> keys) {
    if (keys == windowsToOpen_)
        return;
    windowsToOpen_ = std::move(keys);
    emit windowsToOpenChanged();
}

void AppModel::setMainWindowRequests(int requests) {
    if (requests == mainWindowRequests_)
        return;
    mainWindowRequests_ = requests;
    emit mainWindowRequestsChanged();
}

void AppModel::setEjected(std::vector<EjectedPhone> phones) {
    if (phones == ejected_)
        return;
    ejected_ = std::move(phones);
    emit ejectedChanged();
}

// Also emits when the same phone is named again, so a repeated request still reaches the
// interface.
void AppModel::setEjectRequest(QPointer<ConnectedDevice> device) {
    ejectRequest_ = std::move(device);
    emit ejectRequestChanged();
}

} // namespace corvane
