#pragma once

#include "JournalledNames.h"
#include "StateName.h"

#include "app/phones/ConnectedDevice.h"
#include "app/platform/Folders.h"
#include "app/transfers/PartialJournal.h"
#include "app/transfers/TransferItem.h"
#include "app/transfers/TransferManager.h"
#include "testsupport/app/AppSandbox.h"
#include "testsupport/app/QtPrinting.h"
#include "testsupport/phones/AttachedPhones.h"
#include "testsupport/transfers/StandInAttempt.h"
#include "testsupport/transfers/TestTransferHost.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace corvane::test {

using Item = TransferManager::Item;
using State = TransferItem::State;

// A transfer manager whose copies are made by the stand-in attempt, with attached phones
// (simulated, never opened: the stand-in does not talk to them), the test's clock,
// settings and event log, and a record of every item handed to the item-finished callback.
class TransferTest : public ::testing::Test, protected AppSandbox {
protected:
    static constexpr std::uint64_t phoneA = 7;
    static constexpr std::uint64_t phoneB = 8;

    void SetUp() override {
        manager->setAttempt(attempt);
        manager->setHost(&transferHost);
        transferHost.phones = [this](std::uint64_t id) { return phones.find(id); };
        transferHost.onItemFinished = [this](const Item &item) { finished.push_back(item); };
    }

    // Attempts still waiting would keep their runs alive past the test.
    void TearDown() override { attempt->finishAll(&ManualClock::settle); }

    // A phone whose history key is "Google <name>".
    ConnectedDevice &attach(std::uint64_t id, const std::string &name) { return phones.attach(id, name); }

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

    // How busy the manager is when a run starts: items still to copy, finished ones
    // beside them, and whether a scan line shows.
    struct Load {
        const char *name;
        int active;
        int completed;
        bool scan;
    };
    // A fresh manager under `load`, with phone A's queue paused; returns its items.
    std::vector<Item> loaded(const Load &load) {
        manager = std::make_unique<TransferManager>();
        TransferTest::SetUp();
        manager->pause({phoneA});
        std::vector<Item> items;
        for (int index = 0; index < load.active + load.completed; ++index)
            items.push_back(add(phoneA, QString::number(index)));
        for (int index = 0; index < load.completed; ++index)
            items[std::size_t(index)]->setState(State::completed());
        if (load.scan)
            manager->setLooking("Looking at DCIM", phoneA);
        return items;
    }

    static QStringList states(const std::vector<Item> &items) {
        QStringList names;
        for (const Item &item : items)
            names.append(stateName(item->state()));
        return names;
    }
    static QStringList names(const std::vector<Item> &items) {
        QStringList list;
        for (const Item &item : items)
            list.append(item->name);
        return list;
    }

    // The names of the partial files the manager's journal file lists.
    std::vector<std::string> journalled() { return journalledNames(*manager); }

    AttachedPhones phones;
    std::shared_ptr<StandInAttempt> attempt = std::make_shared<StandInAttempt>();
    corvane::test::TestTransferHost transferHost;
    std::unique_ptr<TransferManager> manager = std::make_unique<TransferManager>();
    std::vector<Item> finished;
};

} // namespace corvane::test
