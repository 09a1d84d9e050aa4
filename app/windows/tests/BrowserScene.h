/*
 * Gives window tests a phone, a device and a loaded browser without any hardware. SetUp connects
 * the device, lets the transfer manager find it by its id, then makes the browser over the first
 * storage and lists it; TearDown takes these down in reverse. Listing and connecting are
 * asynchronous, so the helpers settle the manual clock after starting such work and before its
 * result is used.
 */
#pragma once

#include <QApplication>

#include "app/browser/BrowserModel.h"
#include "app/phones/ConnectedDevice.h"
#include "app/platform/Defaults.h"
#include "app/platform/DeviceCall.h"
#include "app/platform/EventLog.h"
#include "app/transfers/TransferManager.h"
#include "testsupport/app/InstalledManualClock.h"
#include "testsupport/app/TemporaryXdg.h"
#include "testsupport/phone/FakeClock.h"
#include "testsupport/phone/SimulatedPhone.h"

#include "MTPKit/MTPOp.h"
#include "MTPKit/MTPRootHandle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace corvane::test {

// A browser of the internal storage of one simulated phone reached over the loopback
// transport, with the settings, event log and clock of a test and the real transfer
// manager, for the windows that show phone files.
class BrowserScene : public ::testing::Test {
protected:
    static constexpr std::uint32_t internal = mtpkit::sim::PhoneStorage::internalID;

    // The storage is added before SetUp connects, as the browser is made over the first storage
    // the device reports.
    BrowserScene() : phone({}, phoneClock) { phone.addStorage(mtpkit::sim::PhoneStorage::internal()); }

    void SetUp() override {
        mtpkit::MTPInterfaceDescriptor descriptor{.registryID = 7,
                                                  .productName = "Pixel_7",
                                                  .vendorName = "Google",
                                                  .serial = "SERIAL",
                                                  .vendorID = 0x18D1,
                                                  .productID = 0x4EE1,
                                                  .isPTP = false};
        auto mtp = std::make_shared<mtpkit::MTPDevice>(descriptor.registryID, phone.transportFactory(),
                                                       mtpkit::MTPDevice::OwnerLookup{}, phoneClock);
        device = std::make_unique<ConnectedDevice>(std::move(descriptor), std::move(mtp));
        settle(device->connect());
        transfers.deviceLookup = [this](std::uint64_t id) {
            return id == device->id() ? device.get() : nullptr;
        };
        browser = std::make_unique<BrowserModel>(*device, device->storages().front(), transfers);
        browser->reload();
        ManualClock::settle();
    }

    void TearDown() override {
        phone.faults().stopHolding();
        ManualClock::settle();
        // The browser was built on a reference to the device, so it goes first.
        browser.reset();
        device->disconnect();
        device.reset();
        ManualClock::settle();
        // A call still running here would outlive the device it was made for, so the test fails.
        EXPECT_EQ(deviceCallsInFlight(), 0);
    }

    // Starts the task without awaiting it, then settles until it has run. The task is a parameter
    // and not a capture because a coroutine keeps its parameters in its own frame, while the
    // lambda is gone after this statement.
    static void settle(QCoro::Task<> task) {
        [](QCoro::Task<> running) -> QCoro::Task<> { co_await std::move(running); }(std::move(task));
        ManualClock::settle();
    }

    // Puts the file in the storage's root and lists again. It needs the browser, so it can be
    // called only after SetUp.
    std::uint32_t addFile(std::string name, std::string_view content) {
        const std::uint32_t handle = phone.addFile(internal, mtpkit::MTPRootHandle, std::move(name), content);
        browser->reload();
        ManualClock::settle();
        return handle;
    }

    // A handle that is not listed fails the test but still returns an empty object, so the end
    // iterator is not dereferenced.
    mtpkit::MTPObject listed(std::uint32_t handle) const {
        const std::vector<mtpkit::MTPObject> &shown = browser->items();
        const auto found = std::ranges::find(shown, handle, &mtpkit::MTPObject::handle);
        EXPECT_NE(found, shown.end()) << "handle " << handle << " is not listed";
        return found == shown.end() ? mtpkit::MTPObject{} : *found;
    }

    // Counts read commands, not files: one object fetched whole and another in two parts make 3.
    // The count covers all the commands the phone has kept, so compare it before and after a step.
    int reads() const {
        int count = 0;
        for (const mtpkit::sim::ReceivedCommand &command : phone.commands())
            if (command.operation == mtpkit::MTPOp::getObject ||
                command.operation == mtpkit::MTPOp::getPartialObject ||
                command.operation == mtpkit::MTPOp::getPartialObject64)
                ++count;
        return count;
    }

    // The order of the members matters: each is built after those it uses and destroyed before
    // them. The folders come before the settings file, the phone's clock before the phone, and the
    // transfer manager before the browser.
    TemporaryXdg xdg;
    InstalledManualClock clock;
    std::shared_ptr<Defaults> defaults =
        std::make_shared<Defaults>(Defaults::standardFile(), [](const QString &) {});
    Defaults::Scope installedDefaults{defaults};
    EventLog::Scope log;
    std::shared_ptr<mtpkit::sim::FakeClock> phoneClock = std::make_shared<mtpkit::sim::FakeClock>();
    mtpkit::sim::SimulatedPhone phone;
    std::unique_ptr<ConnectedDevice> device;
    TransferManager transfers;
    std::unique_ptr<BrowserModel> browser;
};

} // namespace corvane::test
