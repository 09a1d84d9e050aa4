#pragma once

#include "MTPKit/codec/Date.h"
#include "MTPKit/runtime/Clock.h"
#include "MTPKit/usb/MTPInterfaceDescriptor.h"
#include "MTPKit/usb/SystemRoots.h"
#include "MTPKit/usb/USBInterfaceLocation.h"

#include <libusb-1.0/libusb.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace mtpkit {

// Finds the phones: watches USB for interfaces that can speak MTP (still-image class 6
// subclass 1, or vendor-specific class 255 whose interface string names MTP) coming and
// going, and describes each from sysfs without opening it. libusb's hotplug events say
// when to look again (every 2 s where none can arrive, or while a device that arrived is
// not yet whole in sysfs). Arrivals and departures are reported on the monitor's own
// thread (libusb's event thread), except those found by start() itself, which are
// reported during start().
class DeviceMonitor {
public:
    using AttachHandler = std::function<void(const MTPInterfaceDescriptor &, const USBInterfaceLocation &)>;
    using DetachHandler = std::function<void(std::uint64_t registryID)>;

    // How often the devices are listed again where hotplug events cannot arrive.
    static constexpr Seconds rescanInterval{2.0};

    explicit DeviceMonitor(SystemRoots roots = {}, std::shared_ptr<Clock> clock = Clock::system());
    ~DeviceMonitor();
    DeviceMonitor(const DeviceMonitor &) = delete;
    DeviceMonitor &operator=(const DeviceMonitor &) = delete;

    // Set both before start(), which reports the interfaces already present at once.
    AttachHandler onAttach;
    // Called once with each ID handed out for a departed device's still-image and
    // vendor-specific interfaces, including ones that were never reported as MTP.
    DetachHandler onDetach;

    // Begins watching; does nothing while started.
    void start();
    void stop();

    // The MTP interfaces present now, still-image class first. Safe from any thread.
    std::vector<std::pair<MTPInterfaceDescriptor, USBInterfaceLocation>> currentInterfaces() const;

private:
    // A device of one attachment: its sysfs name and its address on its bus.
    using DeviceKey = std::pair<std::string, int>;

    struct Found {
        std::uint32_t interfaceClass;
        std::uint64_t id;
        std::optional<MTPInterfaceDescriptor> descriptor; // empty: not an MTP interface
        USBInterfaceLocation location;
    };

    static void stillImageFirst(std::vector<Found> &found);
    static int hotplugEvent(libusb_context *, libusb_device *, libusb_hotplug_event, void *monitor);
    // Empty while sysfs does not show the device whole yet (its bus, its interfaces and
    // their classes), as while it is still being configured.
    std::optional<std::vector<Found>> interfacesOf(const DeviceKey &device) const;
    std::vector<DeviceKey> presentDevices() const;
    void rescan();
    void detached(const DeviceKey &device);
    // Handles libusb's events when `events`, else lists the devices every rescanInterval.
    void watch(std::stop_token stop, bool events);

    SystemRoots roots;
    std::shared_ptr<Clock> clock;
    std::shared_ptr<libusb_context> context;
    std::optional<libusb_hotplug_callback_handle> hotplug;
    std::map<DeviceKey, std::vector<std::uint64_t>> known;
    // A device was not whole in sysfs at the last look: look again soon.
    bool unsettled = false;
    // Devices libusb reported gone while sysfs may still list them.
    std::set<DeviceKey> departed;
    // Devices libusb reported arrived that sysfs did not show completely yet.
    std::set<DeviceKey> announced;
    std::jthread worker;
};

} // namespace mtpkit
