/*
 * Builds a simulated phone with one storage for each test, and on connect() puts an MTPDevice and
 * a ConnectedDevice in front of it. A test alters `phone` before or after connecting and reads the
 * outcome from `device`, which is null until connect(). The callbacks given to the MTPDevice read
 * `held` and `holder` at the time they are called, so hold() and letGo() also affect a device that
 * is already built.
 */
#pragma once

#include "app/phones/ConnectedDevice.h"
#include "app/platform/Defaults.h"
#include "app/platform/DeviceCall.h"
#include "app/platform/EventLog.h"
#include "testsupport/app/InstalledManualClock.h"
#include "testsupport/app/TemporaryXdg.h"
#include "testsupport/phone/FakeClock.h"
#include "testsupport/phone/SimulatedPhone.h"

#include "MTPKit/codec/MTPOp.h"
#include "MTPKit/codec/MTPResponseCode.h"
#include "MTPKit/runtime/MTPError.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>

namespace corvane::test {

// One simulated phone seen through a ConnectedDevice, with the settings, event log and
// clock of a test. Another program can be made to hold the phone: opening it then fails
// with that owner, and the phone's owner lookup names it.
class PhoneScene : public ::testing::Test {
protected:
    // The device goes first, while the phone, the clocks and the mutex its callbacks use still
    // exist. Settling then lets leftover work finish before the calls in flight are counted.
    void TearDown() override {
        if (device)
            device->disconnect();
        device.reset();
        ManualClock::settle();
        EXPECT_EQ(deviceCallsInFlight(), 0);
    }

    void hold(std::optional<mtpkit::USBOwner> owner) {
        std::lock_guard guard(lock);
        held = true;
        // An empty owner still blocks opening, but the lookup then has nobody to name.
        holder = std::move(owner);
    }
    void letGo() {
        std::lock_guard guard(lock);
        held = false;
    }

    // Attaches the phone and lets its connection settle.
    void connect() {
        mtpkit::MTPInterfaceDescriptor descriptor{.registryID = 7,
                                                  .productName = "Pixel_7",
                                                  .vendorName = "Google",
                                                  .serial = "USB-SERIAL",
                                                  .vendorID = 0x18D1,
                                                  .productID = 0x4EE1,
                                                  .isPTP = false};
        auto factory = [this,
                        inner = phone->transportFactory()](std::shared_ptr<mtpkit::LinkActivity> activity) {
            {
                // The inner scope releases the lock before inner() runs, so the transport is not
                // opened with it held.
                std::lock_guard guard(lock);
                if (held)
                    throw mtpkit::MTPError::deviceInUse(holder);
            }
            return inner(std::move(activity));
        };
        auto lookup = [this]() -> std::optional<mtpkit::USBOwner> {
            std::lock_guard guard(lock);
            return held ? holder : std::nullopt;
        };
        // registryID has to be read before the next line moves the descriptor away.
        auto mtp = std::make_shared<mtpkit::MTPDevice>(descriptor.registryID, factory, lookup, phoneClock);
        device = std::make_unique<ConnectedDevice>(std::move(descriptor), std::move(mtp));
        // The pointer is passed as a parameter because a coroutine keeps its parameters in its own
        // frame, while captures would die with this temporary lambda.
        [](ConnectedDevice *phone) -> QCoro::Task<> { co_await phone->connect(); }(device.get());
        ManualClock::settle();
    }

    // Declaration order matters: xdg is set up before Defaults::standardFile() is called, and
    // phoneClock before the phone that shares it.
    TemporaryXdg xdg;
    InstalledManualClock clock;
    std::shared_ptr<Defaults> defaults =
        std::make_shared<Defaults>(Defaults::standardFile(), [](const QString &) {});
    Defaults::Scope installedDefaults{defaults};
    EventLog::Scope log;
    std::shared_ptr<mtpkit::sim::FakeClock> phoneClock = std::make_shared<mtpkit::sim::FakeClock>();
    std::unique_ptr<mtpkit::sim::SimulatedPhone> phone = [this] {
        mtpkit::sim::PhoneIdentity identity;
        identity.manufacturer = "Google";
        identity.model = "Pixel 7";
        auto made = std::make_unique<mtpkit::sim::SimulatedPhone>(identity, phoneClock);
        made->addStorage(mtpkit::sim::PhoneStorage::internal());
        return made;
    }();
    std::unique_ptr<ConnectedDevice> device;

private:
    std::mutex lock;
    bool held = false;
    std::optional<mtpkit::USBOwner> holder;
};

} // namespace corvane::test
