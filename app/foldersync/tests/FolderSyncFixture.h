/*
 * Puts a simulated phone, a sandboxed home and a folder sync store together so that a test can
 * plan pairs without a device. A test arranges files on both sides, calls `planned` or
 * `sync->copyNow`, and then decides through `attempt` when a queued copy ends. Work runs on
 * coroutines and the manual clock, so results are there to read once `ManualClock::settle` has
 * run. The fixture is itself the model that `reports` and `copyNow` call back, and these callbacks
 * lead to the same `transfers_`, `reports` and `sync` that the test inspects.
 */
#pragma once

#include "app/autocopy/AppModelLink.h"
#include "app/autocopy/CopyReports.h"
#include "app/foldersync/FolderSync.h"
#include "app/foldersync/SyncRecord.h"
#include "app/foldersync/SyncRecordFiles.h"
#include "app/phones/ConnectedDevice.h"
#include "app/platform/DeviceCall.h"
#include "app/transfers/TransferItem.h"
#include "app/transfers/TransferManager.h"
#include "testsupport/app/AppSandbox.h"
#include "testsupport/app/QtPrinting.h"
#include "testsupport/phone/FakeClock.h"
#include "testsupport/phone/SimulatedPhone.h"
#include "testsupport/transfers/StandInAttempt.h"
#include "testsupport/transfers/TestTransferHost.h"

#include "MTPKit/codec/MTPRootHandle.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace corvane::test {

// The folder pairs of one simulated phone (its internal storage shown as "Internal shared
// storage"), planned into a home of the test's own, with the real transfer manager whose
// copies wait at a gate, and a link that stands where the application model is.
class FolderSyncFixture : public ::testing::Test, public AppSandbox, public AppModelLink {
public:
    static constexpr std::uint32_t internal = mtpkit::sim::PhoneStorage::internalID;
    static constexpr std::uint32_t root = mtpkit::MTPRootHandle;
    static inline const QString storage = QStringLiteral("Internal shared storage");

    FolderSyncFixture() {
        simulated.addStorage(mtpkit::sim::PhoneStorage::internal());
        transfers_.setAttempt(attempt);
        attempt->holdAtGate();
        transfers_.setHost(&transferHost);
        // Looks the phone up at each call instead of keeping a pointer, so that after `TearDown`
        // has reset `phone` the host gets null and not a dangling device.
        transferHost.phones = [this](std::uint64_t id) { return device(id); };
        reports.model = this;
        std::filesystem::create_directories(mac);
    }

    void SetUp() override {
        // The phone is passed as a parameter and not captured: a coroutine keeps its parameters in
        // its frame, while the captures would die with the temporary lambda.
        [](ConnectedDevice *phone) -> QCoro::Task<> { co_await phone->connect(); }(phone.get());
        ManualClock::settle();
        ASSERT_EQ(phone->state().kind, ConnectedDevice::State::Kind::ready);
    }
    void TearDown() override {
        // Copies still held at the gate are ended first, while the phone they belong to exists;
        // after that the phone is disconnected and released, and the last settle lets what remains
        // run out before the count of calls is checked.
        attempt->finishAll(&ManualClock::settle);
        if (phone)
            phone->disconnect();
        phone.reset();
        ManualClock::settle();
        EXPECT_EQ(deviceCallsInFlight(), 0);
    }

    ConnectedDevice *device(std::uint64_t id) const override {
        return phone && id == phone->id() ? phone.get() : nullptr;
    }
    // The interface is const but callers change what they get. The cast is valid because the
    // fixture object itself is not const.
    TransferManager &transfers() const override { return const_cast<TransferManager &>(transfers_); }
    CopyReports &copyReports() const override {
        ++handedOver;
        return const_cast<CopyReports &>(reports);
    }
    void refreshBrowsers(const ConnectedDevice &) override {}
    void folderCopied(const CopyPlan &plan, const QString &key) override { sync->copied(plan, key); }

    // Each call makes a new id, so two pairs of the same folders still have separate records, and
    // a new pair starts with an empty one.
    SyncFolder pair(SyncFolder::Direction direction,
                    const QString &phoneFolder = "Internal shared storage/DCIM") {
        return {QUuid::createUuid(), phoneFolder, QString::fromStdString(mac.string()),
                direction,           false,       std::nullopt};
    }

    // Starts planning the pair; `into` gets the plan once the planning ends.
    void startPlanning(const SyncFolder &folder, std::optional<std::optional<CopyPlan>> &into) {
        // `folder` is taken by value because the coroutine can outlive this call. `into` is a
        // reference and must outlive the planning. Its outer optional says whether the planning
        // ended, its inner one whether it gave a plan.
        [](FolderSync &store, SyncFolder folder, ConnectedDevice &device, TransferManager &transfers,
           std::optional<std::optional<CopyPlan>> &into) -> QCoro::Task<> {
            into = co_await store.plan(std::move(folder), device, transfers);
        }(*sync, folder, *phone, transfers_, into);
    }
    // Plans the pair to its end.
    std::optional<CopyPlan> planned(const SyncFolder &folder) {
        std::optional<std::optional<CopyPlan>> result;
        startPlanning(folder, result);
        ManualClock::settle();
        EXPECT_TRUE(result.has_value()) << "the planning did not end";
        return result.value_or(std::nullopt);
    }
    // Queues every copy of the plan, as a copy run does.
    std::vector<std::shared_ptr<TransferItem>> enqueue(const CopyPlan &plan) {
        std::vector<std::shared_ptr<TransferItem>> items;
        // Queued in the plan's order, so `items[i]` belongs to `plan.copies[i]`.
        for (const PlannedCopy &copy : plan.copies)
            items.push_back(copy.enqueue(transfers_));
        return items;
    }
    static QStringList pathsOf(const CopyPlan &plan) {
        QStringList paths;
        for (const PlannedCopy &copy : plan.copies)
            paths << copy.phonePath;
        return paths;
    }

    static void write(const std::filesystem::path &file, std::string_view text) {
        std::filesystem::create_directories(file.parent_path());
        // An existing file is emptied first, and the temporary stream closes at the end of the
        // statement, so the bytes are on disk for the planning that follows.
        std::ofstream(file, std::ios::binary) << text;
    }
    std::uint32_t phoneFolder(const std::string &name, std::uint32_t parent = root) {
        return simulated.addFolder(internal, parent, name);
    }
    // Returns the DCIM that is already there, so a test can call this repeatedly without making a
    // second folder of the same name.
    std::uint32_t dcim() {
        if (const std::optional<std::uint32_t> found = simulated.find(internal, "DCIM"))
            return *found;
        return phoneFolder("DCIM");
    }

    // Declared before `simulated` and `phone`, whose initialisers use it: members are built in the
    // order of declaration.
    std::shared_ptr<mtpkit::sim::FakeClock> phoneClock = std::make_shared<mtpkit::sim::FakeClock>();
    mtpkit::sim::SimulatedPhone simulated{{}, phoneClock};
    std::unique_ptr<ConnectedDevice> phone = std::make_unique<ConnectedDevice>(
        mtpkit::MTPInterfaceDescriptor{.registryID = 7, .productName = "Pixel_7", .vendorName = "Google"},
        std::make_shared<mtpkit::MTPDevice>(7, simulated.transportFactory(), mtpkit::MTPDevice::OwnerLookup{},
                                            phoneClock));
    std::shared_ptr<StandInAttempt> attempt = std::make_shared<StandInAttempt>();
    corvane::test::TestTransferHost transferHost;
    TransferManager transfers_;
    CopyReports reports;
    std::unique_ptr<FolderSync> sync = std::make_unique<FolderSync>();
    std::filesystem::path mac = xdg.home() / "Mac";
    // Counts the requests for `copyReports`; mutable because that method is const.
    mutable int handedOver = 0;
};

} // namespace corvane::test
