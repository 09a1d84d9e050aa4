/*
 * Checks how byte counts reported during a transfer are thinned out, turned into a speed and
 * applied to the item. The tests put an item into the running state by hand, build a reporter on
 * it and move a manual clock. Counts reach the item through pending work, so settle() has to run
 * before the item is read.
 */
#include "TransferFixture.h"

#include "app/transfers/detail/ProgressReporter.h"

#include "MTPKit/runtime/SerialQueue.h"

#include <gmock/gmock.h>

#include <atomic>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;

namespace {

class ProgressReporterTest : public TransferTest {
protected:
    void SetUp() override {
        TransferTest::SetUp();
        attach(phoneA, "Phone A");
        // While the phone is paused the manager leaves added items queued, so only started() moves
        // them to running.
        manager->pause({phoneA});
    }

    // An item of the manager as a run has just started it.
    Item started(std::uint64_t resumedFrom = 0) {
        Item item = add(phoneA, "movie.mp4", 100'000'000);
        item->setState(State::running());
        item->setStartedAt(clock->now());
        item->setResumedFrom(resumedFrom);
        return item;
    }
};

} // namespace

TEST_F(ProgressReporterTest, ACountWithinTheIntervalOfTheLastOneIsDropped) {
    Item item = started();
    ProgressReporter reporter(item);
    ASSERT_EQ(reporter.interval(), ProgressReporter::lightInterval);
    std::vector<std::uint64_t> applied;
    QObject::connect(item.get(), &TransferItem::transferredBytesChanged,
                     [&] { applied.push_back(item->transferredBytes()); });

    reporter.report(100);
    clock->advance(0.05s);
    reporter.report(200);
    clock->advance(0.07s);
    // The gap is measured from the last count that passed, not from the dropped one: 0.12s after
    // 100, though only 0.07s after 200.
    reporter.report(300);
    ManualClock::settle();
    EXPECT_EQ(applied, (std::vector<std::uint64_t>{100, 300}));
}

TEST_F(ProgressReporterTest, TheIntervalIsFixedFromTheLoadWhenTheRunStarts) {
    struct Case {
        Load load;
        mtpkit::Seconds interval;
    };
    const std::vector<Case> cases = {
        {{"one active", 1, 0, false}, 0.1s},
        {{"150 active, 50 completed", 150, 50, false}, 0.1s},
        {{"151 active, 50 completed", 151, 50, false}, 0.5s},
        {{"a scan line", 1, 0, true}, 0.5s},
        {{"nothing active", 0, 1, false}, 0.5s},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.load.name);
        const std::vector<Item> items = loaded(test.load);
        ProgressReporter reporter(items.back());
        // The scan line is cleared after the reporter is built, yet that case still expects 0.5s,
        // because the interval is not worked out again.
        manager->setLooking(std::nullopt, std::nullopt);
        EXPECT_EQ(reporter.interval(), test.interval);
    }
    Item orphan = download(phoneA, "orphan");
    EXPECT_EQ(ProgressReporter(orphan).interval(), 0.5s);
}

TEST_F(ProgressReporterTest, TheSpeedCountsOnlyThisRunsBytesOverAtLeastAMillisecond) {
    Item resumed = started(40'000'000);
    ProgressReporter reporter(resumed);
    clock->advance(2s);
    reporter.report(50'000'000);
    ManualClock::settle();
    EXPECT_EQ(resumed->transferredBytes(), 50'000'000u);
    // 10,000,000 new bytes over 2s; counting the resumed 40,000,000 as well would give 25,000,000.
    EXPECT_DOUBLE_EQ(resumed->bytesPerSecond(), 5'000'000.0);

    Item quick = started();
    ProgressReporter first(quick);
    clock->advance(0.0002s);
    first.report(1000);
    ManualClock::settle();
    // The real 0.0002s would give 5,000,000 bytes per second; the floor of one millisecond gives
    // 1,000,000.
    EXPECT_DOUBLE_EQ(quick->bytesPerSecond(), 1'000'000.0);
}

TEST_F(ProgressReporterTest, CountsFromADeviceThreadReachTheItemInTheOrderTheyPassed) {
    Item item = started();
    auto reporter = std::make_shared<ProgressReporter>(item);
    std::vector<std::uint64_t> applied;
    QObject::connect(item.get(), &TransferItem::transferredBytesChanged,
                     [&] { applied.push_back(item->transferredBytes()); });

    mtpkit::SerialQueue device("Corvane.MTP.test");
    std::atomic<bool> done = false;
    device.post([&] {
        for (std::uint64_t count = 1; count <= 20'000; ++count)
            reporter->report(count);
        done = true;
    });
    // The clock moves while the counts arrive, so some of them pass.
    while (!done) {
        clock->advance(0.1s);
        ManualClock::settle();
    }
    // Counts that passed after the loop's last settle may still be waiting when done is seen.
    ManualClock::settle();
    ASSERT_FALSE(applied.empty());
    EXPECT_TRUE(std::is_sorted(applied.begin(), applied.end()));
    EXPECT_EQ(item->transferredBytes(), applied.back());
}
