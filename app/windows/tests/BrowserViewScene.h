/*
 * Connects a simulated phone and makes a browser over its storage for tests of views and their
 * menus. SetUp stops short of listing the folder, so a test can prepare its view first and call
 * load when it wants the items. Phone answers and Qt events both have to run before a result can
 * be checked, which is what settle is for. TearDown closes open menus before the browser and the
 * device go.
 */
#pragma once

#include <QApplication>
#include <QMenu>

#include "app/browser/BrowserModel.h"
#include "app/phones/ConnectedDevice.h"
#include "app/platform/Defaults.h"
#include "app/platform/DeviceCall.h"
#include "app/platform/EventLog.h"
#include "app/transfers/TransferManager.h"
#include "app/windows/AlertDialog.h"
#include "testsupport/app/InstalledManualClock.h"
#include "testsupport/app/TemporaryXdg.h"
#include "testsupport/phone/FakeClock.h"
#include "testsupport/phone/SimulatedPhone.h"

#include "MTPKit/MTPRootHandle.h"

#include <gtest/gtest.h>

#include <memory>

namespace corvane::test {

constexpr std::uint32_t internal = mtpkit::sim::PhoneStorage::internalID;
using mtpkit::MTPRootHandle;

// A browser of the internal storage of one simulated phone, with the settings, event log
// and clock of a test; the test puts its objects on the phone before SetUp.
class BrowserViewScene : public ::testing::Test {
protected:
    // Done in the constructor so that the storage exists when a test adds its objects ahead of
    // SetUp.
    BrowserViewScene() { phone.addStorage(mtpkit::sim::PhoneStorage::internal()); }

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
        // The pointer is passed as a parameter because the coroutine's frame keeps it, whereas a
        // capture would go with the lambda.
        [](ConnectedDevice *phone) -> QCoro::Task<> { co_await phone->connect(); }(device.get());
        settle();
        // Nothing awaits the connection, so a failed one shows up here, before front is called on
        // an empty list.
        ASSERT_EQ(device->storages().size(), 1u);
        browser = std::make_unique<BrowserModel>(*device, device->storages().front(), transfers);
    }

    void TearDown() override {
        closePopups();
        settle();
        browser.reset();
        device->disconnect();
        device.reset();
        settle();
        EXPECT_EQ(deviceCallsInFlight(), 0);
    }

    // Runs the main thread's work, phone answers included, until nothing is left.
    static void settle() {
        // Handling Qt events can start more phone work, so the clock is settled once more after
        // them.
        ManualClock::settle();
        QApplication::processEvents();
        ManualClock::settle();
    }

    void load() {
        browser->reload();
        settle();
    }

    // The menu on show, if any.
    static QMenu *popup() { return qobject_cast<QMenu *>(QApplication::activePopupWidget()); }
    // Separators appear as "-", so a test can compare order and grouping at once: Open, a
    // separator and Delete give "Open", "-", "Delete".
    static QStringList titlesOf(const QMenu &menu) {
        QStringList titles;
        for (const QAction *action : menu.actions())
            titles << (action->isSeparator() ? QStringLiteral("-") : action->text());
        return titles;
    }
    // Closing a submenu can leave its parent menu as the active popup, so this repeats until none
    // is left.
    static void closePopups() {
        while (QWidget *open = QApplication::activePopupWidget())
            open->close();
    }

    // The path has to name an object already on the phone, since the result is dereferenced
    // unchecked.
    std::uint32_t handleOf(std::string_view path) const { return *phone.find(internal, path); }

    TemporaryXdg xdg;
    InstalledManualClock clock;
    std::shared_ptr<Defaults> defaults =
        std::make_shared<Defaults>(Defaults::standardFile(), [](const QString &) {});
    Defaults::Scope installedDefaults{defaults};
    EventLog::Scope log;
    std::shared_ptr<mtpkit::sim::FakeClock> phoneClock = std::make_shared<mtpkit::sim::FakeClock>();
    // Shares its clock with the device made in SetUp, so both sides see the same time; the clock
    // has to be declared first.
    mtpkit::sim::SimulatedPhone phone{{}, phoneClock};
    std::unique_ptr<ConnectedDevice> device;
    TransferManager transfers;
    // Declared last so that it is destroyed before the device and transfer manager it was built
    // on.
    std::unique_ptr<BrowserModel> browser;
};

} // namespace corvane::test
