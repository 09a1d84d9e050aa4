#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>

#include "app/browser/BrowserModel.h"
#include "app/browser/FileOpener.h"
#include "app/browser/tests/Objects.h"
#include "app/phones/ConnectedDevice.h"
#include "app/platform/DeviceCall.h"
#include "app/platform/Notice.h"
#include "app/transfers/TransferManager.h"
#include "testsupport/app/AppSandbox.h"
#include "testsupport/app/Finish.h"
#include "testsupport/app/QtPrinting.h"
#include "testsupport/app/RecordingNoticePresenter.h"
#include "testsupport/phone/FakeClock.h"
#include "testsupport/phone/SimulatedPhone.h"
#include "testsupport/transfers/StandInAttempt.h"
#include "testsupport/transfers/TestTransferHost.h"

#include "MTPKit/codec/MTPOp.h"
#include "MTPKit/codec/MTPRootHandle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace corvane::test {

constexpr std::uint32_t internal = mtpkit::sim::PhoneStorage::internalID;
using mtpkit::MTPRootHandle;

// A phone that lists folders only by their handles, one object at a time.
inline mtpkit::sim::PhoneIdentity withoutPropertyLists() {
    mtpkit::sim::PhoneIdentity identity;
    identity.remove(mtpkit::MTPOp::getObjectPropList);
    return identity;
}

// Records the files it is asked to open instead of opening them.
class RecordingFileOpener final : public FileOpener {
public:
    void open(const std::filesystem::path &file) override { opened.push_back(file); }
    std::vector<std::filesystem::path> opened;
};

// A browser of the internal storage of one simulated phone, reached over the loopback
// transport, with the settings, event log, notices and clock of a test and the real
// transfer manager.
class BrowserTest : public ::testing::Test, protected AppSandbox {
protected:
    explicit BrowserTest(mtpkit::sim::PhoneIdentity identity = {}) : phone(std::move(identity), phoneClock) {
        phone.addStorage(mtpkit::sim::PhoneStorage::internal());
    }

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
        finish(device->connect());
        ASSERT_EQ(device->storages().size(), 1u);
        transfers.setAttempt(attempt);
        transfers.setHost(&transferHost);
        transferHost.phones = [this](std::uint64_t id) {
            return id == device->id() ? device.get() : nullptr;
        };
        browser = std::make_unique<BrowserModel>(*device, device->storages().front(), transfers);
    }

    void TearDown() override {
        phone.faults().stopHolding();
        // Attempts still waiting would keep their runs alive past the test.
        attempt->finishAll(&ManualClock::settle);
        ManualClock::settle();
        browser.reset();
        device->disconnect();
        device.reset();
        ManualClock::settle();
        EXPECT_EQ(deviceCallsInFlight(), 0);
    }

    // Runs the main thread's work until `done`, while a phone answer is held (settling
    // would wait for that answer). Fails the test after 10 s.
    template <class Done> void runUntil(Done done) {
        QDeadlineTimer deadline(10'000);
        while (!done() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        ASSERT_TRUE(done());
    }

    // Lists the shown folder and waits for the answer.
    void load() {
        browser->reload();
        ManualClock::settle();
    }

    // The object with this handle among the search results while they are shown, else in
    // the listing.
    mtpkit::MTPObject listed(std::uint32_t handle) const {
        const std::vector<mtpkit::MTPObject> shown = browser->searchResults().value_or(browser->items());
        const auto found = std::ranges::find(shown, handle, &mtpkit::MTPObject::handle);
        EXPECT_NE(found, shown.end()) << "handle " << handle << " is not shown";
        return found == shown.end() ? mtpkit::MTPObject{} : *found;
    }

    BrowserModel::Location at(std::uint32_t handle) const {
        return {handle, QString::fromStdString(phone.object(handle)->name)};
    }

    // Handles listed in the folder, as the phone has them.
    std::vector<std::uint32_t> onPhone(std::uint32_t folder) const {
        return phone.children(internal, folder);
    }

    int commandsOf(std::uint16_t operation) const {
        const std::vector<mtpkit::sim::ReceivedCommand> received = phone.commands();
        return static_cast<int>(
            std::ranges::count_if(received, [&](const mtpkit::sim::ReceivedCommand &command) {
                return command.operation == operation;
            }));
    }

    // How often the phone was asked to list a folder (MTPRootHandle: the root).
    int listingsOf(std::uint32_t folder) const {
        const std::uint32_t query = folder == MTPRootHandle ? 0 : folder;
        const std::vector<mtpkit::sim::ReceivedCommand> received = phone.commands();
        return static_cast<int>(
            std::ranges::count_if(received, [&](const mtpkit::sim::ReceivedCommand &command) {
                return command.operation == mtpkit::MTPOp::getObjectPropList &&
                       command.parameters.size() > 2 && command.parameters[0] == query &&
                       command.parameters[2] == fileNameProperty;
            }));
    }

    std::shared_ptr<RecordingNoticePresenter> notices = std::make_shared<RecordingNoticePresenter>();
    Notice::PresenterScope installedNotices{notices};
    std::shared_ptr<RecordingFileOpener> opener = std::make_shared<RecordingFileOpener>();
    FileOpener::Scope installedOpener{opener};
    std::shared_ptr<mtpkit::sim::FakeClock> phoneClock = std::make_shared<mtpkit::sim::FakeClock>();
    mtpkit::sim::SimulatedPhone phone;
    std::unique_ptr<ConnectedDevice> device;
    std::shared_ptr<StandInAttempt> attempt = std::make_shared<StandInAttempt>();
    corvane::test::TestTransferHost transferHost;
    TransferManager transfers;
    std::unique_ptr<BrowserModel> browser;

private:
    static constexpr std::uint32_t fileNameProperty = 0xDC07;
};

} // namespace corvane::test
