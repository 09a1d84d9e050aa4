#include "app/ui/tests/TransfersScene.h"
#include "app/ui/transfers/TransferEntry.h"
#include "app/ui/transfers/TransfersPanelModel.h"
#include "app/ui/transfers/TransfersPanelTexts.h"

#include <QSignalSpy>

using namespace corvane;
using namespace corvane::test;

namespace {

class TransfersPanelModelTest : public TransfersScene {
protected:
    // Points the one shared panel at the phone, so a second call redirects the same model. The
    // phone must be attached, since device() dereferences what it finds.
    TransfersPanelModel &panelOf(std::uint64_t id) {
        panel.setDevice(&device(id));
        return panel;
    }

    // Whatever is not running is called "queued", so this suits lists of active items and not
    // finished ones.
    static QStringList kinds(const std::vector<Item> &items) {
        QStringList names;
        for (const Item &item : items)
            names << (item->state().kind == State::Kind::running ? "running" : "queued");
        return names;
    }
    // The prefix tells a live item from an entry known from the history alone; the item is
    // preferred when it is set.
    static QStringList names(const std::vector<TransferEntry> &entries) {
        QStringList list;
        for (const TransferEntry &entry : entries)
            list << (entry.item ? "item " + entry.item->name : "record " + entry.record->name);
        return list;
    }

    // Built after the base class's manager and history and destroyed before them, so the
    // references it is given stay valid.
    TransfersPanelModel panel{*manager, *history};
};

TEST_F(TransfersPanelModelTest, TheLoopWaitsLongerWhenIdleScanningOrBusy) {
    ConnectedDevice &a = attach(phoneA, "Pixel");
    attach(phoneB, "Tab");
    EXPECT_EQ(TransfersPanelModel::refreshPause(*manager), TransfersPanelModel::slowPause) << "idle";

    for (int index = 0; index < 150; ++index)
        add(phoneA, QString("IMG_%1.jpg").arg(index));
    ManualClock::settle();
    EXPECT_EQ(TransfersPanelModel::refreshPause(*manager), TransfersPanelModel::quickPause) << "150 + 0";

    // A scan slows the loop even though the same 150 items allowed the quick pause a moment ago.
    manager->setLooking(QString("Looking at photos"), a.id());
    EXPECT_EQ(TransfersPanelModel::refreshPause(*manager), TransfersPanelModel::slowPause) << "scan";
    manager->setLooking(std::nullopt, std::nullopt);

    // Copies that start from now on finish by themselves, so phone B adds completed items while
    // phone A's 150 stay active. Active and completed count together: 200 is still quick, 210 is
    // slow.
    attempt->finishAtOnce();
    for (int index = 0; index < 50; ++index)
        add(phoneB, QString("DOC_%1.pdf").arg(index));
    ManualClock::settle();
    EXPECT_EQ(manager->activeCount() + manager->completedCount(), 200);
    EXPECT_EQ(TransfersPanelModel::refreshPause(*manager), TransfersPanelModel::quickPause) << "150 + 50";
    for (int index = 50; index < 60; ++index)
        add(phoneB, QString("DOC_%1.pdf").arg(index));
    ManualClock::settle();
    EXPECT_EQ(TransfersPanelModel::refreshPause(*manager), TransfersPanelModel::slowPause) << "150 + 60";

    attempt->holdAtGate();
    // 51 more bring phone A to 201 active items, which is over 200 without counting a completed
    // one.
    for (int index = 150; index < 201; ++index)
        add(phoneA, QString("IMG_%1.jpg").arg(index));
    ManualClock::settle();
    manager->cancelAll(device(phoneB).historyKey());
    EXPECT_EQ(manager->activeCount(), 201);
    EXPECT_EQ(TransfersPanelModel::refreshPause(*manager), TransfersPanelModel::slowPause) << "201";
}

TEST_F(TransfersPanelModelTest, RefreshesEveryQuarterSecondWhileCopyingAndAtOnceWhenACopyStarts) {
    attach(phoneA, "Pixel");
    TransfersPanelModel &model = panelOf(phoneA);
    model.start();
    QSignalSpy published(&model, &TransfersPanelModel::snapshotChanged);
    clock->advance(mtpkit::Seconds(10));
    EXPECT_EQ(published.count(), 0) << "nothing to show, nothing published";

    const Item first = add(phoneA, "IMG_1.jpg");
    // The clock does not move here, so this snapshot comes from the copy starting and not from a
    // pause running out.
    ManualClock::settle();
    EXPECT_EQ(published.count(), 1) << "the loop started again at once";
    ASSERT_EQ(model.snapshot().active.size(), 1u);

    first->setTransferredBytes(1000);
    // 0.2s falls short of the quarter second; the 0.05s that follows completes it.
    clock->advance(mtpkit::Seconds(0.2));
    EXPECT_EQ(published.count(), 1);
    clock->advance(mtpkit::Seconds(0.05));
    EXPECT_EQ(published.count(), 2);
    EXPECT_EQ(model.snapshot().rows.at(first.get()).fraction, 1000.0 / 2'000'000);

    attach(phoneB, "Tab");
    add(phoneB, "OTHER.jpg");
    ManualClock::settle();
    // Nothing settles or advances after this call, so the new phone's snapshot must be out by the
    // time it returns.
    model.setDevice(&device(phoneB));
    EXPECT_EQ(published.count(), 3) << "another phone: the loop started again at once";
    ASSERT_EQ(model.snapshot().active.size(), 1u);
    EXPECT_EQ(model.snapshot().active.front()->name, "OTHER.jpg");

    model.stop();
    // A changed row would be published by a running loop, so the unchanged count shows that the
    // loop has stopped.
    first->setTransferredBytes(2000);
    clock->advance(mtpkit::Seconds(10));
    EXPECT_EQ(published.count(), 3) << "a stopped panel does not refresh";
}

TEST_F(TransfersPanelModelTest, PublishesOnlyWhatChanged) {
    attach(phoneA, "Pixel");
    TransfersPanelModel &model = panelOf(phoneA);
    // The test does not turn the event loop after this, so the copy does not start in between and
    // the edits below are what make a refresh return true.
    const Item running = add(phoneA, "IMG_1.jpg");
    record(phoneA, "OLD.jpg", 0);
    EXPECT_TRUE(model.refresh());
    EXPECT_FALSE(model.refresh()) << "the same items, totals, failure flag, history tail and rows";

    running->setTransferredBytes(500);
    EXPECT_TRUE(model.refresh()) << "a row's values";
    record(phoneA, "NEW.jpg", 0);
    EXPECT_TRUE(model.refresh()) << "the history's tail";
    EXPECT_FALSE(model.refresh());
}

TEST_F(TransfersPanelModelTest, ShowsTheRunningThenTheNextQueuedOfItsPhone) {
    attach(phoneA, "Pixel");
    attach(phoneB, "Tab");
    for (int index = 0; index < 25; ++index)
        add(phoneA, QString("IMG_%1.jpg").arg(index));
    add(phoneB, "OTHER.jpg");
    ManualClock::settle();
    TransfersPanelModel &model = panelOf(phoneA);
    model.refresh();

    const TransfersSnapshot &snapshot = model.snapshot();
    // The list stops at 20 rows: two running and 18 queued. The totals still cover all 25, which
    // is where the "5 more" comes from.
    ASSERT_EQ(snapshot.active.size(), 20u);
    EXPECT_EQ(kinds(snapshot.active).mid(0, 3), QStringList({"running", "running", "queued"}));
    // IMG_0 and IMG_1 are the two running, so the queue continues in the order of adding.
    EXPECT_EQ(snapshot.active[2]->name, "IMG_2.jpg");
    EXPECT_EQ(snapshot.totals.count, 25);
    EXPECT_EQ(snapshot.totals.bytes, 25 * 2'000'000u);
    EXPECT_EQ(snapshot.rows.size(), 20u);
    EXPECT_EQ(TransfersPanelTexts::moreWaiting(snapshot.totals.count - int(snapshot.active.size())),
              "and 5 more waiting");

    model.setDevice(nullptr);
    model.refresh();
    EXPECT_EQ(model.snapshot().totals.count, 26) << "without a phone, every phone";
}

TEST_F(TransfersPanelModelTest, AFinishedItemThatIsAlsoARecordShowsOnceAsTheItem) {
    attach(phoneA, "Pixel");
    TransfersPanelModel &model = panelOf(phoneA);
    // Finishing also writes a history record through the scene's host, so with OLDER.jpg the
    // history holds two records. The entry list must join the first one to its item.
    const Item item = finished(phoneA, "IMG_1.jpg");
    record(phoneA, "OLDER.jpg", 0);
    ASSERT_EQ(history->records().at(device(phoneA).historyKey()).size(), 2);
    model.refresh();
    EXPECT_EQ(names(model.entries()), QStringList({"item IMG_1.jpg", "record OLDER.jpg"}));

    // Takes effect without another refresh: records disappear from the entries, while the item
    // still held by the manager stays.
    defaults->set("rememberTransferHistory", false);
    EXPECT_EQ(names(model.entries()), QStringList({"item IMG_1.jpg"})) << "history not remembered";
}

TEST_F(TransfersPanelModelTest, PeriodsFollowTheCalendar) {
    // 1 January 2026 is a Thursday; weeks start on Sunday in en_US.
    attach(phoneA, "Pixel");
    TransfersPanelModel &model = panelOf(phoneA);
    // 364 days back is Thursday, 2 January 2025. Records are added oldest first, and the entries
    // are expected newest first.
    record(phoneA, "A_YEAR_AGO.jpg", 364); // the same week number, a year earlier
    record(phoneA, "SATURDAY.jpg", 5);
    record(phoneA, "SUNDAY.jpg", 4);
    record(phoneA, "NEW_YEARS_EVE.jpg", 1);
    record(phoneA, "TODAY.jpg", 0);
    model.refresh();
    // The week began on Sunday, 28 December, so it reaches back into the old year but leaves out
    // Saturday the 27th. The month leaves out New Year's Eve, although that was yesterday.
    const struct {
        HistoryPeriod period;
        QStringList shown;
    } cases[] = {
        {HistoryPeriod::today, {"record TODAY.jpg"}},
        {HistoryPeriod::week, {"record TODAY.jpg", "record NEW_YEARS_EVE.jpg", "record SUNDAY.jpg"}},
        {HistoryPeriod::month, {"record TODAY.jpg"}},
        {HistoryPeriod::all,
         {"record TODAY.jpg", "record NEW_YEARS_EVE.jpg", "record SUNDAY.jpg", "record SATURDAY.jpg",
          "record A_YEAR_AGO.jpg"}},
    };
    for (const auto &c : cases) {
        model.setPeriod(c.period);
        EXPECT_EQ(names(model.entries()), c.shown) << rawValue(c.period).toStdString();
    }
}

TEST_F(TransfersPanelModelTest, ClearRemovesExactlyTheHundredEntriesShown) {
    attach(phoneA, "Pixel");
    const QString key = device(phoneA).historyKey();
    TransfersPanelModel &model = panelOf(phoneA);
    // Oldest first: index 0 is 150 days old and index 149 is one day old. The panel shows the
    // newest 100, indices 50 to 149, so clearing must leave 0 to 49 in their order.
    std::vector<QUuid> ids;
    for (int index = 0; index < 150; ++index)
        ids.push_back(record(phoneA, QString("IMG_%1.jpg").arg(index), 150 - index).id);
    model.setPeriod(HistoryPeriod::all);
    model.refresh();
    const std::vector<TransferEntry> shown = model.entries();
    ASSERT_EQ(shown.size(), 100u);
    EXPECT_EQ(TransfersPanelTexts::clearQuestion(int(shown.size()), model.period()),
              "Clear 100 transfers from All?");

    model.clear(TransferEntry::idsOf(shown));
    // The history is written out first, so that a second TransferHistory can load it and show what
    // was really stored.
    history->flush();
    TransferHistory reread;
    reread.load(key);
    ASSERT_EQ(reread.records().at(key).size(), 50);
    for (int index = 0; index < 50; ++index)
        EXPECT_EQ(reread.records().at(key)[index].id, ids[std::size_t(index)]) << index;
}

TEST_F(TransfersPanelModelTest, ClearingTodayKeepsYesterdaysFailureForRetryAll) {
    attach(phoneA, "Pixel");
    TransfersPanelModel &model = panelOf(phoneA);
    const Item failed = add(phoneA, "YESTERDAY.jpg");
    failed->setObject(mtpkit::MTPObject{.handle = 5, .name = "YESTERDAY.jpg"}); // what a retry copies again
    fail(failed, "The phone was unplugged");
    // The failure now lies on 1 January and "today" is the 2nd. The period was not set, so the
    // panel's initial one, today, hides the failure.
    clock->advance(mtpkit::Seconds(24 * 3600));
    const Item today = finished(phoneA, "TODAY.jpg");
    model.refresh();
    const std::vector<TransferEntry> shown = model.entries();
    EXPECT_EQ(names(shown), QStringList({"item TODAY.jpg"}));
    EXPECT_EQ(TransfersPanelTexts::clearQuestion(1, model.period()), "Clear 1 transfer from Today?");

    // Clearing takes the ids of the entries shown, so the hidden failure keeps its item and its
    // record and can still be retried.
    model.clear(TransferEntry::idsOf(shown));
    ASSERT_EQ(manager->items().size(), 1u);
    EXPECT_EQ(manager->items().front(), failed);
    EXPECT_EQ(manager->retryableCount(), 1);
    EXPECT_TRUE(model.snapshot().hasRetryable);
    const QList<TransferRecord> &records = history->records().at(device(phoneA).historyKey());
    ASSERT_EQ(records.size(), 1) << "today's record goes with its item, the failure's stays";
    EXPECT_EQ(records.front().id, failed->id);
}

// Several phones at once: each panel offers and retries its own phone's failures only; a
// panel without a phone (none attached) acts on every phone's.
TEST_F(TransfersPanelModelTest, RetryAllCountsAndHandsOverOnlyThePanelsPhoneFailures) {
    constexpr std::uint64_t phoneC = 9;
    attach(phoneA, "Pixel");
    attach(phoneB, "Tab");
    attach(phoneC, "Galaxy");
    // Only queues the item and gives it the object a retry needs; the failures come from fail()
    // further down.
    const auto failedOf = [this](std::uint64_t phone, const QString &name) {
        const Item item = add(phone, name);
        item->setObject(mtpkit::MTPObject{.handle = 5, .name = name.toStdString()});
        return item;
    };
    const Item mine = failedOf(phoneA, "A.jpg");
    const Item other = failedOf(phoneB, "B.jpg");
    add(phoneA, "RUNNING.jpg");
    add(phoneC, "C.jpg");
    fail(mine, "no");
    fail(other, "no");
    struct Case {
        const char *name;
        std::optional<std::uint64_t> phone;
        bool offered;
        std::vector<Item> retried;
    };
    const Case cases[] = {
        {"the phone with one failure", phoneA, true, {mine}},
        {"another phone with one", phoneB, true, {other}},
        {"a phone copying without failures", phoneC, false, {}},
        {"no phone", std::nullopt, true, {mine, other}},
    };
    for (const Case &test : cases) {
        // A fresh model for each case, so no phone or callback carries over.
        TransfersPanelModel model(*manager, *history);
        model.setDevice(test.phone ? &device(*test.phone) : nullptr);
        std::vector<Item> retried;
        // Collects the items instead of copying them again, so the failures are still there for
        // the next case.
        model.setRetry([&](const Item &item) { retried.push_back(item); });
        model.refresh();
        EXPECT_EQ(model.snapshot().hasRetryable, test.offered) << test.name;
        model.retryAll();
        EXPECT_EQ(retried, test.retried) << test.name;
    }
}

// An unplugged phone's copies wait for it: Retry and Retry All say what they wait for.
TEST_F(TransfersPanelModelTest, RetryInAnUnpluggedPhonesPanelSaysThePhoneIsNotConnected) {
    attach(phoneA, "Pixel");
    const Item failed = add(phoneA, "A.jpg");
    failed->setObject(mtpkit::MTPObject{.handle = 5, .name = "A.jpg"});
    fail(failed, "Phone disconnected");
    const QString key = device(phoneA).historyKey();
    // The phone stays attached in the scene; this call alone makes the panel treat it as away. The
    // key ties the panel to the phone's items and the name goes into the notice.
    panel.setAwayPhone(AwayPhone{key, "Pixel"});
    std::vector<Item> retried;
    panel.setRetry([&](const Item &item) { retried.push_back(item); });
    // Both ways of retrying must give the same notice and hand nothing to the retry callback.
    for (const auto &press :
         std::vector<std::function<void()>>{[&] { panel.retryAll(); }, [&] { panel.retry(failed); }}) {
        const std::size_t before = notices->notices().size();
        press();
        ASSERT_EQ(notices->notices().size(), before + 1);
        const RecordingNoticePresenter::Record &said = notices->notices().back();
        EXPECT_EQ(said.title, "Pixel is not connected");
        EXPECT_EQ(said.message, "Plug the phone in and unlock it, then retry its transfers.");
        EXPECT_EQ(said.phone, key) << "shown over the phone's own window";
    }
    EXPECT_TRUE(retried.empty());
    // Two presses presented two notices, but just one is left open.
    EXPECT_EQ(notices->openTitles(), QStringList{"Pixel is not connected"});

    // The away phone is cleared before the device is set, and then the same failed item goes to
    // the callback.
    panel.setAwayPhone(std::nullopt);
    panel.setDevice(&device(phoneA));
    panel.retryAll();
    EXPECT_EQ(retried, std::vector<Item>{failed}) << "back, the phone's copies go again";
}

TEST_F(TransfersPanelModelTest, CancelAllAsksOnlyWhenAHandChosenFileWouldBeLost) {
    attach(phoneA, "Pixel");
    TransfersPanelModel &model = panelOf(phoneA);
    const Item automatic =
        std::make_shared<TransferItem>(TransferItem::Direction::download, phoneA, "AUTO.jpg", 10);
    automatic->setDeviceKey(device(phoneA).historyKey());
    // Marks the copy as part of a run and not chosen by hand, so cancelling it needs no question.
    // add() does not set this, which is why its items count as chosen.
    automatic->setInCopyRun(true);
    manager->add(automatic);
    ManualClock::settle();

    model.requestCancelAll();
    // The request is carried out on a later turn of the event loop, so the item is still active
    // when the call returns.
    EXPECT_TRUE(automatic->state().isActive()) << "not inside the caller";
    ManualClock::settle();
    EXPECT_TRUE(notices->notices().empty());
    EXPECT_FALSE(automatic->state().isActive());

    const Item chosen = add(phoneA, "CHOSEN.jpg");
    ManualClock::settle();
    // The index of the button pressed: 0 is Cancel All, 1 is Keep Copying, and -1 is closing the
    // question. The callback captures it by reference, so the assignments below change the next
    // answer.
    int answer = 1;
    notices->answerModalNotices(
        [&](const RecordingNoticePresenter::Record &, Notice::Checkbox *) { return answer; });
    model.requestCancelAll();
    ManualClock::settle();
    ASSERT_EQ(notices->notices().size(), 1u);
    const RecordingNoticePresenter::Record &question = notices->notices().front();
    EXPECT_EQ(question.title, "Cancel all transfers?");
    EXPECT_EQ(question.message, "1 file you chose won't be copied, and you'd need to choose them again. "
                                "Files already copied stay.");
    EXPECT_EQ(question.buttons, QStringList({"Cancel All", "Keep Copying"}));
    EXPECT_EQ(question.style, Notice::Style::warning);
    EXPECT_EQ(question.phone, device(phoneA).historyKey()) << "asked over the phone's own window";
    EXPECT_TRUE(chosen->state().isActive()) << "Keep Copying";

    answer = -1;
    model.requestCancelAll();
    ManualClock::settle();
    EXPECT_TRUE(chosen->state().isActive()) << "closed without a button";

    answer = 0;
    model.requestCancelAll();
    ManualClock::settle();
    EXPECT_EQ(chosen->state().kind, State::Kind::cancelled);
    // Covers the plural and the digit grouping, which the single file above cannot show.
    EXPECT_TRUE(TransfersPanelTexts::cancelAllMessage(1200).startsWith("1,200 files you chose won't"));
}

// The question runs a loop of its own, in which the panel's phone may leave and the panel
// move on to another phone or to none (every phone's queue).
TEST_F(TransfersPanelModelTest, CancelAllCancelsThePhoneShownWhenAskedEvenIfItLeft) {
    for (const bool showsOther : {true, false}) {
        SCOPED_TRACE(showsOther ? "the panel shows the other phone" : "the panel shows no phone");
        attach(phoneA, "Pixel");
        attach(phoneB, "Galaxy");
        TransfersPanelModel &model = panelOf(phoneA);
        const Item mine = add(phoneA, "MINE.jpg");
        const Item other = add(phoneB, "OTHER.jpg");
        ManualClock::settle();
        // Runs while the question is open: the phone leaves and the panel moves on before 0,
        // Cancel All, is returned.
        notices->answerModalNotices([&](const RecordingNoticePresenter::Record &, Notice::Checkbox *) {
            phones.detach(phoneA);
            model.setDevice(showsOther ? &device(phoneB) : nullptr);
            return 0;
        });
        model.requestCancelAll();
        ManualClock::settle();
        // The cancel must use the phone from when the question was asked. Reading the panel's
        // phone afterwards would cancel the other phone's copy in both rounds, since no phone
        // means every queue.
        EXPECT_EQ(mine->state().kind, State::Kind::cancelled);
        EXPECT_TRUE(other->state().isActive());
        // Ends the other phone's copy too, so the second round does not begin with an active item
        // from the first.
        manager->cancelAll(std::nullopt);
        ManualClock::settle();
    }
}

TEST_F(TransfersPanelModelTest, ThePanelListensToNoItem) {
    attach(phoneA, "Pixel");
    auto item = std::make_shared<CountedItem>(TransferItem::Direction::download, phoneA, "IMG.jpg", 100);
    item->setDeviceKey(device(phoneA).historyKey());
    manager->add(item);
    ManualClock::settle();
    // Taken after the manager has the item, so connections made by the queue itself belong to the
    // baseline.
    const int before = item->listeners();
    TransfersPanelModel &model = panelOf(phoneA);
    model.start();
    // Long enough for several quarter-second refreshes; the item in the snapshot proves that the
    // panel has read it before the listeners are counted again.
    clock->advance(mtpkit::Seconds(1));
    ASSERT_EQ(model.snapshot().active.size(), 1u);
    EXPECT_EQ(item->listeners(), before);
    model.stop();
}

} // namespace
