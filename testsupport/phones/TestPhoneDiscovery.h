#pragma once

#include "app/phones/DeviceDiscovery.h"
#include "testsupport/phone/SimulatedPhone.h"

#include "MTPKit/runtime/Clock.h"
#include "MTPKit/usb/USBOwner.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace corvane::test {

// Simulated phones plugged in and out over the in-process loopback transport, reported
// as a USB discovery reports real ones: each plug-in is a new interface with a fresh
// registry ID, and unplugging cuts the phone's link before the detach is reported, as a
// cable pulled out does. Plug-ins before start() are reported during start(), as USB
// reports the phones already there. Main thread only.
class TestPhoneDiscovery final : public DeviceDiscovery {
public:
    // The phones' MTPDevices keep time on `clock` (a FakeClock unless given).
    explicit TestPhoneDiscovery(std::shared_ptr<mtpkit::Clock> clock = {});

    void start() override;
    void forEachCurrentInterface(const AttachHandler &body) override;

    // Plugs `phone` in and reports it; returns its registry ID. A phone that is plugged in
    // already is unplugged first. The devices made for it keep the phone alive.
    std::uint64_t plugIn(std::shared_ptr<mtpkit::sim::SimulatedPhone> phone);
    // Pulls the phone out: its link goes at once, then the detach is reported. Nothing
    // happens for a phone that is not plugged in.
    void unplug(const mtpkit::sim::SimulatedPhone &phone);
    // Another program holds the phone's interface (`owner`, or one that cannot be named):
    // opening the phone fails as busy, and looking for its holder finds `owner`.
    void holdInterface(const mtpkit::sim::SimulatedPhone &phone, std::optional<mtpkit::USBOwner> owner);
    // The registry ID the phone is plugged in under now, if it is.
    std::optional<std::uint64_t> registryID(const mtpkit::sim::SimulatedPhone &phone) const;

    // How a phone is described: its USB names and IDs under `registryID`.
    static mtpkit::MTPInterfaceDescriptor describe(const mtpkit::sim::SimulatedPhone &phone,
                                                   std::uint64_t registryID);

private:
    // Read on the phones' queues.
    struct Holds {
        std::mutex lock;
        std::map<const mtpkit::sim::SimulatedPhone *, std::optional<mtpkit::USBOwner>> owners;
        std::optional<std::optional<mtpkit::USBOwner>> of(const mtpkit::sim::SimulatedPhone &phone);
    };

    DeviceFactory factory(const std::shared_ptr<mtpkit::sim::SimulatedPhone> &phone,
                          std::uint64_t registryID) const;

    const std::shared_ptr<mtpkit::Clock> clock;
    std::map<std::uint64_t, std::shared_ptr<mtpkit::sim::SimulatedPhone>> plugged;
    std::uint64_t nextID = 1;
    bool started = false;
    const std::shared_ptr<Holds> holds = std::make_shared<Holds>();
};

} // namespace corvane::test
