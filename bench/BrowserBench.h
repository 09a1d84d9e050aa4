#pragma once

// Shared by the browser's benchmark programs: a browser of the internal storage of the
// in-process simulated phone, on Qt's event loop, with settings in a temporary folder.

#include <QCoreApplication>
#include <QTemporaryDir>

#include "app/browser/BrowserModel.h"
#include "app/phones/ConnectedDevice.h"
#include "app/platform/Defaults.h"
#include "app/transfers/TransferManager.h"
#include "bench/BenchSupport.h"

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace bench {

// Runs the main thread's events until `done`.
inline void runUntil(const std::function<bool()> &done) {
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

class BrowserBench {
public:
    // `fill` puts the objects on the phone before it is opened.
    explicit BrowserBench(const std::function<void(mtpkit::sim::SimulatedPhone &)> &fill) {
        qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
        phone.addStorage(mtpkit::sim::PhoneStorage::internal());
        fill(phone);
        device = std::make_unique<corvane::ConnectedDevice>(
            mtpkit::MTPInterfaceDescriptor{.registryID = 7, .productName = "Pixel 7", .vendorName = "Google"},
            std::make_shared<mtpkit::MTPDevice>(7, phone.transportFactory(), mtpkit::MTPDevice::OwnerLookup{},
                                                clock));
        bool connected = false;
        [](corvane::ConnectedDevice &device, bool &connected) -> QCoro::Task<> {
            co_await device.connect();
            connected = true;
        }(*device, connected);
        runUntil([&] { return connected; });
        if (device->storages().empty())
            throw std::runtime_error("the phone has no storage");
        browser = std::make_unique<corvane::BrowserModel>(*device, device->storages().front(), transfers);
    }

    ~BrowserBench() {
        browser.reset();
        device->disconnect();
    }

    // Lists the shown folder and waits for the listing.
    void load() {
        browser->reload();
        runUntil([&] { return !browser->isLoading(); });
        if (browser->errorMessage())
            throw std::runtime_error(browser->errorMessage()->toStdString());
    }

    QTemporaryDir home;
    corvane::Defaults::Scope settings{
        std::make_shared<corvane::Defaults>(corvane::Defaults::standardFile(), [](const QString &) {})};
    std::shared_ptr<mtpkit::sim::FakeClock> clock = std::make_shared<mtpkit::sim::FakeClock>();
    mtpkit::sim::SimulatedPhone phone{mtpkit::sim::PhoneIdentity{}, clock};
    std::unique_ptr<corvane::ConnectedDevice> device;
    corvane::TransferManager transfers;
    std::unique_ptr<corvane::BrowserModel> browser;
};

} // namespace bench
