/*
 * Takes phones in when they are plugged in and lets them go when they are unplugged or ejected.
 * attach() lists a phone and starts connecting it; its onReady callback leads to
 * phoneBecameReady(), which deals with cut-off transfers, starts the copy check and finds the
 * phone a window. detach() saves the open folders before the browsers are dropped, and
 * routeReadyPhone() uses them when the phone returns. A registry ID identifies one connection,
 * while the history key links a phone's connections to each other.
 */
#include "app/appmodel/AppModel.h"

#include "app/browser/BrowserModel.h"
#include "app/phones/Prefs.h"
#include "app/phones/ShownName.h"
#include "app/platform/Convert.h"
#include "app/platform/Defaults.h"
#include "app/platform/EventLog.h"
#include "app/platform/Notice.h"
#include "app/platform/NoticePresenter.h"
#include "app/platform/ShownText.h"
#include "app/transfers/TransferHistory.h"

#include <algorithm>
#include <utility>

namespace corvane {

namespace {

// Both posting and closing the notice go through this title: resumeInterrupted() finds the notice
// by it, so the two must build the same text.
QString stoppedSharingTitle(const QString &name) {
    return name + QStringLiteral(" stopped sharing its files");
}

QString hex4(int id) {
    // Pads to four digits: 1000 becomes "03E8".
    return QStringLiteral("%1").arg(static_cast<unsigned>(id), 4, 16, QChar('0')).toUpper();
}

// The vendor goes before the product name unless it is empty or the product name has it.
QString vendorPrefix(const QString &vendor, const QString &product) {
    // The comparison ignores case: vendor "abc" adds nothing to "ABC 5", but gives "abc " before
    // "Model 5".
    if (vendor.isEmpty() || product.contains(vendor, Qt::CaseInsensitive))
        return {};
    return vendor + ' ';
}

} // namespace

void AppModel::attach(const mtpkit::MTPInterfaceDescriptor &descriptor,
                      const DeviceDiscovery::DeviceFactory &makeDevice) {
    // A second report of a connected phone is ignored, so the list holds each registry ID once.
    if (device(descriptor.registryID))
        return;
    // An ejected phone stays away while it is listed as ejected, even if the discovery reports it
    // again; reconnect() removes it from the list first.
    if (std::ranges::any_of(ejected_,
                            [&](const EjectedPhone &phone) { return phone.id == descriptor.registryID; }))
        return;
    auto phone = std::make_shared<ConnectedDevice>(descriptor, makeDevice());
    const QString product = ShownText::of(Convert::toQString(descriptor.productName));
    const QString vendor = ShownText::of(Convert::toQString(descriptor.vendorName));
    EventLog::add(QStringLiteral("Phone attached: %1%2 (USB %3:%4)")
                      .arg(vendorPrefix(vendor, product), product, hex4(descriptor.vendorID),
                           hex4(descriptor.productID)));
    QPointer<AppModel> self(this);
    // The phone owns this callback, so a shared pointer captured in it would keep the phone alive
    // for ever.
    QPointer<ConnectedDevice> weakPhone(phone.get());
    phone->onReady = [self, weakPhone] {
        if (self && weakPhone)
            self->phoneBecameReady(*weakPhone);
    };
    std::vector<Device> devices = devices_;
    devices.push_back(phone);
    // The phone is listed before it connects, because phoneBecameReady() looks it up with held().
    setDevices(std::move(devices));
    connectPhone(self, std::move(phone));
}

QCoro::Task<> AppModel::connectPhone(QPointer<AppModel> self, Device device) {
    co_await device->connect();
    // Whatever the outcome; the key now comes from the phone's serial number when it answered.
    if (!self)
        co_return;
    // Read again after the wait, since the key may have changed while connecting.
    self->history_->load(device->historyKey());
    self->selectFirstStorageIfNeeded();
}

// The order matters: cut-off transfers are queued again or abandoned before the copy check starts,
// so leftovers do not hold back its copies. The window is chosen last.
void AppModel::phoneBecameReady(ConnectedDevice &device) {
    const QString key = device.historyKey();
    openForReadyPhone(device);
    history_->load(key);
    resumeInterrupted(device);
    checkOnConnect(this, held(device.id()));
    routeReadyPhone(device);
}

QCoro::Task<> AppModel::checkOnConnect(QPointer<AppModel> self, Device device) {
    // The device is null when the phone is no longer listed; otherwise this reference keeps it
    // alive through the check.
    if (self && device)
        co_await self->copyReports_->phoneConnected(*device);
}

void AppModel::resumeInterrupted(ConnectedDevice &device) {
    if (transfers_->interrupted(device).empty())
        return;
    if (!Prefs::resumesTransfers()) {
        // Kept, their partial files would hold back a copy of the same file made anew,
        // such as the photo backup on connect, for ever.
        transfers_->abandonInterrupted(device);
        return;
    }
    transfers_->resumeInterrupted(device);
    // The warning posted when the phone went away has done its work.
    Notice::presenter().close(stoppedSharingTitle(shownName(device)));
}

void AppModel::openForReadyPhone(const ConnectedDevice &device) {
    // The ID is recorded only while the setting is on, and only the first insertion opens the
    // window. detach() removes it but eject() does not, so reconnecting an ejected phone does not
    // open the window again.
    if (!Prefs::opensWhenReady() || !autoOpened.insert(device.id()).second)
        return;
    EventLog::add(QStringLiteral("Opening Corvane for %1 %2")
                      .arg(ShownText::of(device.manufacturer()), ShownText::of(device.name())));
    showMainWindow();
}

// Tries in turn the phone's own window, a new window if the setting asks for one, and the main
// window it was last shown in. Otherwise it takes the main window only if nothing is selected
// there, so an arriving phone does not push out another.
void AppModel::routeReadyPhone(ConnectedDevice &device) {
    const QString key = device.historyKey();
    if (phoneWindows_.contains(key)) {
        phoneWindowNames[key] = shownName(device);
        WindowState &window = state(WindowRole::phone(key));
        const auto saved = phoneWindowLocations.find(key);
        bool placed = false;
        if (saved != phoneWindowLocations.end()) {
            // Taken out of the map before use, so a saved location is tried once, whether or not
            // its folders are still found.
            const Location location = std::move(saved->second);
            phoneWindowLocations.erase(saved);
            placed = select(location, device, window);
        }
        if (!placed && !window.selection())
            show(device);
        return;
    }
    if (Defaults::shared().boolean(QStringLiteral("phoneWindows")).value_or(false) &&
        canMoveToNewWindow(device)) {
        moveToNewWindow(device);
        return;
    }
    // An empty reselectKey equals no key. When another phone arrives, the saved key and location
    // stay for the one they belong to.
    if (reselectKey == key) {
        reselectKey.reset();
        const std::optional<Location> location = std::exchange(reselectLocation, std::nullopt);
        if (!location || !select(*location, device, state(WindowRole::mainWindow())))
            show(device);
    } else if (!state(WindowRole::mainWindow()).selection()) {
        show(device);
    }
}

void AppModel::detach(std::uint64_t registryID) {
    // Done before the lookup below: an ejected phone is no longer in the device list, so its
    // unplugging would otherwise return early and leave it listed as ejected.
    std::vector<EjectedPhone> stillEjected = ejected_;
    std::erase_if(stillEjected, [&](const EjectedPhone &phone) { return phone.id == registryID; });
    setEjected(std::move(stillEjected));
    autoOpened.erase(registryID);
    // This reference keeps the phone alive after forget() removes it from the list.
    const Device phone = held(registryID);
    if (!phone)
        return;
    const QString key = phone->historyKey();
    EventLog::add(QStringLiteral("Phone detached: %1 %2")
                      .arg(ShownText::of(phone->manufacturer()), ShownText::of(phone->name())));

    // The location is read while the browser still exists; forget() destroys it further down.
    if (phoneWindows_.contains(key)) {
        WindowState &window = state(WindowRole::phone(key));
        if (window.selection()) {
            const auto browser = browsers.find(*window.selection());
            if (browser != browsers.end())
                phoneWindowLocations[key] = locationOf(*browser->second);
        }
        phoneWindowNames[key] = shownName(*phone);
        window.setSelection(std::nullopt);
    }
    if (mainWindowShows(*phone)) {
        reselectKey = key;
        const auto browser = browsers.find(*state(WindowRole::mainWindow()).selection());
        reselectLocation =
            browser != browsers.end() ? std::optional<Location>(locationOf(*browser->second)) : std::nullopt;
    }

    const auto active = std::ranges::count_if(transfers_->items(), [&](const TransferManager::Item &item) {
        return item->deviceID() == registryID && item->state().isActive();
    });
    // Posted before the manager is told, which moves those items to failed.
    if (Prefs::resumesTransfers()) {
        // Those an earlier loss cut off and not yet queued again on this connection wait for
        // the phone as much as the active ones.
        const int cutOff = static_cast<int>(active + std::ssize(transfers_->interrupted(*phone)));
        if (cutOff > 0)
            phoneStoppedSharing(key, shownName(*phone), cutOff, true);
    } else if (active > 0 && !copyReports_->hasJob(key)) {
        phoneStoppedSharing(key, shownName(*phone), static_cast<int>(active), false);
    }
    // The services are told while the phone is still listed; only then is its session closed and
    // the phone dropped.
    transfers_->deviceDisconnected(registryID, QStringLiteral("Phone disconnected"));
    folderSync_->deviceDisconnected(key);
    copyReports_->forgetConnection(registryID);
    phone->disconnect();
    forget(*phone);
    // Works by ID, so it still holds after forget(). The new choice must come after it, or the
    // departed phone could be selected again.
    if (mainWindowShows(*phone)) {
        state(WindowRole::mainWindow()).setSelection(std::nullopt);
        selectFirstStorageIfNeeded();
    }
}

void AppModel::phoneStoppedSharing(const QString &key, const QString &name, int cutOff, bool resumes) {
    const QString count = cutOff == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(cutOff);
    const QString ending =
        resumes
            ? QStringLiteral(" to go. It carries on by itself when the phone is back: if it's still plugged "
                             "in, unlock it and choose File transfer in its USB notification.")
            : QStringLiteral(
                  " to go. If it's still plugged in, unlock it and choose File transfer in its USB "
                  "notification, then click Retry All in Transfers.");
    // The position in this list is the number the handler receives: 1 is Show Transfers, which is
    // offered only when the transfers do not resume by themselves.
    QStringList buttons{QStringLiteral("OK")};
    if (!resumes)
        buttons.append(QStringLiteral("Show Transfers"));
    QPointer<AppModel> self(this);
    // A named variable, so that it still exists while post() runs.
    const Notice::AboutPhone about(key);
    Notice::presenter().post(stoppedSharingTitle(name),
                             QStringLiteral("Copying stopped with ") + count + ending, {}, buttons,
                             Notice::Style::warning, [self, key](int pressed) {
                                 if (self && pressed == 1)
                                     self->showTransfers(key);
                             });
}

void AppModel::eject(ConnectedDevice &device) {
    // Holds the phone through forget(), which may drop the last other reference; the parameter
    // alone would then dangle.
    const Device phone = held(device.id());
    if (!phone)
        return;
    const QString key = phone->historyKey();
    EventLog::add(QStringLiteral("Phone ejected: %1 %2")
                      .arg(ShownText::of(phone->manufacturer()), ShownText::of(phone->name())));
    // The phone's own window is folded back first, so the check below also clears a selection that
    // this gave the main window.
    moveToMainWindow(key);
    if (mainWindowShows(*phone))
        state(WindowRole::mainWindow()).setSelection(std::nullopt);
    transfers_->deviceDisconnected(phone->id(), QStringLiteral("Phone ejected"));
    folderSync_->deviceDisconnected(key);
    // Reconnect opens the same connection again: its copy-on-connect offer was made.
    phone->disconnect();
    forget(*phone);
    std::vector<EjectedPhone> phones = ejected_;
    phones.push_back({phone->id(), shownName(*phone)});
    setEjected(std::move(phones));
    selectFirstStorageIfNeeded();
}

// Takes the phone by value because the list it may come from is replaced here. The entry is
// removed before the search, since attach() refuses listed phones; if the phone has been
// unplugged, no interface matches and nothing more happens.
void AppModel::reconnect(EjectedPhone phone) {
    std::vector<EjectedPhone> phones = ejected_;
    std::erase_if(phones, [&](const EjectedPhone &listed) { return listed.id == phone.id; });
    setEjected(std::move(phones));
    discovery_->forEachCurrentInterface(
        [this, id = phone.id](const mtpkit::MTPInterfaceDescriptor &descriptor,
                              const DeviceDiscovery::DeviceFactory &makeDevice) {
            if (descriptor.registryID == id)
                attach(descriptor, makeDevice);
        });
}

void AppModel::forget(const ConnectedDevice &device) {
    // Browsers go before the phone they read from.
    std::erase_if(browsers, [&](const auto &entry) { return entry.first.deviceID == device.id(); });
    std::vector<Device> devices = devices_;
    std::erase_if(devices, [&](const Device &listed) { return listed.get() == &device; });
    setDevices(std::move(devices));
}

bool AppModel::mainWindowShows(const ConnectedDevice &device) {
    // state() makes the window's state on first use, which is why this method is not const.
    const std::optional<StorageRef> &shown = state(WindowRole::mainWindow()).selection();
    return shown && shown->deviceID == device.id();
}

AppModel::Location AppModel::locationOf(const BrowserModel &browser) const {
    // The result might be "Internal storage", "DCIM", "Camera". Names are kept because MTP object
    // handles are only valid within one session.
    Location location{Convert::toQString(browser.storage().displayName())};
    for (const BrowserModel::Location &folder : browser.path())
        location.push_back(folder.name);
    return location;
}

// Like device(), but shares ownership, for callers that need the phone to outlive its place in the
// list.
AppModel::Device AppModel::held(std::uint64_t registryID) const {
    const auto found = std::ranges::find(devices_, registryID, &ConnectedDevice::id);
    return found == devices_.end() ? nullptr : *found;
}

} // namespace corvane
