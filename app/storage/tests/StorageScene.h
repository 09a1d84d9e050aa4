#pragma once

#include "app/appbackup/tests/AppBackupScene.h"

#include "testsupport/phone/PhoneIdentity.h"

namespace corvane::test {

// The app backup scene, counting the browser refreshes the storage tools ask for, with
// phones of any identity (one without partial reads, say).
class StorageScene : public AppBackupScene {
public:
    void refreshBrowsers(const ConnectedDevice &device) override { refreshed.push_back(device.id()); }

    // A phone of this identity with an internal storage in memory, plugged in and ready.
    ConnectedDevice &plugInAs(mtpkit::sim::PhoneIdentity identity) {
        const std::uint64_t id = nextID++;
        auto simulated = std::make_unique<mtpkit::sim::SimulatedPhone>(identity);
        simulated->addStorage(mtpkit::sim::PhoneStorage::internal());
        auto device = std::make_unique<ConnectedDevice>(
            mtpkit::MTPInterfaceDescriptor{.registryID = id,
                                           .productName = identity.model,
                                           .vendorName = "Google",
                                           .serial = identity.serial},
            std::make_shared<mtpkit::MTPDevice>(id, simulated->transportFactory()));
        ConnectedDevice &ready = *device;
        phones[id] = {std::move(simulated), std::move(device)};
        ready.connect();
        ManualClock::settle();
        return ready;
    }

    std::vector<std::uint64_t> refreshed;
};

} // namespace corvane::test
