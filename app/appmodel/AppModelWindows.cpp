/*
 * Decides which window shows which phone and which storage each window has selected. A phone whose
 * history key is in phoneWindows_ belongs to its own window, any other to the main window, and
 * devices() derives each window's list from that set. Moving a phone therefore updates the set
 * first and then runs selectFirstStorageIfNeeded, which fills windows left without a selection
 * through show() and select(). Selections live in one WindowState per role, and browsers are built
 * on demand per StorageRef.
 */
#include "app/appmodel/AppModel.h"

#include "app/browser/BrowserModel.h"
#include "app/phones/Prefs.h"
#include "app/phones/ShownName.h"
#include "app/platform/Clock.h"
#include "app/platform/Convert.h"
#include "app/platform/Defaults.h"
#include "app/platform/EventLog.h"

#include <algorithm>

namespace corvane {

namespace {

bool isReadyWithStorage(const ConnectedDevice &device) {
    return device.state().kind == ConnectedDevice::State::Kind::ready && !device.storages().empty();
}

} // namespace

// Creates the window's state on first use. The map holds it by pointer, so the reference stays
// good while other windows come and go, until handBackToMainWindow erases this role. Selecting
// another storage later has that storage's browser save its location.
WindowState &AppModel::state(const WindowRole &role) {
    std::unique_ptr<WindowState> &window = windowStates[role];
    if (!window) {
        window = std::make_unique<WindowState>();
        QPointer<AppModel> self(this);
        window->onSelect = [self](const StorageRef &ref) {
            if (!self)
                return;
            if (BrowserModel *browser = self->browser(ref))
                browser->saveLocation();
        };
    }
    return *window;
}

// With phones A and B connected and only B's key in phoneWindows_, the main window gets A and B's
// window gets B.
std::vector<AppModel::Device> AppModel::devices(const WindowRole &role) const {
    std::vector<Device> shown;
    for (const Device &device : devices_) {
        const QString key = device->historyKey();
        if (role.kind == WindowRole::Kind::phone ? key == role.key : !phoneWindows_.contains(key))
            shown.push_back(device);
    }
    return shown;
}

// Null when the phone or the storage isn't there. The cache key includes the device ID, so a phone
// that reconnects under a new ID gets a new browser.
BrowserModel *AppModel::browser(const StorageRef &ref) {
    const auto cached = browsers.find(ref);
    if (cached != browsers.end())
        return cached->second.get();
    ConnectedDevice *phone = device(ref.deviceID);
    if (!phone)
        return nullptr;
    const auto storage = std::ranges::find(phone->storages(), ref.storageID, &mtpkit::MTPStorage::id);
    if (storage == phone->storages().end())
        return nullptr;
    auto made = std::make_unique<BrowserModel>(*phone, *storage, *transfers_);
    return browsers.emplace(ref, std::move(made)).first->second.get();
}

BrowserModel *AppModel::selectedBrowser() {
    const std::optional<StorageRef> shown = state(activeRole_).selection();
    return shown ? browser(*shown) : nullptr;
}

// Looks the state up directly, since state() would create a missing one and can't be called from a
// const method.
std::optional<StorageRef> AppModel::selection() const {
    const auto window = windowStates.find(WindowRole::mainWindow());
    return window == windowStates.end() ? std::nullopt : window->second->selection();
}

void AppModel::setSelection(std::optional<StorageRef> selection) {
    state(WindowRole::mainWindow()).setSelection(selection);
}

// Gives a phone only when the window lists none. A phone's window asks for its own key, the main
// window for reselectKey. One active copy, or one that failed after a disconnect interrupted it,
// is enough; a phone whose copies all finished gives no value.
std::optional<AwayPhone> AppModel::awayWithCopies(const WindowRole &role) const {
    if (!devices(role).empty())
        return std::nullopt;
    const std::optional<QString> key = role.kind == WindowRole::Kind::phone ? role.key : reselectKey;
    if (!key)
        return std::nullopt;
    const auto waiting = std::ranges::find_if(transfers_->items(), [&](const TransferManager::Item &item) {
        return item->deviceKey() == *key &&
               (item->state().isActive() ||
                (item->interruptedByDisconnect() && item->state().kind == TransferItem::State::Kind::failed));
    });
    if (waiting == transfers_->items().end())
        return std::nullopt;
    return AwayPhone{*key, (*waiting)->deviceName()};
}

bool AppModel::hasTransfersPanel(const WindowRole &role) const {
    return !devices(role).empty() || awayWithCopies(role).has_value();
}

bool AppModel::showTransfers() const {
    const auto window = windowStates.find(activeRole_);
    return window != windowStates.end() && window->second->showTransfers();
}

void AppModel::setShowTransfers(bool show) { state(activeRole_).setShowTransfers(show); }

// The window layer raises the main window at each request; this is also how the
// application comes to the front.
void AppModel::showMainWindow() { setMainWindowRequests(mainWindowRequests_ + 1); }

QString AppModel::phoneWindowName(const QString &key) const {
    if (const Device phone = firstWithKey(key))
        return shownName(*phone);
    const auto remembered = phoneWindowNames.find(key);
    if (remembered != phoneWindowNames.end())
        return remembered->second;
    return Prefs::nickname(key).value_or(QStringLiteral("The phone"));
}

// The main window must keep another phone: with only A there, A can't move; with A and B, either
// can.
bool AppModel::canMoveToNewWindow(const ConnectedDevice &device) const {
    if (phoneWindows_.contains(device.historyKey()))
        return false;
    return std::ranges::any_of(devices(WindowRole::mainWindow()),
                               [&](const Device &other) { return other->id() != device.id(); });
}

void AppModel::moveToNewWindow(const ConnectedDevice &device) {
    const QString key = device.historyKey();
    // The phone already has its own window, so its key is only queued for opening again.
    if (phoneWindows_.contains(key)) {
        std::vector<QString> keys = windowsToOpen_;
        keys.push_back(key);
        setWindowsToOpen(std::move(keys));
        return;
    }
    if (!canMoveToNewWindow(device))
        return;
    WindowState &window = state(WindowRole::phone(key));
    WindowState &mainWindow = state(WindowRole::mainWindow());
    // The selection is handed over before phoneWindows_ changes, so the new window has its storage
    // by the time the phone belongs to it. Clearing the main window's selection lets
    // selectFirstStorageIfNeeded choose another phone there.
    if (mainWindowShows(device)) {
        window.setSelection(mainWindow.selection());
        mainWindow.setSelection(std::nullopt);
    } else if (!device.storages().empty()) {
        window.setSelection(StorageRef{device.id(), device.storages().front().id});
    }
    phoneWindowNames[key] = shownName(device);
    std::set<QString> keys = phoneWindows_;
    keys.insert(key);
    setPhoneWindows(std::move(keys));
    EventLog::add(QStringLiteral("Phone moved to its own window"));
    selectFirstStorageIfNeeded();
    std::vector<QString> toOpen = windowsToOpen_;
    toOpen.push_back(key);
    setWindowsToOpen(std::move(toOpen));
}

void AppModel::moveToMainWindow(const QString &key) {
    if (!phoneWindows_.contains(key))
        return;
    handBackToMainWindow(key);
    setMainWindowRequests(mainWindowRequests_ + 1);
}

// Drops all that was kept for the phone's own window: its state, name and location. A key without
// a window is ignored, so a repeated call does nothing.
void AppModel::handBackToMainWindow(const QString &key) {
    if (!phoneWindows_.contains(key))
        return;
    const WindowRole role = WindowRole::phone(key);
    std::optional<StorageRef> shown;
    if (const auto window = windowStates.find(role); window != windowStates.end())
        shown = window->second->selection();
    std::set<QString> keys = phoneWindows_;
    keys.erase(key);
    setPhoneWindows(std::move(keys));
    windowStates.erase(role);
    phoneWindowNames.erase(key);
    phoneWindowLocations.erase(key);
    if (activeRole_ == role)
        setActiveRole(WindowRole::mainWindow());
    // The phone's selection replaces the main window's current one, unless that connection has
    // ended and the reference is stale.
    if (shown && device(shown->deviceID))
        setSelection(shown);
    selectFirstStorageIfNeeded();
}

// Takes in a window that did not come from moveToNewWindow, which adds the key beforehand and so
// makes this return early. The fold-back check starts even when the phone is not connected yet.
void AppModel::phoneWindowAppeared(const QString &key) {
    if (phoneWindows_.contains(key))
        return;
    std::set<QString> keys = phoneWindows_;
    keys.insert(key);
    setPhoneWindows(std::move(keys));
    state(WindowRole::phone(key));
    if (const Device phone = firstWithKey(key)) {
        phoneWindowNames[key] = shownName(*phone);
        if (mainWindowShows(*phone))
            state(WindowRole::mainWindow()).setSelection(std::nullopt);
        if (phone->state().kind == ConnectedDevice::State::Kind::ready)
            show(*phone);
        selectFirstStorageIfNeeded();
    }
    foldBackLater(this, key);
}

// A window the system restored folds back into the main window when its phone did not
// come in time, or when the phone would leave the main window empty.
QCoro::Task<> AppModel::foldBackLater(QPointer<AppModel> self, QString key) {
    // Nothing awaits this task, so it owns its key and checks after the wait that the model and
    // the phone's window are still there.
    co_await Clock::shared().sleep(restoredWindowWait);
    if (!self || !self->phoneWindows_.contains(key))
        co_return;
    if (!self->firstWithKey(key) || self->devices(WindowRole::mainWindow()).empty())
        self->moveToMainWindow(key);
}

// Windows that have a selection are left alone. Each phone window gets its own phone, then the
// main window gets the first ready phone in its list that has a storage.
void AppModel::selectFirstStorageIfNeeded() {
    // Loops over a copy, since selection changes run handlers that could alter phoneWindows_
    // meanwhile.
    for (const QString &key : std::set<QString>(phoneWindows_)) {
        WindowState &window = state(WindowRole::phone(key));
        if (window.selection())
            continue;
        const auto phone = std::ranges::find_if(devices_, [&](const Device &device) {
            return device->historyKey() == key && isReadyWithStorage(*device);
        });
        // A remembered place is applied when the phone is next ready.
        if (phone != devices_.end() && !phoneWindowLocations.contains(key))
            show(**phone);
    }
    if (state(WindowRole::mainWindow()).selection())
        return;
    for (const Device &device : devices(WindowRole::mainWindow())) {
        if (isReadyWithStorage(*device)) {
            show(*device);
            return;
        }
    }
}

// Needs phoneWindows_ to be up to date, as that set picks the window. A phone without storages
// leaves the selection as it was.
void AppModel::show(const ConnectedDevice &device) {
    const QString key = device.historyKey();
    WindowState &window =
        state(phoneWindows_.contains(key) ? WindowRole::phone(key) : WindowRole::mainWindow());
    if (Defaults::shared().boolean(QStringLiteral("rememberBrowserLocation")).value_or(false)) {
        const std::optional<Location> remembered = Prefs::browserLocation(key);
        if (remembered && select(*remembered, device, window))
            return;
    }
    if (!device.storages().empty())
        window.setSelection(StorageRef{device.id(), device.storages().front().id});
}

// The first part of the location names the storage, the rest the folders: Internal, DCIM, Camera
// selects the storage displayed as Internal and restores DCIM, Camera. False means that nothing
// was changed, so the caller can fall back.
bool AppModel::select(const Location &location, const ConnectedDevice &device, WindowState &window) {
    if (location.empty())
        return false;
    const auto storage = std::ranges::find_if(device.storages(), [&](const mtpkit::MTPStorage &candidate) {
        return Convert::toQString(candidate.displayName()) == location.front();
    });
    if (storage == device.storages().end())
        return false;
    const StorageRef ref{device.id(), storage->id};
    // A changed selection calls onSelect, which has the browser save its location before the
    // restore starts. The folders come from the location passed in, which show() read beforehand.
    window.setSelection(ref);
    if (BrowserModel *found = browser(ref))
        restore(found, std::vector<QString>(location.begin() + 1, location.end()));
    return true;
}

QCoro::Task<> AppModel::restore(QPointer<BrowserModel> browser, std::vector<QString> folders) {
    if (browser)
        co_await browser->restore(std::move(folders));
}

// When several phones share a key, the first in devices_ is taken; null when none has it.
AppModel::Device AppModel::firstWithKey(const QString &key) const {
    const auto found =
        std::ranges::find_if(devices_, [&](const Device &device) { return device->historyKey() == key; });
    return found == devices_.end() ? nullptr : *found;
}

} // namespace corvane
