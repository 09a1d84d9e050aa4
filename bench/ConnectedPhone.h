#pragma once

// A phone as the application holds one once it is connected: the in-process simulated
// phone with an internal storage, its connected device, and a transfer manager whose host
// finds that device; on Qt's event loop, with settings in a temporary folder.

#include <QCoreApplication>
#include <QTemporaryDir>

#include "app/phones/ConnectedDevice.h"
#include "app/platform/Defaults.h"
#include "app/transfers/TransferManager.h"
#include "bench/BenchSupport.h"
#include "testsupport/transfers/TestTransferHost.h"

#include <functional>
#include <memory>
#include <stdexcept>

namespace bench {

// Runs the main thread's events until `done`.
inline void runUntil(const std::function<bool()> &done) {
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

class ConnectedPhone {
public:
    // `fill` puts the objects on the phone before it is opened.
    explicit ConnectedPhone(const std::function<void(mtpkit::sim::SimulatedPhone &)> &fill) {
        qputenv("XDG_CONFIG_HOME", home.path().toUtf8());
        phone.addStorage(mtpkit::sim::PhoneStorage::internal());
        fill(phone);
        device = std::make_unique<corvane::ConnectedDevice>(
            mtpkit::MTPInterfaceDescriptor{.registryID = 7, .productName = "Pixel 7", .vendorName = "Google"},
            std::make_shared<mtpkit::MTPDevice>(7, phone.transportFactory(), mtpkit::MTPDevice::OwnerLookup{},
                                                clock));
        connect();
        host.phones = [this](std::uint64_t id) { return id == device->id() ? device.get() : nullptr; };
        transfers.setHost(&host);
    }

    ~ConnectedPhone() { device->disconnect(); }

    ConnectedPhone(const ConnectedPhone &) = delete;
    ConnectedPhone &operator=(const ConnectedPhone &) = delete;

    QTemporaryDir home;
    corvane::Defaults::Scope settings{
        std::make_shared<corvane::Defaults>(corvane::Defaults::standardFile(), [](const QString &) {})};
    std::shared_ptr<mtpkit::sim::FakeClock> clock = std::make_shared<mtpkit::sim::FakeClock>();
    mtpkit::sim::SimulatedPhone phone{mtpkit::sim::PhoneIdentity{}, clock};
    std::unique_ptr<corvane::ConnectedDevice> device;
    corvane::test::TestTransferHost host;
    corvane::TransferManager transfers;

private:
    void connect() {
        bool connected = false;
        [](corvane::ConnectedDevice &device, bool &connected) -> QCoro::Task<> {
            co_await device.connect();
            connected = true;
        }(*device, connected);
        runUntil([&] { return connected; });
        if (device->storages().empty())
            throw std::runtime_error("the phone has no storage");
    }
};

} // namespace bench
