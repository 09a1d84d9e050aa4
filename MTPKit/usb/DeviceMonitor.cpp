#include "MTPKit/usb/DeviceMonitor.h"

#include "MTPKit/runtime/DeveloperLog.h"
#include "MTPKit/runtime/SignalStack.h"
#include "MTPKit/runtime/StopScope.h"
#include "MTPKit/usb/MTPInterfaceMatching.h"
#include "MTPKit/usb/SysfsUSB.h"
#include "MTPKit/usb/detail/USBRegistry.h"

#include <algorithm>

namespace mtpkit {

namespace {

using MTPInterfaceMatching::stillImageClass;

// The sysfs name of a device libusb reports ("1-2.3"); nothing for a root hub.
std::optional<std::string> sysfsName(libusb_device *device) {
    std::uint8_t ports[8];
    const int count = libusb_get_port_numbers(device, ports, sizeof ports);
    if (count <= 0)
        return std::nullopt;
    std::string name = std::to_string(libusb_get_bus_number(device)) + "-";
    for (int i = 0; i < count; ++i)
        name += (i ? "." : "") + std::to_string(ports[i]);
    return name;
}

std::optional<MTPInterfaceDescriptor> describe(const SysfsUSB &sysfs, const USBInterfaceLocation &location,
                                               std::uint32_t interfaceClass, std::uint64_t id) {
    const std::string device = location.deviceName();
    return MTPInterfaceMatching::describe(
        id, {
                .interfaceClass = interfaceClass,
                .interfaceString = sysfs.text(location.interfaceName, "interface").value_or(""),
                .product = sysfs.text(device, "product"),
                .manufacturer = sysfs.text(device, "manufacturer"),
                .serial = sysfs.text(device, "serial"),
                .vendorID = sysfs.hex(device, "idVendor"),
                .productID = sysfs.hex(device, "idProduct"),
            });
}

std::shared_ptr<libusb_context> makeContext() {
    libusb_context *context = nullptr;
    if (const int error = libusb_init(&context); error != LIBUSB_SUCCESS) {
        logDeveloper(std::string("USB: libusb could not start: ") + libusb_strerror(error));
        return nullptr;
    }
    return std::shared_ptr<libusb_context>(context, libusb_exit);
}

} // namespace

DeviceMonitor::DeviceMonitor(SystemRoots roots, std::shared_ptr<Clock> clock)
    : roots(std::move(roots)), clock(std::move(clock)) {}

DeviceMonitor::~DeviceMonitor() { stop(); }

// Still-image interfaces are reported before vendor-specific ones.
void DeviceMonitor::stillImageFirst(std::vector<Found> &found) {
    std::stable_partition(found.begin(), found.end(),
                          [](const Found &f) { return f.interfaceClass == stillImageClass; });
}

std::vector<DeviceMonitor::DeviceKey> DeviceMonitor::presentDevices() const {
    const SysfsUSB sysfs(roots.sys);
    std::vector<DeviceKey> present;
    for (std::string &name : sysfs.devices())
        if (const auto address = sysfs.decimal(name, "devnum"))
            present.emplace_back(std::move(name), static_cast<int>(*address));
    return present;
}

std::optional<std::vector<DeviceMonitor::Found>> DeviceMonitor::interfacesOf(const DeviceKey &device) const {
    const auto &[name, address] = device;
    const SysfsUSB sysfs(roots.sys);
    std::vector<Found> found;
    // The port may already hold the next attachment: describe only this one.
    if (sysfs.decimal(name, "devnum") != static_cast<std::uint32_t>(address))
        return found;
    // A new device's entries appear one after another: until its bus, its interfaces and
    // their classes show, it is looked at again later.
    const auto bus = sysfs.decimal(name, "busnum");
    const std::vector<std::string> interfaces = sysfs.interfacesOf(name);
    if (!bus || interfaces.empty())
        return std::nullopt;
    for (const std::string &interface : interfaces) {
        const auto interfaceClass = sysfs.hex(interface, "bInterfaceClass");
        if (!interfaceClass)
            return std::nullopt;
        if (!MTPInterfaceMatching::isWatched(*interfaceClass, sysfs.hex(interface, "bInterfaceSubClass")))
            continue;
        USBInterfaceLocation location{interface, static_cast<int>(*bus), address};
        const std::uint64_t id = USBRegistry::idFor(location);
        auto descriptor = describe(sysfs, location, *interfaceClass, id);
        found.push_back(Found{*interfaceClass, id, std::move(descriptor), std::move(location)});
    }
    stillImageFirst(found);
    return found;
}

std::vector<std::pair<MTPInterfaceDescriptor, USBInterfaceLocation>>
DeviceMonitor::currentInterfaces() const {
    std::vector<Found> all;
    for (const DeviceKey &device : presentDevices())
        for (Found &found : interfacesOf(device).value_or(std::vector<Found>{}))
            all.push_back(std::move(found));
    stillImageFirst(all);
    std::vector<std::pair<MTPInterfaceDescriptor, USBInterfaceLocation>> present;
    for (Found &found : all)
        if (found.descriptor)
            present.emplace_back(std::move(*found.descriptor), std::move(found.location));
    return present;
}

void DeviceMonitor::start() {
    if (worker.joinable())
        return;
    // Without a udev daemon libusb hears of no arrivals, so the devices are listed again
    // and again instead.
    std::error_code error;
    if (libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG) &&
        std::filesystem::exists(roots.run / "udev/control", error) &&
        (context || (context = makeContext()))) {
        libusb_hotplug_callback_handle handle = 0;
        const auto events = static_cast<libusb_hotplug_event>(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED |
                                                              LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT);
        if (libusb_hotplug_register_callback(context.get(), events, LIBUSB_HOTPLUG_NO_FLAGS,
                                             LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
                                             LIBUSB_HOTPLUG_MATCH_ANY, hotplugEvent, this,
                                             &handle) == LIBUSB_SUCCESS)
            hotplug = handle;
    }
    // Registered before the first listing, so that nothing arriving in between is missed;
    // a device reported twice is recognised by its key.
    rescan();
    // The worker is told the mode, since stop() clears `hotplug` while it may be starting.
    worker = std::jthread(
        [this, events = hotplug.has_value()](std::stop_token stop) { watch(std::move(stop), events); });
}

void DeviceMonitor::stop() {
    if (!worker.joinable())
        return;
    worker.request_stop();
    if (hotplug) {
        libusb_hotplug_deregister_callback(context.get(), *hotplug);
        hotplug.reset();
        libusb_interrupt_event_handler(context.get());
    }
    worker.join();
    // While stopped, a device may leave and another take its place unseen: what is found
    // after a restart gets IDs of its own.
    for (const auto &[device, ids] : known)
        for (const std::uint64_t id : ids)
            USBRegistry::forget(id);
    known.clear();
    departed.clear();
    announced.clear();
}

void DeviceMonitor::watch(std::stop_token stop, bool events) {
    const SignalStack crashHandlerStack;
    if (events) {
        // A device that arrived before its interfaces did gets no second event.
        while (!stop.stop_requested()) {
            timeval wake{static_cast<time_t>(rescanInterval.count()), 0};
            libusb_handle_events_timeout_completed(context.get(), &wake, nullptr);
            if (unsettled && !stop.stop_requested())
                rescan();
        }
        return;
    }
    StopScope scope(stop);
    while (true) {
        clock->sleep(rescanInterval);
        if (stop.stop_requested())
            return;
        rescan();
    }
}

// Arrivals are found by listing the devices again, and looked for again until sysfs shows
// them. A departure is taken from the event, since udev may announce it before sysfs drops
// the device.
int DeviceMonitor::hotplugEvent(libusb_context *, libusb_device *device, libusb_hotplug_event event,
                                void *monitor) {
    auto &self = *static_cast<DeviceMonitor *>(monitor);
    if (const auto name = sysfsName(device)) {
        const DeviceKey key{*name, libusb_get_device_address(device)};
        if (event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED) {
            self.announced.insert(key);
        } else {
            self.announced.erase(key);
            self.departed.insert(key);
            self.detached(key);
        }
    }
    self.rescan();
    return 0;
}

void DeviceMonitor::rescan() {
    std::vector<DeviceKey> present = presentDevices();
    std::erase_if(departed, [&](const DeviceKey &device) {
        return std::find(present.begin(), present.end(), device) == present.end();
    });
    std::erase_if(present, [&](const DeviceKey &device) { return departed.contains(device); });
    std::vector<DeviceKey> gone;
    for (const auto &[device, ids] : known)
        if (std::find(present.begin(), present.end(), device) == present.end())
            gone.push_back(device);
    for (const DeviceKey &device : gone)
        detached(device);
    std::vector<Found> arrived;
    unsettled = false;
    for (const DeviceKey &device : present) {
        if (known.contains(device))
            continue;
        auto interfaces = interfacesOf(device);
        if (!interfaces) {
            unsettled = true;
            continue;
        }
        std::vector<std::uint64_t> &ids = known[device];
        for (Found &found : *interfaces) {
            ids.push_back(found.id);
            arrived.push_back(std::move(found));
        }
    }
    std::erase_if(announced, [&](const DeviceKey &device) { return known.contains(device); });
    unsettled = unsettled || !announced.empty();
    stillImageFirst(arrived);
    for (const Found &found : arrived)
        if (found.descriptor && onAttach)
            onAttach(*found.descriptor, found.location);
}

void DeviceMonitor::detached(const DeviceKey &device) {
    const auto entry = known.find(device);
    if (entry == known.end())
        return;
    const std::vector<std::uint64_t> ids = std::move(entry->second);
    known.erase(entry);
    for (const std::uint64_t id : ids) {
        USBRegistry::forget(id);
        if (onDetach)
            onDetach(id);
    }
}

} // namespace mtpkit
