#pragma once

#include "app/phones/ConnectedDevice.h"
#include "app/platform/DeviceCall.h"
#include "testsupport/app/AppSandbox.h"
#include "testsupport/app/Finish.h"
#include "testsupport/app/QtPrinting.h"
#include "testsupport/phone/FakeClock.h"
#include "testsupport/phone/SimulatedPhone.h"

#include "MTPKit/runtime/MTPError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>

namespace corvane {

// Lets test failures show a phone's state in words.
inline void PrintTo(const ConnectedDevice::State &state, std::ostream *out) {
    static constexpr const char *kinds[] = {"inUse", "failed", "connecting", "ready", "locked"};
    *out << kinds[static_cast<int>(state.kind)];
    if (state.owner)
        *out << " by " << state.owner->name;
    if (!state.message.isEmpty())
        *out << ": " << state.message.toStdString();
}

} // namespace corvane

namespace corvane::test {

// Another program holding the phone's interface, as USB shows it: claiming the phone
// fails with that owner, and the phone's owner lookup names it. The desktop's phone
// mounter lets go when the phone is claimed, as it is made to on USB.
class Holder {
public:
    void hold(std::optional<mtpkit::USBOwner> owner) {
        std::lock_guard guard(lock);
        held = true;
        holder = std::move(owner);
    }
    void letGo() {
        std::lock_guard guard(lock);
        held = false;
        holder.reset();
    }
    int lookups() const {
        std::lock_guard guard(lock);
        return lookupCount;
    }

    mtpkit::MTPTransportFactory claiming(mtpkit::MTPTransportFactory factory) {
        return [this, factory](std::shared_ptr<mtpkit::LinkActivity> activity) {
            {
                std::lock_guard guard(lock);
                if (held && holder && holder->isSystemDaemon())
                    held = false;
                if (held)
                    throw mtpkit::MTPError::deviceInUse(holder);
            }
            return factory(std::move(activity));
        };
    }
    mtpkit::MTPDevice::OwnerLookup ownerLookup() {
        return [this]() -> std::optional<mtpkit::USBOwner> {
            std::lock_guard guard(lock);
            ++lookupCount;
            return held ? holder : std::nullopt;
        };
    }

private:
    mutable std::mutex lock;
    bool held = false;
    std::optional<mtpkit::USBOwner> holder;
    int lookupCount = 0;
};

// One simulated phone with its internal storage, seen through a ConnectedDevice, with the
// settings, the event log and the clock of a test.
class PhoneTest : public ::testing::Test, protected AppSandbox {
protected:
    static mtpkit::MTPInterfaceDescriptor usbDescriptor() {
        return {.registryID = 7,
                .productName = "Pixel_7_Pro",
                .vendorName = "Google",
                .serial = "USB-SERIAL",
                .vendorID = 0x18D1,
                .productID = 0x4EE1,
                .isPTP = false};
    }

    void TearDown() override {
        if (device)
            device->disconnect();
        device.reset();
        ManualClock::settle();
        EXPECT_EQ(deviceCallsInFlight(), 0);
    }

    void attach(mtpkit::MTPInterfaceDescriptor descriptor = usbDescriptor()) {
        auto mtp = std::make_shared<mtpkit::MTPDevice>(descriptor.registryID,
                                                       holder.claiming(phone->transportFactory()),
                                                       holder.ownerLookup(), phoneClock);
        device = std::make_unique<ConnectedDevice>(std::move(descriptor), std::move(mtp));
        device->onReady = [this] { ++readies; };
    }

    void connect() { finish(device->connect()); }

    int commandsOf(std::uint16_t operation) const {
        const std::vector<mtpkit::sim::ReceivedCommand> received = phone->commands();
        return static_cast<int>(std::count_if(received.begin(), received.end(), [&](const auto &command) {
            return command.operation == operation;
        }));
    }

    std::shared_ptr<mtpkit::sim::FakeClock> phoneClock = std::make_shared<mtpkit::sim::FakeClock>();
    Holder holder;
    // Made by each test, so that it can give the phone another identity first.
    std::unique_ptr<mtpkit::sim::SimulatedPhone> phone = makePhone({});
    std::unique_ptr<ConnectedDevice> device;
    int readies = 0;

    std::unique_ptr<mtpkit::sim::SimulatedPhone> makePhone(mtpkit::sim::PhoneIdentity identity) {
        auto made = std::make_unique<mtpkit::sim::SimulatedPhone>(std::move(identity), phoneClock);
        made->addStorage(mtpkit::sim::PhoneStorage::internal());
        return made;
    }
};

} // namespace corvane::test
