/*
 * Checks the progress snapshots a TransferManager publishes for the whole queue and computes for
 * single phones. Time comes from a manual clock and copies wait at a gate, so a test moves bytes
 * and seconds by hand, then reads the snapshot. A snapshot changes when a ticker wakes on that
 * clock, when publishProgress is called, or when a call such as pause publishes by itself. Tests
 * therefore either advance the clock or publish before they compare numbers.
 */
#include "TransferFixture.h"

#include <QSignalSpy>

#include <cmath>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;

namespace {

class TransferProgressTest : public TransferTest {
protected:
    void SetUp() override {
        TransferTest::SetUp();
        attach(phoneA, "Phone A");
        attach(phoneB, "Phone B");
        // Has to come before the first item is added: the gate keeps a copy running until the test
        // opens it or makes it fail.
        attempt->holdAtGate();
    }

    // Copies `item` steadily at 1 MB a second for `seconds`, as its reports would.
    void copy(const Item &item, int seconds) {
        // The bytes go in before the clock moves, so every tick within that second already sees
        // the new megabyte.
        for (int second = 0; second < seconds; ++second) {
            item->setTransferredBytes(item->transferredBytes() + 1'000'000);
            clock->advance(1s);
        }
    }
};

} // namespace

// sleepers() counts those waiting on the manual clock, so 0 means that no ticker was left running
// for an idle queue.
TEST_F(TransferProgressTest, NothingActivePublishesAnIdleSnapshotAndStartsNoTicker) {
    manager->publishProgress();
    EXPECT_EQ(manager->progress(), TransferManager::Progress{});
    EXPECT_EQ(clock->sleepers(), 0u);
}

TEST_F(TransferProgressTest, SpeedAndFinishingTimeAppearAfterFiveSecondsOfCopying) {
    Item item = add(phoneA, "movie.mp4", 100'000'000);
    ManualClock::settle();
    item->setTransferredBytes(1'000'000);
    // One tick of 0.25 s short of five seconds. The bytes done are already published, but speed
    // and finishing time are still held back.
    clock->advance(4.75s);
    EXPECT_EQ(manager->progress().bytesPerSecond, 0.0);
    EXPECT_FALSE(manager->progress().finishesAt);
    EXPECT_EQ(manager->progress().doneBytes, 1'000'000u);

    clock->advance(0.25s);
    // One megabyte over the five seconds since the batch started.
    EXPECT_DOUBLE_EQ(manager->progress().bytesPerSecond, 200'000.0);
    // 99,000,000 bytes are left, and at 200,000 bytes a second they take 495 seconds.
    EXPECT_EQ(manager->progress().finishesAt, clock->now() + 495s);
}

TEST_F(TransferProgressTest, AnyPausedPhoneClearsTheSpeedUntilItIsResumed) {
    Item item = add(phoneA, "movie.mp4", 100'000'000);
    ManualClock::settle();
    copy(item, 6);
    EXPECT_GT(manager->progress().bytesPerSecond, 0.0);

    // Phone B has no items at all, yet its pause clears the speed of the copy running on phone A.
    manager->pause({phoneB});
    EXPECT_EQ(manager->progress().bytesPerSecond, 0.0);
    EXPECT_FALSE(manager->progress().finishesAt);
    copy(item, 6);
    EXPECT_EQ(manager->progress().bytesPerSecond, 0.0);

    manager->resume({phoneB});
    // Measuring starts over at the resume: after 4 s there is still no speed, and the next 2 s
    // carry it past the five seconds needed.
    copy(item, 4);
    EXPECT_EQ(manager->progress().bytesPerSecond, 0.0);
    copy(item, 2);
    EXPECT_DOUBLE_EQ(manager->progress().bytesPerSecond, 1'000'000.0);
}

// Active and completed items count together: 150 + 50 = 200 is still a light load, 150 + 60 = 210
// is not. A scan line slows the ticker even with a single item.
TEST_F(TransferProgressTest, TheTickerSlowsDownForLargeBatchesAndScans) {
    struct Case {
        Load load;
        mtpkit::Seconds interval;
    };
    const std::vector<Case> cases = {
        {{"150 active, 50 completed", 150, 50, false}, 0.25s},
        {{"150 active, 60 completed", 150, 60, false}, 3s},
        {{"a scan line", 1, 0, true}, 3s},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.load.name);
        loaded(test.load);
        EXPECT_EQ(manager->lightLoad(), test.interval == 0.25s);
        // The first wait was chosen when the first item was added.
        clock->advance(0.25s);

        // This changes the count without publishing it, so alreadyFiles works as a marker: it
        // turns from 0 to 5 exactly when the next tick publishes. Looking 0.01 s before the
        // interval ends and again at its end pins down the length of the wait.
        manager->setAlreadyPresent(5, 500);
        clock->advance(test.interval - 0.01s);
        EXPECT_EQ(manager->progress().alreadyFiles, 0);
        clock->advance(0.01s);
        EXPECT_EQ(manager->progress().alreadyFiles, 5);
        manager->cancelAll(std::nullopt);
        // Three seconds is the longest interval, so a ticker still waiting wakes and finds nothing
        // active before the next row loads its items.
        clock->advance(3s);
    }
}

TEST_F(TransferProgressTest, TheTickerStopsOneTickAfterTheLastItemFinished) {
    Item item = add(phoneA, "a");
    ManualClock::settle();
    attempt->open(*item);
    EXPECT_EQ(manager->progress().active, 0);
    EXPECT_EQ(manager->progress().copied, 1);
    // Finishing the item updates the snapshot at once, but the ticker is still asleep. It ends at
    // its next wake, when it finds nothing active.
    EXPECT_EQ(clock->sleepers(), 1u);
    clock->advance(0.25s);
    EXPECT_EQ(clock->sleepers(), 0u);
}

TEST_F(TransferProgressTest, TheShareDoneCountsFilesAlreadyPresentAndNeverPassesTheWhole) {
    manager->pause({phoneA});
    Item item = add(phoneA, "a", 100);
    // The phone is paused and the state set by hand, so no real run changes the byte count behind
    // the test.
    item->setState(State::running());
    manager->setAlreadyPresent(1, 100);
    item->setTransferredBytes(50);
    manager->publishProgress();
    // Files already present count on both sides: (50 + 100) / (100 + 100) = 0.75. doneBytes leaves
    // them out and stays at 50.
    EXPECT_DOUBLE_EQ(manager->progress().fraction, 0.75);
    EXPECT_EQ(manager->progress().doneBytes, 50u);

    item->setTransferredBytes(400); // the file grew while it was copied
    manager->publishProgress();
    // Without a cap this would be (400 + 100) / 200 = 2.5.
    EXPECT_DOUBLE_EQ(manager->progress().fraction, 1.0);
}

// Empty files move no bytes: the share done then counts files, else it would read 0% to the end.
TEST_F(TransferProgressTest, ABatchOfEmptyFilesCountsItsFilesDone) {
    std::vector<Item> items;
    for (const char *name : {"a", "b", "c", "d"})
        items.push_back(add(phoneA, name, 0));
    ManualClock::settle();
    manager->publishProgress();
    EXPECT_DOUBLE_EQ(manager->progress().fraction, 0.0);
    attempt->open(*items[0]);
    manager->publishProgress();
    EXPECT_DOUBLE_EQ(manager->progress().fraction, 0.25);
    // Four files found in place join both sides of the count: (1 + 4) done of (4 + 4) in all.
    manager->setAlreadyPresent(4, 0);
    manager->publishProgress();
    EXPECT_DOUBLE_EQ(manager->progress().fraction, 5.0 / 8.0) << "the files found in place count too";
}

TEST_F(TransferProgressTest, TheFolderLabelOfTheFirstRunningItem) {
    struct Case {
        QString phonePath;
        std::optional<QString> group;
        QString label;
    };
    // The label is the folder directly above the file, with empty parts between slashes skipped. A
    // path without a folder, or no path, falls back to the file's name, and a group name wins over
    // the path.
    const std::vector<Case> cases = {
        {"/DCIM/Camera/IMG_1.jpg", {}, "Camera"},
        {"IMG_1.jpg", {}, "IMG_1.jpg"},
        {"", {}, "IMG_1.jpg"},
        {"//DCIM//IMG_1.jpg", {}, "DCIM"},
        {"/DCIM/Camera/IMG_1.jpg", QString("Photos"), "Photos"},
    };
    for (const Case &test : cases) {
        TransferItem item(TransferItem::Direction::download, phoneA, "IMG_1.jpg", 1);
        item.setPhonePath(test.phonePath);
        item.setGroup(test.group);
        EXPECT_EQ(TransferManager::folderName(item), test.label) << test.phonePath.toStdString();
    }
    Item first = add(phoneA, "first.jpg");
    // Its folder would give "Music", so reading "DCIM" below shows that the label comes from the
    // first item.
    add(phoneA, "second.jpg")->setPhonePath("Internal shared storage/Music/second.mp3");
    ManualClock::settle();
    clock->advance(0.25s);
    EXPECT_EQ(manager->progress().folder, "DCIM");
}

TEST_F(TransferProgressTest, SnapshotsDifferingInPausedPhonesOrHoldingANaNAreUnequal) {
    TransferManager::Progress paused;
    paused.pausedPhones = {phoneA};
    EXPECT_NE(paused, TransferManager::Progress{});
    TransferManager::Progress unknown;
    // NaN differs from itself, so a snapshot holding one is unequal even to itself.
    unknown.fraction = std::nan("");
    EXPECT_NE(unknown, unknown);
}

TEST_F(TransferProgressTest, PublishingTellsObserversOnlyOfAChangedSnapshot) {
    QSignalSpy changed(manager.get(), &TransferManager::progressChanged);
    manager->publishProgress();
    EXPECT_EQ(changed.count(), 0);
    manager->pause({phoneA});
    // The pause publishes by itself, while the explicit publish above changed nothing and stayed
    // silent.
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(TransferProgressTest, AScanLineKeepsItsPhoneAndItsEndClosesAnIdleBatch) {
    bool stopped = false;
    manager->registerScan(phoneA, [&] { stopped = true; });
    manager->setLooking("Looking at DCIM", phoneA);
    manager->setAlreadyPresent(3, 300);
    EXPECT_EQ(manager->progress().alreadyFiles, 0); // not published by itself
    // A null phone here keeps the phone given before. Setting the line also publishes, which
    // brings out the count stored by setAlreadyPresent.
    manager->setLooking("Looking at Music", std::nullopt);
    EXPECT_EQ(manager->progress().looking, "Looking at Music");
    EXPECT_EQ(manager->progress().alreadyFiles, 3);

    // The line belongs to phone A still, so a cancel of that phone's work ends it.
    manager->cancelAll("Google Phone A");
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(manager->progress().looking);
    // No item is active, so ending the scan also closes the batch and clears what it had found in
    // place.
    EXPECT_EQ(manager->progress().alreadyFiles, 0);
    EXPECT_EQ(manager->progress().alreadyBytes, 0u);
}

TEST_F(TransferProgressTest, EndedScansAreNoLongerStoppedByACancel) {
    int stopped = 0;
    const QUuid first = manager->registerScan(phoneA, [&] { ++stopped; });
    const QUuid second = manager->registerScan(phoneA, [&] { ++stopped; });
    manager->endScan(first, phoneA);
    // An id that was never registered is ignored and leaves the second scan in place.
    manager->endScan(QUuid::createUuid(), phoneA);
    manager->cancelAll(std::nullopt);
    // Only the second scan was still registered, so one callback ran.
    EXPECT_EQ(stopped, 1);
    manager->endScan(second, phoneA);
    manager->cancelAll(std::nullopt);
    EXPECT_EQ(stopped, 1);
}

// Two phones copying at once: the progress of one holds its own part of the batch, its scan,
// its pause and its speed, while the whole queue's progress holds both.
TEST_F(TransferProgressTest, EachPhonesProgressHoldsOnlyItsOwnWork) {
    // Device numbers and history keys are passed side by side and have to name the same phones.
    const auto of = [this](std::uint64_t id) {
        return manager->progressOf({id}, {phones.find(id)->historyKey()});
    };
    Item done = add(phoneA, "done.jpg", 1'000'000);
    Item movie = add(phoneA, "movie.mp4", 10'000'000);
    Item other = add(phoneB, "other.mp4", 4'000'000);
    other->setPhonePath("Internal shared storage/Movies/other.mp4");
    ManualClock::settle();
    attempt->open(*done);
    ManualClock::settle();
    copy(movie, 6);

    const TransferManager::Progress a = of(phoneA);
    EXPECT_EQ(a.active, 1);
    EXPECT_EQ(a.activeBytes, 10'000'000u);
    EXPECT_EQ(a.copied, 1);
    // 1 MB from the finished file plus 6 MB of the movie, out of 1 + 10 = 11 MB. activeBytes above
    // stays at the movie's full 10 MB, not what is left of it.
    EXPECT_EQ(a.doneBytes, 7'000'000u);
    EXPECT_DOUBLE_EQ(a.fraction, 7.0 / 11.0);
    EXPECT_EQ(a.folder, "DCIM");
    // Only A moves bytes: its speed is the queue's, its finish comes when its own 4 MB are in.
    EXPECT_GT(a.bytesPerSecond, 0.0);
    EXPECT_DOUBLE_EQ(a.bytesPerSecond, manager->progress().bytesPerSecond);
    // The cast brings the fractional seconds to the resolution of Date, without which the exact
    // comparison could not hold.
    EXPECT_EQ(a.finishesAt, clock->now() + std::chrono::duration_cast<mtpkit::Date::duration>(
                                               mtpkit::Seconds(4'000'000 / a.bytesPerSecond)));
    const TransferManager::Progress b = of(phoneB);
    EXPECT_EQ(b.active, 1);
    EXPECT_EQ(b.activeBytes, 4'000'000u);
    EXPECT_EQ(b.copied, 0);
    EXPECT_EQ(b.doneBytes, 0u);
    EXPECT_EQ(b.folder, "Movies");
    EXPECT_EQ(b.bytesPerSecond, 0.0);
    EXPECT_FALSE(b.finishesAt);
    EXPECT_EQ(manager->progress().active, 2);
    EXPECT_EQ(manager
                  ->progressOf({phoneA, phoneB},
                               {phones.find(phoneA)->historyKey(), phones.find(phoneB)->historyKey()})
                  .active,
              2);

    manager->setLooking("Looking at Music", phoneB);
    // This call takes no phone, so the count goes to the phone of the scan line, B, and A still
    // reads 0.
    manager->setAlreadyPresent(3, 300);
    manager->pause({phoneB});
    EXPECT_EQ(of(phoneB).looking, "Looking at Music");
    EXPECT_EQ(of(phoneB).alreadyFiles, 3);
    EXPECT_EQ(of(phoneB).pausedPhones, std::set<std::uint64_t>{phoneB});
    EXPECT_FALSE(of(phoneA).looking);
    EXPECT_EQ(of(phoneA).alreadyFiles, 0);
    EXPECT_TRUE(of(phoneA).pausedPhones.empty());
    // A null text ends the scan line.
    manager->setLooking(std::nullopt, std::nullopt);

    movie->setObject(mtpkit::MTPObject{.handle = 5, .name = "movie.mp4"}); // what a retry copies again
    attempt->fail(*movie, std::make_exception_ptr(std::runtime_error("The phone went away")));
    ManualClock::settle();
    EXPECT_TRUE(of(phoneA).hasRetryable);
    EXPECT_FALSE(of(phoneB).hasRetryable);
    EXPECT_EQ(manager->retryableCount(phones.find(phoneA)->historyKey()), 1);
    EXPECT_EQ(manager->retryableCount(phones.find(phoneB)->historyKey()), 0);
}
