/*
 * Gives app model tests a model whose phones, clock and copies the test controls. A test makes a
 * phone, plugs it in and queues copies; the helpers that change something settle the clock before
 * they return, so the work they set off gets its chance to run. Teardown then releases whatever is
 * still held and checks that no device call is left in flight.
 */
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QMetaObject>

#include "app/appmodel/AppModel.h"
#include "app/browser/BrowserModel.h"
#include "app/platform/DeviceCall.h"
#include "app/platform/Notice.h"
#include "app/transfers/TransferHistory.h"
#include "testsupport/app/AppSandbox.h"
#include "testsupport/app/QtPrinting.h"
#include "testsupport/app/RecordingNoticePresenter.h"
#include "testsupport/phone/FakeClock.h"
#include "testsupport/phone/SimulatedPhone.h"
#include "testsupport/phones/TestPhoneDiscovery.h"
#include "testsupport/transfers/StandInAttempt.h"

#include "MTPKit/codec/MTPOp.h"
#include "MTPKit/codec/MTPResponseCode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace corvane::test {

using Phone = std::shared_ptr<mtpkit::sim::SimulatedPhone>;
using Kind = ConnectedDevice::State::Kind;

// The app model with simulated phones plugged in and out through a test discovery, over
// the loopback transport, with the test's clock, settings, event log, notices and
// transfer history, and the real transfer manager whose copies wait at a gate.
class AppModelTest : public ::testing::Test, protected AppSandbox {
protected:
    // The model takes over the discovery, so the raw pointer kept here is good only while the
    // model lives. The gate is set before any copy is queued, so none can run past it early.
    AppModelTest() {
        auto made = std::make_unique<TestPhoneDiscovery>(phoneClock);
        discovery = made.get();
        model = std::make_unique<AppModel>(std::move(made));
        model->transfers().setAttempt(attempt);
        attempt->holdAtGate();
    }

    // Whatever may still be waiting is released first: held phones, copies at the gate, open
    // notices. Only then is the model destroyed, and the last settle lets remaining device calls
    // end before they are counted.
    void TearDown() override {
        for (const Phone &each : phones)
            each->faults().stopHolding();
        attempt->finishAll(&ManualClock::settle);
        notices->closeAllOpen(&ManualClock::settle);
        model.reset();
        ManualClock::settle();
        EXPECT_EQ(deviceCallsInFlight(), 0);
    }

    // A phone with an internal storage, described on USB by these names; its history key
    // is its serial number.
    Phone makePhone(std::string serial, std::string product = "Pixel_7", std::string vendor = "Google") {
        mtpkit::sim::PhoneIdentity identity;
        identity.serial = std::move(serial);
        identity.model = std::move(product);
        identity.manufacturer = std::move(vendor);
        auto made = std::make_shared<mtpkit::sim::SimulatedPhone>(std::move(identity), phoneClock);
        made->addStorage(mtpkit::sim::PhoneStorage::internal());
        // Kept so that TearDown can release the phone's faults even if the test has let go of it.
        phones.push_back(made);
        return made;
    }

    // Plugs the phone in and lets it connect.
    ConnectedDevice &plugIn(const Phone &phone) {
        const std::uint64_t id = discovery->plugIn(phone);
        ManualClock::settle();
        ConnectedDevice *device = model->device(id);
        EXPECT_NE(device, nullptr);
        return *device;
    }
    void unplug(const Phone &phone) {
        discovery->unplug(*phone);
        ManualClock::settle();
    }

    void start() {
        model->start();
        ManualClock::settle();
    }

    // What the application does as it quits.
    static void quitApplication() {
        // The signal is invoked by name because Qt keeps its emission private. The direct
        // connection delivers it before this returns, without ending the event loop.
        QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection);
    }

    // A download of the phone's, queued in the transfer manager.
    std::shared_ptr<TransferItem> queueDownload(const ConnectedDevice &device, const QString &name) {
        auto item =
            std::make_shared<TransferItem>(TransferItem::Direction::download, device.id(), name, 1000);
        // awayWithCopies matches copies to a phone by this key, so it can still find them once the
        // phone is unplugged and its device ID is gone.
        item->setDeviceKey(device.historyKey());
        item->setPhonePath("Internal shared storage/DCIM/" + name);
        item->setDestinationFolder(xdg.home());
        model->transfers().add(item);
        ManualClock::settle();
        return item;
    }

    static StorageRef internalOf(const ConnectedDevice &device) {
        return {device.id(), mtpkit::sim::PhoneStorage::internalID};
    }
    std::optional<StorageRef> mainSelection() { return model->state(WindowRole::mainWindow()).selection(); }
    // Asking creates the window's state if there is none, so a phone without its own window simply
    // gives no value.
    std::optional<StorageRef> windowSelection(const ConnectedDevice &device) {
        return model->state(WindowRole::phone(device.historyKey())).selection();
    }

    // The window is shown, then hidden again.
    void showThenHideWindows() {
        model->setHasVisibleWindow(true);
        // Settling here lets the model react to the visible window before it is hidden again.
        ManualClock::settle();
        model->setHasVisibleWindow(false);
        ManualClock::settle();
    }

    // Counts what reached the phone, so a test can tell a request that was never sent from one
    // that was repeated.
    static int commandsOf(const Phone &phone, std::uint16_t operation) {
        const std::vector<mtpkit::sim::ReceivedCommand> received = phone->commands();
        return static_cast<int>(
            std::ranges::count(received, operation, &mtpkit::sim::ReceivedCommand::operation));
    }

    static int linesStartingWith(const QString &start) {
        const QStringList lines = logLines();
        return static_cast<int>(
            std::ranges::count_if(lines, [&](const QString &line) { return line.startsWith(start); }));
    }

    // Members are built in this order and destroyed in reverse. Each scope follows the object it
    // installs, and the model comes last, so it never outlives the clock, history and notices set
    // up for it.
    std::shared_ptr<RecordingNoticePresenter> notices = std::make_shared<RecordingNoticePresenter>();
    Notice::PresenterScope installedNotices{notices};
    std::shared_ptr<TransferHistory> history = std::make_shared<TransferHistory>();
    TransferHistory::Scope installedHistory{history};
    std::shared_ptr<mtpkit::sim::FakeClock> phoneClock = std::make_shared<mtpkit::sim::FakeClock>();
    std::vector<Phone> phones;
    std::shared_ptr<StandInAttempt> attempt = std::make_shared<StandInAttempt>();
    TestPhoneDiscovery *discovery = nullptr;
    std::unique_ptr<AppModel> model;
};

} // namespace corvane::test
