#pragma once

#include "app/autocopy/AppModelLink.h"
#include "app/autocopy/CopyReports.h"
#include "app/phones/ConnectedDevice.h"
#include "app/platform/Convert.h"
#include "app/platform/DeviceCall.h"
#include "app/transfers/TransferItem.h"
#include "app/transfers/TransferManager.h"
#include "testsupport/app/AppSandbox.h"
#include "testsupport/app/RecordingNoticePresenter.h"
#include "testsupport/phone/AppPhoneTree.h"
#include "testsupport/phone/SimulatedPhone.h"
#include "testsupport/transfers/TestTransferHost.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

namespace corvane::test {

// The application as the app backup and Restore Apps meet it: simulated phones plugged
// in over the loopback transport, the real transfer manager copying to and from them, the
// copy runs, and this scene standing where the running application model is. Phones are
// told apart by their serial numbers, which are their history keys.
// The notices are installed first, so the copy runs' reports find them to the end.
struct RecordedNotices {
    std::shared_ptr<RecordingNoticePresenter> notices = std::make_shared<RecordingNoticePresenter>();
    Notice::PresenterScope installedNotices{notices};
};

class AppBackupScene : protected RecordedNotices, protected AppSandbox, public AppModelLink {
public:
    AppBackupScene() {
        transfers_.setHost(&transferHost);
        transferHost.phones = [this](std::uint64_t id) { return device(id); };
        transferHost.onItemFinished = [this](const TransferManager::Item &item) {
            reports.itemFinished(item);
        };
        reports.model = this;
        AppModelLink::setModel(this);
    }
    ~AppBackupScene() {
        closeNotices();
        AppModelLink::setModel(nullptr);
        for (auto &[id, phone] : phones)
            phone.device->disconnect();
        ManualClock::settle();
    }

    // The copy runs' reports wait for their notices, one after the other.
    void closeNotices() {
        for (int round = 0; round < 50 && !notices->openTitles().isEmpty(); ++round) {
            for (const QString &title : notices->openTitles())
                notices->answer(title, -1);
            clock->advance(std::chrono::seconds(1));
            ManualClock::settle();
        }
    }

    ConnectedDevice *device(std::uint64_t id) const override {
        const auto found = phones.find(id);
        return found == phones.end() ? nullptr : found->second.device.get();
    }
    TransferManager &transfers() const override { return const_cast<TransferManager &>(transfers_); }
    CopyReports &copyReports() const override { return const_cast<CopyReports &>(reports); }
    void folderCopied(const CopyPlan &, const QString &) override {}
    void refreshBrowsers(const ConnectedDevice &) override { ++browsersRefreshed; }

    // A phone with an internal storage in memory, plugged in and ready; `linkClock` times
    // how long its link waits.
    ConnectedDevice &plugIn(const std::string &serial, const std::string &model = "Pixel 7",
                            std::shared_ptr<mtpkit::Clock> linkClock = mtpkit::Clock::system()) {
        const std::uint64_t id = nextID++;
        mtpkit::sim::PhoneIdentity identity;
        identity.serial = serial;
        identity.model = model;
        auto simulated = std::make_unique<mtpkit::sim::SimulatedPhone>(identity);
        simulated->addStorage(mtpkit::sim::PhoneStorage::internal());
        auto device = std::make_unique<ConnectedDevice>(
            mtpkit::MTPInterfaceDescriptor{
                .registryID = id, .productName = model, .vendorName = "Google", .serial = serial},
            std::make_shared<mtpkit::MTPDevice>(id, simulated->transportFactory(),
                                                mtpkit::MTPDevice::OwnerLookup(), std::move(linkClock)));
        ConnectedDevice &ready = *device;
        phones[id] = {std::move(simulated), std::move(device)};
        ready.connect();
        ManualClock::settle();
        return ready;
    }
    mtpkit::sim::SimulatedPhone &simulated(const ConnectedDevice &device) {
        return *phones.at(device.id()).simulated;
    }
    mtpkit::sim::AppPhoneTree tree(const ConnectedDevice &device) {
        return mtpkit::sim::AppPhoneTree(simulated(device));
    }
    // The shown name of the phone's storage, the first part of its phone paths.
    static QString storageName(const ConnectedDevice &device) {
        return Convert::toQString(device.storages().front().displayName());
    }

    // The phone goes as the application sees a detach: its transfers and scans stop first.
    void unplug(const ConnectedDevice &device) {
        const std::uint64_t id = device.id();
        transfers_.deviceDisconnected(id, "Phone disconnected");
        phones.at(id).device->disconnect();
        ManualClock::settle();
        phones.erase(id);
    }

    // Runs the main thread until no transfer is queued or running.
    void finishTransfers() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (
            std::ranges::any_of(transfers_.items(),
                                [](const TransferManager::Item &item) { return item->state().isActive(); }) &&
            std::chrono::steady_clock::now() < deadline) {
            ManualClock::settle();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        ManualClock::settle();
    }

    // The bytes of a phone file at a path below the storage's top level; "(none)" when absent.
    std::string phoneText(const ConnectedDevice &device, std::string_view path) {
        mtpkit::sim::SimulatedPhone &phone = simulated(device);
        const std::optional<std::uint32_t> handle = phone.find(mtpkit::sim::PhoneStorage::internalID, path);
        if (!handle)
            return "(none)";
        const std::vector<std::uint8_t> bytes = phone.bytes(*handle);
        return std::string(bytes.begin(), bytes.end());
    }
    static std::string text(const std::filesystem::path &file) {
        std::ifstream in(file, std::ios::binary);
        if (!in)
            return "(none)";
        std::ostringstream read;
        read << in.rdbuf();
        return read.str();
    }
    static void write(const std::filesystem::path &file, std::string_view text) {
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
    }

    std::filesystem::path home() const { return xdg.home(); }

    // How often a tool asked for the phones' browsers to list their folders again.
    int browsersRefreshed = 0;

    struct Phone {
        std::unique_ptr<mtpkit::sim::SimulatedPhone> simulated;
        std::unique_ptr<ConnectedDevice> device;
    };

    std::uint64_t nextID = 21;
    corvane::test::TestTransferHost transferHost;
    TransferManager transfers_;
    CopyReports reports;
    std::map<std::uint64_t, Phone> phones;
};

} // namespace corvane::test
