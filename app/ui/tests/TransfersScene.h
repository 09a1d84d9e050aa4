#pragma once

#include "app/phones/ConnectedDevice.h"
#include "app/platform/Notice.h"
#include "app/transfers/TransferHistory.h"
#include "app/transfers/TransferItem.h"
#include "app/transfers/TransferManager.h"
#include "testsupport/app/AppSandbox.h"
#include "testsupport/app/EnglishLocale.h"
#include "testsupport/app/QtPrinting.h"
#include "testsupport/app/RecordingNoticePresenter.h"
#include "testsupport/app/TimeZone.h"
#include "testsupport/phones/AttachedPhones.h"
#include "testsupport/transfers/StandInAttempt.h"
#include "testsupport/transfers/TestTransferHost.h"

#include <QMetaMethod>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <stdexcept>

namespace corvane::test {

using Item = TransferManager::Item;
using State = TransferItem::State;

// An item whose listeners can be counted.
class CountedItem : public TransferItem {
public:
    using TransferItem::TransferItem;
    int listeners() const {
        int count = 0;
        const QMetaObject *meta = metaObject();
        for (int index = 0; index < meta->methodCount(); ++index)
            if (meta->method(index).methodType() == QMetaMethod::Signal &&
                isSignalConnected(meta->method(index)))
                ++count;
        return count;
    }
};

// A transfer queue whose copies wait at the stand-in's gate until a test lets them go,
// attached phones that are never opened, a history of the test's own, and the test's
// clock (noon, 1 January 2026, UTC), settings, locale and notices.
class TransfersScene : public ::testing::Test, protected AppSandbox {
protected:
    static constexpr std::uint64_t phoneA = 7;
    static constexpr std::uint64_t phoneB = 8;

    TransfersScene() {
        clock->advance(mtpkit::Seconds(12 * 3600));
        manager->setAttempt(attempt);
        attempt->holdAtGate();
        manager->setHost(&transferHost);
        transferHost.phones = [this](std::uint64_t id) { return phones.find(id); };
        transferHost.onItemFinished = [this](const Item &item) {
            if (ConnectedDevice *phone = transferHost.device(item->deviceID()))
                history->record(*item, phone->historyKey());
        };
    }

    ~TransfersScene() override { attempt->finishAll(&ManualClock::settle); }

    ConnectedDevice &attach(std::uint64_t id, const std::string &name) { return phones.attach(id, name); }
    ConnectedDevice &device(std::uint64_t id) { return *phones.find(id); }

    // Queues a download of the phone. The phone's first two run and wait at the gate from
    // the next turn of the event loop, when its worker starts.
    Item add(std::uint64_t id, const QString &name, std::uint64_t size = 2'000'000) {
        auto item = std::make_shared<TransferItem>(TransferItem::Direction::download, id, name, size);
        item->setPhonePath("Internal shared storage/DCIM/" + name);
        item->setDeviceName(device(id).name());
        item->setDeviceKey(device(id).historyKey());
        manager->add(item);
        return item;
    }
    void complete(const Item &item) {
        ManualClock::settle();
        attempt->open(*item);
        ManualClock::settle();
    }
    void fail(const Item &item, const char *message) {
        ManualClock::settle();
        attempt->fail(*item, std::make_exception_ptr(std::runtime_error(message)));
        ManualClock::settle();
    }
    // Adds and finishes a download, recorded in the history.
    Item finished(std::uint64_t id, const QString &name) {
        Item item = add(id, name);
        complete(item);
        return item;
    }

    // A finished download of the phone that only the history knows, finished `daysAgo`
    // days before now.
    TransferRecord record(std::uint64_t id, const QString &name, int daysAgo,
                          State state = State::completed()) {
        TransferItem item(TransferItem::Direction::download, id, name, 2'000'000);
        item.setPhonePath("Internal shared storage/DCIM/" + name);
        item.setState(state);
        item.setFinishedAt(clock->now() - std::chrono::hours(24 * daysAgo));
        history->record(item, device(id).historyKey());
        return history->records().at(device(id).historyKey()).last();
    }

    TimeZone zone{"UTC0"};
    EnglishLocale locale;
    std::shared_ptr<RecordingNoticePresenter> notices = std::make_shared<RecordingNoticePresenter>();
    Notice::PresenterScope installedNotices{notices};
    AttachedPhones phones;
    std::shared_ptr<StandInAttempt> attempt = std::make_shared<StandInAttempt>();
    std::unique_ptr<TransferHistory> history = std::make_unique<TransferHistory>();
    corvane::test::TestTransferHost transferHost;
    std::unique_ptr<TransferManager> manager = std::make_unique<TransferManager>();
};

} // namespace corvane::test
