#pragma once

#include "app/phones/ConnectedDevice.h"
#include "app/platform/Defaults.h"
#include "app/platform/EventLog.h"
#include "app/transfers/TransferItem.h"
#include "app/transfers/TransferManager.h"
#include "testsupport/app/InstalledManualClock.h"
#include "testsupport/app/QtPrinting.h"
#include "testsupport/app/TemporaryXdg.h"
#include "testsupport/phone/SimulatedPhone.h"
#include "testsupport/transfers/StandInAttempt.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace corvane::test {

using Item = TransferManager::Item;
using State = TransferItem::State;

// A transfer manager whose copies are made by the stand-in attempt, with attached phones
// (simulated, never opened: the stand-in does not talk to them), the test's clock,
// settings and event log, and a record of every item handed to the item-finished callback.
class TransferTest : public ::testing::Test {
protected:
    static constexpr std::uint64_t phoneA = 7;
    static constexpr std::uint64_t phoneB = 8;

    void SetUp() override {
        manager->setAttempt(attempt);
        manager->deviceLookup = [this](std::uint64_t id) -> ConnectedDevice * {
            const auto found = phones.find(id);
            return found == phones.end() ? nullptr : found->second.device.get();
        };
        manager->onItemFinished = [this](const Item &item) { finished.push_back(item); };
    }

    void TearDown() override {
        // Attempts still waiting would keep their runs alive past the test.
        attempt->finishAtOnce();
        while (!attempt->waiting().empty()) {
            for (const Item &item : attempt->waiting())
                attempt->open(*item);
            ManualClock::settle();
        }
    }

    // A phone whose history key is "Google <name>".
    ConnectedDevice &attach(std::uint64_t id, const std::string &name) {
        Phone &phone = phones[id];
        phone.simulated = std::make_unique<mtpkit::sim::SimulatedPhone>();
        auto mtp = std::make_shared<mtpkit::MTPDevice>(id, phone.simulated->transportFactory());
        phone.device = std::make_unique<ConnectedDevice>(
            mtpkit::MTPInterfaceDescriptor{.registryID = id, .productName = name, .vendorName = "Google"},
            std::move(mtp));
        return *phone.device;
    }
    void detach(std::uint64_t id) { phones.erase(id); }

    static Item download(std::uint64_t device, const QString &name, std::uint64_t size = 1000) {
        auto item = std::make_shared<TransferItem>(TransferItem::Direction::download, device, name, size);
        item->setPhonePath("Internal shared storage/DCIM/" + name);
        return item;
    }
    Item add(std::uint64_t device, const QString &name, std::uint64_t size = 1000) {
        Item item = download(device, name, size);
        manager->add(item);
        return item;
    }

    static QStringList states(const std::vector<Item> &items) {
        QStringList names;
        for (const Item &item : items)
            names.append(stateName(item->state()));
        return names;
    }
    static QString stateName(const State &state) {
        switch (state.kind) {
        case State::Kind::queued:
            return "queued";
        case State::Kind::running:
            return "running";
        case State::Kind::completed:
            return "completed";
        case State::Kind::cancelled:
            return "cancelled";
        case State::Kind::failed:
            return "failed: " + state.message;
        }
        return {};
    }
    static QStringList names(const std::vector<Item> &items) {
        QStringList list;
        for (const Item &item : items)
            list.append(item->name);
        return list;
    }

    QStringList logLines() const {
        QStringList lines;
        for (const EventLog::Event &event : EventLog::events())
            lines.append(event.message);
        return lines;
    }

    struct Phone {
        std::unique_ptr<mtpkit::sim::SimulatedPhone> simulated;
        std::unique_ptr<ConnectedDevice> device;
    };

    TemporaryXdg xdg;
    InstalledManualClock clock;
    std::shared_ptr<Defaults> defaults =
        std::make_shared<Defaults>(Defaults::standardFile(), [](const QString &) {});
    Defaults::Scope installedDefaults{defaults};
    EventLog::Scope log;
    std::map<std::uint64_t, Phone> phones;
    std::shared_ptr<StandInAttempt> attempt = std::make_shared<StandInAttempt>();
    std::unique_ptr<TransferManager> manager = std::make_unique<TransferManager>();
    std::vector<Item> finished;
};

} // namespace corvane::test
