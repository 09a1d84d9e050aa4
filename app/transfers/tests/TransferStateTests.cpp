/*
 * Checks that the manager's counts, byte totals, queues and finished log stay in step as items
 * change state. The phone is paused, so items move only when a test calls setState, and the
 * manager is expected to adjust its figures on each change. The figures are gathered into one
 * Counts value and compared as a whole, which also catches a change in a figure that should have
 * stayed put. The last tests cover repeated finishing and the trimming of a long list.
 */
#include "TransferFixture.h"

#include <gmock/gmock.h>

#include <functional>

using namespace corvane;
using namespace corvane::test;
using ::testing::ElementsAre;

namespace {

// What the state bookkeeping leaves behind.
struct Counts {
    // Queued and running items together; pending is the sum of their full sizes.
    int active = 0;
    std::uint64_t pending = 0;
    // Completed items of the current batch. The number survives the end of the batch and returns
    // to 0 when a new one starts, whereas copiedBytes is already 0 once the batch ends.
    int copied = 0;
    std::uint64_t copiedBytes = 0;
    int completedInList = 0;
    int retryable = 0;
    TransferManager::Totals phone;
    std::size_t queued = 0; // entries in the phone's queue
    std::size_t running = 0;
    std::size_t finishedLog = 0;
    // The default compares every field, so a field added here is checked at once, but PrintTo has
    // to be extended by hand to show it.
    bool operator==(const Counts &) const = default;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print both sides of a failed
// comparison.
void PrintTo(const Counts &counts, std::ostream *out) {
    *out << "{active " << counts.active << ", pending " << counts.pending << ", copied " << counts.copied
         << ", copiedBytes " << counts.copiedBytes << ", completedInList " << counts.completedInList
         << ", retryable " << counts.retryable << ", phone (" << counts.phone.count << ", "
         << counts.phone.bytes << "), queued " << counts.queued << ", running " << counts.running
         << ", finishedLog " << counts.finishedLog << "}";
}

// Two items of a paused phone, so that nothing runs them: `photo` (100 bytes, with a phone
// object, so it can be retried) and `note` (50 bytes, a planning failure has neither object
// nor source).
class TransferStateTest : public TransferTest {
protected:
    void SetUp() override {
        TransferTest::SetUp();
        attach(phoneA, "Phone A");
        manager->pause({phoneA});
        photo->setObject(mtpkit::MTPObject{.handle = 5, .name = "photo.jpg", .size = 100});
    }

    Counts counts() const {
        // The pointer is null when the phone has no queue, which counts as 0 entries below.
        const std::vector<Item> *queue = manager->queue(phoneA);
        // The values are matched to the fields of Counts by position, so the order here must
        // follow the order there.
        return {manager->activeCount(),
                manager->pendingBytes(),
                manager->completedCount(),
                manager->completedBytes(),
                manager->completedInList(),
                manager->retryableCount(),
                manager->activeTotals("Google Phone A"),
                queue ? queue->size() : 0,
                manager->running().size(),
                manager->finishedLog().size()};
    }

    // Made but not yet handed to the manager, so each test decides when to add it.
    Item photo = download(phoneA, "photo.jpg", 100);
    Item note = download(phoneA, "note.txt", 50);
};

} // namespace

TEST_F(TransferStateTest, EachChangeOfStateLeavesTheCountsTotalsAndQueuesInStep) {
    using Changes = std::function<void(const Item &photo, const Item &note, TransferManager &manager)>;
    // Expected figures are positional too: {1, 50, 1, 100, 1, 0, {1, 50}, 2, 0, 1} reads as 1
    // active with 50 bytes pending, 1 copied with 100 bytes, 1 completed in the list, 0 retryable,
    // the phone's 1 item of 50 bytes, 2 queue entries, 0 running and 1 in the finished log.
    struct Case {
        const char *name;
        Changes changes;
        Counts expected;
    };
    const std::vector<Case> cases = {
        {"both listed", [](auto &, auto &, auto &) {}, {2, 150, 0, 0, 0, 0, {2, 150}, 2, 0, 0}},
        {"running",
         [](const Item &photo, auto &, auto &) { photo->setState(State::running()); },
         {2, 150, 0, 0, 0, 0, {2, 150}, 2, 1, 0}},
        {"running and back to queued",
         [](const Item &photo, auto &, auto &) {
             photo->setState(State::running());
             // The old queue entry stays and a new one is appended, giving 3 entries for 2 items,
             // so the queue's size is not the number of waiting items.
             photo->setState(State::queued());
         },
         {2, 150, 0, 0, 0, 0, {2, 150}, 3, 0, 0}},
        {"one completed",
         [](const Item &photo, auto &, auto &) {
             photo->setState(State::running());
             photo->setState(State::completed());
         },
         {1, 50, 1, 100, 1, 0, {1, 50}, 2, 0, 1}},
        {"the batch ends and its count of copied files stays",
         [](const Item &photo, const Item &note, auto &) {
             photo->setState(State::completed());
             note->setState(State::completed());
         },
         {0, 0, 2, 0, 2, 0, {0, 0}, 2, 0, 2}},
        {"a completed item queued again starts a new batch",
         [](const Item &photo, const Item &note, auto &) {
             photo->setState(State::completed());
             note->setState(State::completed());
             // The item leaves the completed ones, 2 to 1, but its entry in the finished log
             // stays.
             photo->setState(State::queued());
         },
         {1, 100, 0, 0, 1, 0, {1, 100}, 3, 0, 2}},
        {"a failure that can be retried, then another text",
         [](const Item &photo, auto &, auto &) {
             photo->setState(State::failed("Disk full"));
             // Only the text changes, so the item is still counted once as retryable and once in
             // the log.
             photo->setState(State::failed("Pipe error"));
         },
         {1, 50, 0, 0, 0, 1, {1, 50}, 2, 0, 1}},
        {"a planning failure cannot be retried",
         [](auto &, const Item &note, auto &) { note->setState(State::failed("Disk full")); },
         {1, 100, 0, 0, 0, 0, {1, 100}, 2, 0, 1}},
        {"a failed item queued again",
         [](const Item &photo, auto &, auto &) {
             photo->setState(State::failed("Disk full"));
             photo->setState(State::queued());
         },
         {2, 150, 0, 0, 0, 0, {2, 150}, 3, 0, 1}},
        {"a size that grew while it was active never takes the totals below 0",
         [](const Item &photo, auto &, auto &) {
             photo->setTotalBytes(300);
             // The totals took in 100 + 50 = 150 when the items were added, and completing takes
             // away 300. The totals are unsigned, so without a floor at 0 they would wrap to a
             // huge number.
             photo->setState(State::completed());
         },
         {1, 0, 1, 300, 1, 0, {1, 0}, 2, 0, 1}},
        {"a removed completed item",
         [](const Item &photo, auto &, TransferManager &manager) {
             photo->setState(State::completed());
             // Removing also takes the item out of the batch's copied count and the finished log,
             // but its queue entry stays.
             manager.remove({photo->id});
         },
         {1, 50, 0, 0, 0, 0, {1, 50}, 2, 0, 0}},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        manager = std::make_unique<TransferManager>();
        // The qualified call runs the base setup alone, after the new manager is in place. The
        // pause is repeated because the earlier one was made on the old manager.
        TransferTest::SetUp();
        manager->pause({phoneA});
        photo = download(phoneA, "photo.jpg", 100);
        photo->setObject(mtpkit::MTPObject{.handle = 5, .name = "photo.jpg", .size = 100});
        note = download(phoneA, "note.txt", 50);
        // A leftover token from an earlier run; add() has to clear it so that the item starts
        // unclaimed.
        photo->runToken = QUuid::createUuid();
        manager->add(photo);
        manager->add(note);
        EXPECT_FALSE(photo->runToken);
        test.changes(photo, note, *manager);
        EXPECT_EQ(counts(), test.expected);
    }
}

TEST_F(TransferStateTest, AnItemThatFinishedAndIsListedAgainCountsOnceInTheFinishedLog) {
    manager->add(photo);
    photo->setState(State::failed("x"));
    // It goes from one finished state to another without being queued in between, and must not be
    // logged twice.
    photo->setState(State::cancelled());
    EXPECT_THAT(manager->finishedLog(), ElementsAre(photo));
}

TEST_F(TransferStateTest, The3001stCompletedItemTrimsTheOldestCompletedDownTo2000) {
    std::vector<Item> items;
    // Older than every completed item, yet it survives the trim, which drops completed items only.
    Item failedEarly = add(phoneA, "failed");
    failedEarly->setState(State::failed("x"));
    for (int index = 0; index < 3001; ++index)
        items.push_back(add(phoneA, QString::number(index)));
    for (int index = 0; index < 3000; ++index)
        items[std::size_t(index)]->setState(State::completed());
    EXPECT_EQ(manager->items().size(), 3002u);
    // Exactly 3000 completed items are still allowed; the next one sets off the trim.
    EXPECT_EQ(manager->completedInList(), 3000);

    items.back()->setState(State::completed());
    EXPECT_EQ(manager->completedInList(), 2000);
    EXPECT_EQ(manager->items().size(), 2001u);
    EXPECT_EQ(manager->items().front(), failedEarly);
    // 3001 - 2000 = 1001 items are dropped, indexes 0 to 1000, so 1001 is the oldest completed one
    // left, right behind the failed item.
    EXPECT_EQ(manager->items()[1], items[1001]);
    // A dropped item is detached, so later changes to it no longer reach the manager.
    EXPECT_EQ(items[1000]->manager, nullptr);
    EXPECT_EQ(manager->finishedLog().size(), 2001u);
    // The batch is not touched by the trim.
    EXPECT_EQ(manager->completedCount(), 3001);
}
