#pragma once

#include "StateName.h"

#include "app/phones/ConnectedDevice.h"
#include "app/phones/Prefs.h"
#include "app/platform/Convert.h"
#include "app/transfers/TransferItem.h"
#include "app/transfers/TransferManager.h"
#include "testsupport/app/AppSandbox.h"
#include "testsupport/app/QtPrinting.h"
#include "testsupport/phone/FakeClock.h"
#include "testsupport/phone/GeneratedContent.h"
#include "testsupport/phone/SimulatedPhone.h"
#include "testsupport/phones/TestPhoneDiscovery.h"
#include "testsupport/transfers/TestTransferHost.h"

#include "MTPKit/codec/MTPObjectProperty.h"
#include "MTPKit/codec/MTPOp.h"
#include "MTPKit/device/MTPDevice.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace corvane::test {

namespace fs = std::filesystem;
using Item = TransferManager::Item;
using State = TransferItem::State;

// A transfer manager that copies for real, between a folder of this computer and a
// simulated phone plugged in through the test discovery. The discovery is wired to the
// manager as the app model wires it: a detach is a disconnect, a phone that becomes ready
// resumes its cut-off items while "resumeTransfers" is on.
class CopyTest : public ::testing::Test, protected AppSandbox {
protected:
    void SetUp() override {
        phone->addStorage(mtpkit::sim::PhoneStorage::internal());
        discovery.onAttach = [this](const mtpkit::MTPInterfaceDescriptor &descriptor,
                                    const DeviceDiscovery::DeviceFactory &make) {
            auto device = std::make_unique<ConnectedDevice>(descriptor, make());
            ConnectedDevice *ready = device.get();
            device->onReady = [this, ready] {
                if (Prefs::resumesTransfers())
                    manager->resumeInterrupted(*ready);
            };
            attached[descriptor.registryID] = std::move(device);
            ready->connect();
        };
        discovery.onDetach = [this](std::uint64_t id) {
            manager->deviceDisconnected(id, "Phone disconnected");
            if (const auto found = attached.find(id); found != attached.end()) {
                found->second->disconnect();
                attached.erase(found);
            }
        };
        manager->setHost(&transferHost);
        transferHost.phones = [this](std::uint64_t id) -> ConnectedDevice * {
            const auto found = attached.find(id);
            return found == attached.end() ? nullptr : found->second.get();
        };
        transferHost.readyPhones = [this](const QString &key) -> ConnectedDevice * {
            for (const auto &[id, device] : attached)
                if (device->historyKey() == key && device->state() == ConnectedDevice::State::ready())
                    return device.get();
            return nullptr;
        };
        transferHost.onItemFinished = [this](const Item &item) { finished.push_back(item); };
        discovery.plugIn(phone);
        discovery.start();
        ManualClock::settle();
    }

    void TearDown() override {
        for (const auto &[id, device] : attached)
            device->disconnect();
        ManualClock::settle();
    }

    ConnectedDevice &device() { return *attached.begin()->second; }
    std::uint64_t deviceID() { return attached.begin()->first; }
    QString storageName() { return Convert::toQString(device().storages().front().displayName()); }

    static constexpr std::uint32_t storage = mtpkit::sim::PhoneStorage::internalID;

    std::uint32_t addFile(const std::string &name, std::shared_ptr<mtpkit::sim::ObjectContent> content,
                          std::uint32_t parent = mtpkit::MTPRootHandle) {
        return phone->addFile(storage, parent, name, std::move(content));
    }
    std::uint32_t addFile(const std::string &name, std::string_view text,
                          std::uint32_t parent = mtpkit::MTPRootHandle) {
        return phone->addFile(storage, parent, name, text);
    }
    // The bytes of the phone's file at `name`, "(none)" when there is none.
    std::string phoneText(std::string_view name) {
        const std::optional<std::uint32_t> handle = phone->find(storage, name);
        if (!handle)
            return "(none)";
        const std::vector<std::uint8_t> bytes = phone->bytes(*handle);
        return std::string(bytes.begin(), bytes.end());
    }
    mtpkit::MTPObject objectOf(std::uint32_t handle) {
        std::optional<mtpkit::MTPObject> found;
        device().mtp()->queue().runSync([&] { found = device().mtp()->objectInfo(handle); });
        return *found;
    }
    std::vector<mtpkit::MTPObject> childrenOf(std::uint32_t parent) {
        std::vector<mtpkit::MTPObject> found;
        device().mtp()->queue().runSync([&] { found = device().mtp()->children(storage, parent); });
        return found;
    }
    // The phone's object names in a folder, oldest first.
    std::vector<std::string> phoneNames(std::uint32_t parent = mtpkit::MTPRootHandle) {
        std::vector<std::string> names;
        for (std::uint32_t handle : phone->children(storage, parent))
            names.push_back(phone->object(handle)->name);
        return names;
    }

    // How many times each folder was listed since the phone had received `since` commands,
    // by the handle its listing asks for (0 for a storage's root): a listing asks for the
    // names of the folder's objects once.
    std::map<std::uint32_t, int> listingsSince(std::size_t since) const {
        const std::vector<mtpkit::sim::ReceivedCommand> received = phone->commands();
        std::map<std::uint32_t, int> listed;
        for (std::size_t index = since; index < received.size(); ++index)
            if (received[index].operation == mtpkit::MTPOp::getObjectPropList &&
                received[index].parameters.at(2) == mtpkit::MTPObjectProperty::objectFileName)
                ++listed[received[index].parameters.at(0)];
        return listed;
    }

    // A person renames phone objects between a look-up that found them and their deletion:
    // each is renamed just before the phone is first asked about it (its info, or to delete
    // it). The phone keeps the hook for good.
    void renamedBeforeAsked(std::map<std::uint32_t, std::string> renames) {
        auto left = std::make_shared<std::map<std::uint32_t, std::string>>(std::move(renames));
        auto guard = std::make_shared<std::mutex>();
        phone->onCommand([phone = phone.get(), left, guard](const mtpkit::sim::ReceivedCommand &command) {
            if (command.operation != mtpkit::MTPOp::getObjectInfo &&
                command.operation != mtpkit::MTPOp::deleteObject)
                return;
            std::lock_guard lock(*guard);
            if (const auto found = left->find(command.parameters.at(0)); found != left->end()) {
                phone->rename(found->first, found->second);
                left->erase(found);
            }
        });
    }

    // A download of a phone object into `folder`, planned as the browser plans it.
    Item download(std::uint32_t handle, const fs::path &folder) {
        const std::size_t before = manager->items().size();
        manager->enqueueDownloads({objectOf(handle)}, device(), folder,
                                  [this](const mtpkit::MTPObject &) { return storageName(); });
        ManualClock::settle();
        return manager->items().size() > before ? manager->items().back() : nullptr;
    }

    // Runs the main thread until a command held by the phone's faults has been answered.
    // A test lets the answer go before it settles anything else.
    bool runUntilHeld() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (phone->commands().size() == seenCommands && std::chrono::steady_clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        for (;;) {
            seenCommands = phone->commands().size();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            if (phone->commands().size() == seenCommands || std::chrono::steady_clock::now() >= deadline)
                break;
        }
        return phone->faults().waitUntilHeld();
    }

    static std::string read(const fs::path &path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void write(const fs::path &path, std::string_view bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string generated(std::uint64_t size, std::uint64_t seed = 0) {
        std::string bytes(size, '\0');
        mtpkit::sim::GeneratedContent(size, seed)
            .read(0, std::span(reinterpret_cast<std::uint8_t *>(bytes.data()), bytes.size()));
        return bytes;
    }
    static std::vector<std::string> namesIn(const fs::path &folder) {
        std::vector<std::string> names;
        for (const fs::directory_entry &entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    QTemporaryDir temporary;
    const fs::path here = Convert::toPath(temporary.path());
    std::shared_ptr<mtpkit::sim::FakeClock> phoneClock = std::make_shared<mtpkit::sim::FakeClock>();
    std::shared_ptr<mtpkit::sim::SimulatedPhone> phone =
        std::make_shared<mtpkit::sim::SimulatedPhone>(mtpkit::sim::PhoneIdentity{}, phoneClock);
    TestPhoneDiscovery discovery{phoneClock};
    corvane::test::TestTransferHost transferHost;
    std::unique_ptr<TransferManager> manager = std::make_unique<TransferManager>();
    std::map<std::uint64_t, std::unique_ptr<ConnectedDevice>> attached;
    std::vector<Item> finished;
    std::size_t seenCommands = 0;
};

} // namespace corvane::test
