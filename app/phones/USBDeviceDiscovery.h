#pragma once

#include "app/phones/DeviceDiscovery.h"

#include "MTPKit/runtime/Clock.h"
#include "MTPKit/usb/DeviceMonitor.h"
#include "MTPKit/usb/SystemRoots.h"
#include "MTPKit/usb/USBInterfaceLocation.h"

#include <memory>

namespace corvane {

// The phones on USB, found by the device monitor. Its reports arrive on the monitor's
// thread and are handed to the main thread in order; those found while start() runs on
// the main thread are delivered at once.
class USBDeviceDiscovery final : public DeviceDiscovery {
public:
    explicit USBDeviceDiscovery(mtpkit::SystemRoots roots = {},
                                std::shared_ptr<mtpkit::Clock> clock = mtpkit::Clock::system());
    ~USBDeviceDiscovery() override;
    USBDeviceDiscovery(const USBDeviceDiscovery &) = delete;
    USBDeviceDiscovery &operator=(const USBDeviceDiscovery &) = delete;

    void start() override;
    void forEachCurrentInterface(const AttachHandler &body) override;

private:
    DeviceFactory factory(const mtpkit::MTPInterfaceDescriptor &descriptor,
                          const mtpkit::USBInterfaceLocation &location) const;

    const mtpkit::SystemRoots roots;
    const std::shared_ptr<mtpkit::Clock> clock;
    // Reports still on their way to the main thread find it gone once the discovery is.
    const std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    // Last, so that its thread has stopped before anything else goes.
    mtpkit::DeviceMonitor monitor;
};

} // namespace corvane
