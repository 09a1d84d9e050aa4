/*
 * Turns the USB monitor's reports into calls of the application's attach and detach handlers, each
 * attach with a factory for the phone's MTPDevice. The constructor connects the monitor's
 * callbacks before start() sets it going, and onMainThread carries their reports over to the main
 * thread.
 */
#include "app/phones/USBDeviceDiscovery.h"

#include "app/platform/MainActor.h"

#include "MTPKit/usb/USBHolder.h"
#include "MTPKit/usb/USBTransport.h"

namespace corvane {

namespace {

// Runs a report of the monitor on the main thread: at once when it is already there,
// otherwise one queued hop later, skipped when the discovery has gone by then.
void onMainThread(const std::weak_ptr<bool> &alive, std::function<void()> report) {
    if (MainActor::isMainThread()) {
        report();
        return;
    }
    MainActor::post([alive, report = std::move(report)] {
        // The check and the report run in one turn of the main thread, so a discovery destroyed on
        // that thread cannot go between them.
        if (!alive.expired())
            report();
    });
}

} // namespace

// The members roots and clock are declared before monitor, so they copy the parameters before
// these are moved from.
USBDeviceDiscovery::USBDeviceDiscovery(mtpkit::SystemRoots roots, std::shared_ptr<mtpkit::Clock> clock)
    : roots(roots), clock(clock), monitor(std::move(roots), std::move(clock)) {
    monitor.onAttach = [this,
                        alive = std::weak_ptr<bool>(alive)](const mtpkit::MTPInterfaceDescriptor &descriptor,
                                                            const mtpkit::USBInterfaceLocation &location) {
        // Descriptor and location are captured by value, as a queued report runs after the
        // monitor's call has returned.
        onMainThread(alive,
                     [this, descriptor, location] { attached(descriptor, factory(descriptor, location)); });
    };
    monitor.onDetach = [this, alive = std::weak_ptr<bool>(alive)](std::uint64_t registryID) {
        onMainThread(alive, [this, registryID] { detached(registryID); });
    };
}

USBDeviceDiscovery::~USBDeviceDiscovery() = default;

void USBDeviceDiscovery::start() { monitor.start(); }

void USBDeviceDiscovery::forEachCurrentInterface(const AttachHandler &body) {
    // Calls `body` directly, so onAttach hears nothing of this.
    for (const auto &[descriptor, location] : monitor.currentInterfaces())
        body(descriptor, factory(descriptor, location));
}

DeviceDiscovery::DeviceFactory
USBDeviceDiscovery::factory(const mtpkit::MTPInterfaceDescriptor &descriptor,
                            const mtpkit::USBInterfaceLocation &location) const {
    // Captures copies and not `this`, so making a device does not reach back into the discovery.
    return [id = descriptor.registryID, location, roots = roots, clock = clock] {
        return std::make_shared<mtpkit::MTPDevice>(id, mtpkit::USBTransport::factory(location, clock, roots),
                                                   mtpkit::USBHolder::ownerLookup(location, roots), clock);
    };
}

} // namespace corvane
