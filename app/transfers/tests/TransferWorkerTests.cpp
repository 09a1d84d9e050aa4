/*
 * Runs a TransferManager against scripted attempts and a manual clock, so a transfer ends when a
 * test says so. A test adds items, settles to let the phones' workers take them, opens or fails a
 * held attempt, and settles again before it reads the states. Where an expectation follows a call
 * without a settle, it checks what happens at once and not on a later turn. The first tests cover
 * queues, lanes, pausing and cancelling; the later ones follow a single run to its outcome.
 */
#include "TransferFixture.h"

#include "app/phones/Prefs.h"

#include "MTPKit/runtime/CancellationError.h"
#include "MTPKit/runtime/MTPError.h"

#include <gmock/gmock.h>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

namespace {

// Attempts are held at the gate, so an item that a lane has taken stays running until open, fail,
// a pause or a cancel ends it.
class TransferWorkerTest : public TransferTest {
protected:
    void SetUp() override {
        TransferTest::SetUp();
        attach(phoneA, "Phone A");
        attempt->holdAtGate();
    }
};

} // namespace

// A phone has two lanes. Opening b and not a shows that either one can take c, which then joins
// behind a in the order of waiting().
TEST_F(TransferWorkerTest, TwoItemsOfAPhoneRunAtOnceAndTheThirdStartsWhenOneEnds) {
    Item a = add(phoneA, "a.jpg");
    Item b = add(phoneA, "b.jpg");
    Item c = add(phoneA, "c.jpg");
    ManualClock::settle();
    EXPECT_THAT(attempt->waiting(), ElementsAre(a, b));
    EXPECT_EQ(stateName(c->state()), "queued");

    attempt->open(*b);
    ManualClock::settle();
    EXPECT_THAT(attempt->waiting(), ElementsAre(a, c));
    EXPECT_EQ(stateName(b->state()), "completed");
}

TEST_F(TransferWorkerTest, PhonesRunSideBySideTwoEach) {
    attach(phoneB, "Phone B");
    Item a1 = add(phoneA, "a1");
    Item a2 = add(phoneA, "a2");
    add(phoneA, "a3");
    Item b1 = add(phoneB, "b1");
    Item b2 = add(phoneB, "b2");
    ManualClock::settle();
    EXPECT_THAT(attempt->waiting(), ElementsAre(a1, a2, b1, b2));
}

TEST_F(TransferWorkerTest, AnItemAddedWhileBothLanesEndRunsByTheWorkersRestart) {
    Item a = add(phoneA, "a");
    Item b = add(phoneA, "b");
    ManualClock::settle();
    attempt->finishAtOnce();
    attempt->open(*a);
    attempt->open(*b);
    // Both lanes have found nothing more; the worker is still there until the next turn.
    Item c = add(phoneA, "c");
    // c arrives without a settle and meets a worker whose lanes have ended but which is not gone
    // yet. If that worker left without another look at the queue, c would stay queued.
    EXPECT_TRUE(manager->hasWorker(phoneA));
    EXPECT_EQ(attempt->started().size(), 2u);

    ManualClock::settle();
    EXPECT_EQ(stateName(c->state()), "completed");
    EXPECT_EQ(attempt->started().size(), 3u);
    EXPECT_FALSE(manager->hasWorker(phoneA));
}

// Pausing stops the runs and puts a and b back ahead of c. This is no finish, so there is no
// finish time and no callback, but the 2 s already run stay in activeSeconds.
TEST_F(TransferWorkerTest, PauseReturnsRunningItemsToTheHeadOfTheQueueAndStartsNothingUntilResumed) {
    Item a = add(phoneA, "a");
    Item b = add(phoneA, "b");
    Item c = add(phoneA, "c");
    ManualClock::settle();
    clock->advance(2s);

    manager->pause({phoneA});
    ManualClock::settle();
    EXPECT_EQ(states({a, b, c}), (QStringList{"queued", "queued", "queued"}));
    EXPECT_FALSE(a->pausing());
    EXPECT_DOUBLE_EQ(a->activeSeconds(), 2.0);
    EXPECT_FALSE(a->finishedAt());
    EXPECT_TRUE(finished.empty());
    EXPECT_TRUE(attempt->waiting().empty());
    EXPECT_FALSE(manager->hasWorker(phoneA));
    EXPECT_EQ(manager->progress().pausedPhones, (std::set<std::uint64_t>{phoneA}));

    manager->resume({phoneA});
    ManualClock::settle();
    EXPECT_THAT(attempt->waiting(), UnorderedElementsAre(a, b));
    EXPECT_EQ(stateName(c->state()), "queued");
}

// The pause comes before add so that add starts nothing. Resuming then leaves the item queued,
// whereas adding to an absent phone that is not paused fails the item, as
// AnItemWhosePhoneIsGoneFailsWithoutFinishing shows.
TEST_F(TransferWorkerTest, ResumingAPhoneThatIsNotAttachedUnpausesItWithoutAWorker) {
    Item item = download(phoneB, "b");
    manager->pause({phoneB});
    manager->add(item);
    manager->resume({phoneB});
    ManualClock::settle();
    EXPECT_TRUE(manager->pausedPhones().empty());
    EXPECT_FALSE(manager->hasWorker(phoneB));
    EXPECT_EQ(stateName(item->state()), "queued");
}

// Entries passed over stay in the queue behind its head until the head exceeds 4096. With 4094
// cancelled, the lanes take indexes 4094 and 4095, the head stands at 4096 and all 4097 entries
// remain. With 4095 cancelled, they take 4095 and 4096, the head would reach 4097 and those
// entries are cut, so 4098 - 4097 leaves length 1 and head 0.
TEST_F(TransferWorkerTest, AQueueIsCutOnlyOnceItsHeadHasPassed4096Entries) {
    struct Case {
        int passedOver;
        int queued;
        std::size_t head;
        std::size_t length;
    };
    // The two lanes each take one item after the cancelled ones.
    for (const Case &test : {Case{4094, 4097, 4096, 4097}, Case{4095, 4098, 0, 1}}) {
        SCOPED_TRACE(test.passedOver);
        // A new manager makes head and length start from nothing. The base class's SetUp is called
        // because this class's own would attach phoneA again.
        manager = std::make_unique<TransferManager>();
        TransferTest::SetUp();
        attempt->holdAtGate();
        // Nothing may be taken while the queue is built and its front cancelled, so that the lanes
        // meet the whole stretch on resume.
        manager->pause({phoneA});
        std::vector<Item> items;
        for (int index = 0; index < test.queued; ++index)
            items.push_back(add(phoneA, QString::number(index)));
        for (int index = 0; index < test.passedOver; ++index)
            manager->cancel(items[static_cast<std::size_t>(index)]);
        manager->resume({phoneA});
        ManualClock::settle();
        EXPECT_THAT(attempt->waiting(), ElementsAre(items[std::size_t(test.passedOver)],
                                                    items[std::size_t(test.passedOver) + 1]));
        ASSERT_NE(manager->queue(phoneA), nullptr);
        EXPECT_EQ(manager->head(phoneA), test.head);
        EXPECT_EQ(manager->queue(phoneA)->size(), test.length);
        TearDown();
    }
}

TEST_F(TransferWorkerTest, TakingTheLastEntryRemovesThePhonesQueue) {
    Item a = add(phoneA, "a");
    ManualClock::settle();
    EXPECT_EQ(manager->queue(phoneA), nullptr);
    EXPECT_EQ(stateName(a->state()), "running");
}

// b and c are added after the settle and are still queued, so they are cancelled inside the call
// and share one log line. a is only asked to stop: it reads running until its run has had a turn
// to end, and so finishes last.
TEST_F(TransferWorkerTest, CancelAllCancelsQueuedItemsAtOnceAndRunningOnesWhenTheyStop) {
    Item a = add(phoneA, "a");
    ManualClock::settle();
    Item b = add(phoneA, "b");
    Item c = add(phoneA, "c");

    manager->cancelAll(std::nullopt);
    EXPECT_EQ(states({a, b, c}), (QStringList{"running", "cancelled", "cancelled"}));
    EXPECT_TRUE(b->finishedAt());
    EXPECT_THAT(finished, ElementsAre(b, c));
    EXPECT_EQ(logLines(), QStringList{"2 queued transfers cancelled"});

    ManualClock::settle();
    EXPECT_EQ(stateName(a->state()), "cancelled");
    EXPECT_THAT(finished, ElementsAre(b, c, a));

    manager->cancelAll(std::nullopt);
    EXPECT_EQ(logLines().size(), 1);
}

TEST_F(TransferWorkerTest, CancelAllOfOnePhoneLeavesTheOthers) {
    attach(phoneB, "Phone B");
    // The pause keeps both items queued. It also shows that cancelling everything of one phone
    // lifts that phone's pause and not the other's.
    manager->pause({phoneA, phoneB});
    Item a = add(phoneA, "a");
    Item b = add(phoneB, "b");
    bool scanOfAStopped = false;
    bool scanOfBStopped = false;
    manager->registerScan(phoneA, [&] { scanOfAStopped = true; });
    manager->registerScan(phoneB, [&] { scanOfBStopped = true; });

    manager->cancelAll("Google Phone A");
    EXPECT_EQ(states({a, b}), (QStringList{"cancelled", "queued"}));
    EXPECT_TRUE(scanOfAStopped);
    EXPECT_FALSE(scanOfBStopped);
    EXPECT_EQ(manager->pausedPhones(), (std::set<std::uint64_t>{phoneB}));
}

// A queued item is reported inside cancel, a running one once its run has stopped, hence the
// checks on both sides of the settle. Cancelling an item that has already ended must not report it
// again.
TEST_F(TransferWorkerTest, CancellingAnItemCallsTheFinishedCallbackOnceWhateverItsState) {
    Item running = add(phoneA, "running");
    ManualClock::settle();
    Item queued = add(phoneA, "queued");

    manager->cancel(queued);
    EXPECT_THAT(finished, ElementsAre(queued));
    manager->cancel(running);
    EXPECT_THAT(finished, ElementsAre(queued));
    ManualClock::settle();
    EXPECT_THAT(finished, ElementsAre(queued, running));
    EXPECT_EQ(stateName(running->state()), "cancelled");

    manager->cancel(running);
    EXPECT_EQ(finished.size(), 2u);
}

TEST_F(TransferWorkerTest, RemoveTakesOnlyFinishedItems) {
    Item running = add(phoneA, "running");
    Item done = add(phoneA, "done");
    ManualClock::settle();
    attempt->open(*done);
    ManualClock::settle();

    manager->remove({running->id, done->id});
    EXPECT_THAT(manager->items(), ElementsAre(running));
    EXPECT_TRUE(manager->latestFinished(std::nullopt, 5).empty());
    EXPECT_EQ(manager->completedInList(), 0);
    EXPECT_EQ(done->manager, nullptr);
}

TEST_F(TransferWorkerTest, UpcomingListsEveryRunningItemThenQueuedOnesUpToTheLimit) {
    Item a = add(phoneA, "a");
    Item b = add(phoneA, "b");
    ManualClock::settle();
    EXPECT_THAT(manager->upcoming(std::nullopt, 1), ElementsAre(a, b));

    attempt->finishAtOnce();
    attempt->open(*b);
    ManualClock::settle();
    // The free lane has ended; the other one is busy with a.
    std::vector<Item> queued;
    for (int index = 0; index < 5; ++index)
        queued.push_back(add(phoneA, "q" + QString::number(index)));
    EXPECT_THAT(manager->upcoming(std::nullopt, 1), ElementsAre(a));
    // Running items use up the limit, so a and two queued ones make 3; yet the limit never cuts
    // running ones, as the first check shows.
    EXPECT_THAT(manager->upcoming("Google Phone A", 3), ElementsAre(a, queued[0], queued[1]));
    EXPECT_TRUE(manager->upcoming("Google Phone B", 3).empty());
}

// The list is newest first and holds failed items too. x fails, y completes, then x runs again, so
// x moves from second place to the front and must not appear twice.
TEST_F(TransferWorkerTest, LatestFinishedListsAnItemThatFinishedTwiceOnceAtItsLatestFinish) {
    attempt->failWith(std::make_exception_ptr(std::runtime_error("Refused")));
    Item x = add(phoneA, "x");
    ManualClock::settle();
    attempt->finishAtOnce();
    Item y = add(phoneA, "y");
    ManualClock::settle();
    EXPECT_THAT(manager->latestFinished(std::nullopt, 5), ElementsAre(y, x));

    x->setState(State::queued());
    manager->resume({phoneA});
    ManualClock::settle();
    EXPECT_EQ(stateName(x->state()), "completed");
    EXPECT_THAT(manager->latestFinished(std::nullopt, 5), ElementsAre(x, y));
    EXPECT_THAT(manager->latestFinished(std::nullopt, 1), ElementsAre(x));
}

TEST_F(TransferWorkerTest, PendingItemsKeepInterruptedOnesOnlyWhenTransfersResume) {
    manager->pause({phoneA});
    Item active = add(phoneA, "active");
    Item interrupted = add(phoneA, "cut");
    interrupted->setInterruptedByDisconnect(true);
    interrupted->setState(State::failed("Phone disconnected"));
    Item later = add(phoneA, "later");
    // Two items now share one phone path, and the later one takes the single map entry. The three
    // items therefore give 2 entries when transfers resume, and 1 when the interrupted item is
    // left out.
    later->setPhonePath(active->phonePath());

    for (bool resuming : {true, false}) {
        SCOPED_TRACE(resuming);
        defaults->set("resumeTransfers", resuming);
        std::map<QString, Item> pending = manager->pendingItems("Google Phone A");
        EXPECT_EQ(pending.size(), resuming ? 2u : 1u);
        EXPECT_EQ(pending[active->phonePath()], later);
        EXPECT_EQ(pending.contains(interrupted->phonePath()), resuming);
    }
}

TEST_F(TransferWorkerTest, ChosenByHandCountsActiveItemsOutsideCopyRuns) {
    manager->pause({phoneA});
    add(phoneA, "by hand");
    add(phoneA, "in a run")->setInCopyRun(true);
    add(phoneA, "done")->setState(State::completed());
    EXPECT_EQ(manager->chosenByHand(std::nullopt), 1);
    EXPECT_EQ(manager->chosenByHand("Google Phone B"), 0);
}

// --- One run ---

TEST_F(TransferWorkerTest, ARunEndsWithTheOutcomeOfItsAttempt) {
    // Attempts end after 2 s. A transport error is held for 2 s more, in which a disconnect could
    // still explain it, and that wait counts as active time: 4.0 s against 2.0 s for the others.
    // Both kinds of cancellation end as cancelled, not failed, without a wait.
    struct Case {
        const char *ending;
        std::exception_ptr error; // none: the attempt finishes
        QString outcome;
        std::chrono::seconds grace{0}; // waited for a disconnect to be reported
    };
    const std::vector<Case> cases = {
        {"finished", nullptr, "completed"},
        {"a phone error", std::make_exception_ptr(mtpkit::MTPError::transport("Pipe error")),
         "failed: " + QString::fromStdString(mtpkit::MTPError::transport("Pipe error").description()), 2s},
        {"a cancelled transaction", std::make_exception_ptr(mtpkit::MTPError::cancelled()), "cancelled"},
        {"a cancellation", std::make_exception_ptr(mtpkit::CancellationError()), "cancelled"},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.ending);
        finished.clear();
        Item item = add(phoneA, test.ending, 10'000'000);
        ManualClock::settle();
        clock->advance(2s);
        if (test.error)
            attempt->fail(*item, test.error);
        else
            attempt->open(*item);
        ManualClock::settle();
        clock->advance(test.grace);
        EXPECT_EQ(stateName(item->state()), test.outcome);
        EXPECT_THAT(finished, ElementsAre(item));
        EXPECT_EQ(item->finishedAt(), clock->now());
        EXPECT_DOUBLE_EQ(item->activeSeconds(), 2.0 + double(test.grace.count()));
        EXPECT_EQ(item->task, nullptr);
        EXPECT_TRUE(manager->running().empty());
    }
}

// The rate is taken over the run's own span: 10,000,000 bytes in the 2 s before open give
// 5,000,000 per second.
TEST_F(TransferWorkerTest, ACompletedRunCountsItsBytesOverItsOwnTime) {
    bool completedCalled = false;
    Item item = download(phoneA, "movie.mp4", 10'000'000);
    item->onCompleted = [&] {
        completedCalled = true;
        EXPECT_EQ(stateName(item->state()), "completed");
    };
    manager->add(item);
    ManualClock::settle();
    EXPECT_EQ(item->startedAt(), clock->now());
    EXPECT_TRUE(item->runToken);
    clock->advance(2s);
    attempt->open(*item);
    ManualClock::settle();
    EXPECT_TRUE(completedCalled);
    EXPECT_EQ(item->transferredBytes(), 10'000'000u);
    EXPECT_DOUBLE_EQ(item->bytesPerSecond(), 5'000'000.0);
}

TEST_F(TransferWorkerTest, ACompletedUploadTellsWhichPhoneFolderChanged) {
    std::vector<std::uint32_t> changed;
    transferHost.onUploadFinished = [&](std::uint64_t device, std::uint32_t storage, std::uint32_t parent,
                                        const std::optional<mtpkit::MTPObject> &) {
        EXPECT_EQ(device, phoneA);
        changed = {storage, parent};
    };
    auto upload = std::make_shared<TransferItem>(TransferItem::Direction::upload, phoneA, "a.txt", 3);
    upload->setStorageID(0x10001);
    upload->setParentHandle(42);
    manager->add(upload);
    ManualClock::settle();
    attempt->open(*upload);
    // Read without a settle: the host has been told by the time open returns.
    EXPECT_EQ(changed, (std::vector<std::uint32_t>{0x10001, 42}));
}

// The item fails before it starts, so it gets neither a start nor a finish time, and the finished
// callback is not called.
TEST_F(TransferWorkerTest, AnItemWhosePhoneIsGoneFailsWithoutFinishing) {
    Item item = download(phoneB, "b");
    manager->add(item);
    ManualClock::settle();
    EXPECT_EQ(stateName(item->state()), "failed: Phone disconnected");
    EXPECT_FALSE(item->finishedAt());
    EXPECT_FALSE(item->startedAt());
    EXPECT_TRUE(finished.empty());
    EXPECT_TRUE(attempt->started().empty());
}

TEST_F(TransferWorkerTest, AnItemCutOffByItsPhoneKeepsTheDisconnectsOutcome) {
    Item item = add(phoneA, "a");
    ManualClock::settle();
    attempt->fail(*item, std::make_exception_ptr(mtpkit::MTPError::notConnected()));
    ManualClock::settle();
    // Ejected while the run waits to hear of it.
    manager->deviceDisconnected(phoneA, "Phone ejected");
    // Lets the run's wait for a disconnect pass. The item has failed already by then, so the run
    // must neither replace the reason nor report the item a second time.
    clock->advance(std::chrono::seconds(2));
    ManualClock::settle();
    EXPECT_EQ(stateName(item->state()), "failed: Phone ejected");
    EXPECT_TRUE(item->finishedAt());
    EXPECT_THAT(finished, ElementsAre(item)) << "reported once, by the disconnect";
}

TEST_F(TransferWorkerTest, ARunWhoseItemWasPutBackMeanwhileLeavesItAlone) {
    Item item = add(phoneA, "a");
    ManualClock::settle();
    manager->pause({phoneA});
    // Put back by hand before the paused run has had a turn to stop. The run ends with an item
    // that no longer reads running, so it must not mark it completed, although its attempt was
    // opened.
    item->setState(State::queued());
    attempt->open(*item);
    ManualClock::settle();
    EXPECT_EQ(stateName(item->state()), "queued");
    EXPECT_FALSE(item->finishedAt());
    EXPECT_TRUE(finished.empty());
}

TEST_F(TransferWorkerTest, WorkersAndRunsEndQuietlyWhenTheManagerGoes) {
    Item a = add(phoneA, "a");
    Item b = add(phoneA, "b");
    ManualClock::settle();
    // Both runs are still held when the manager goes, and must then end without changing a or
    // reporting anything. The 5 s below go past the 2 s that a transport error would wait.
    manager.reset();
    attempt->open(*a);
    attempt->fail(*b, std::make_exception_ptr(mtpkit::MTPError::transport("Pipe error")));
    ManualClock::settle();
    clock->advance(5s);
    EXPECT_EQ(stateName(a->state()), "running");
    EXPECT_TRUE(finished.empty());
}
