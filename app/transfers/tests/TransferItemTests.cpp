/*
 * Exercises a TransferItem through its setters and reads the outcome from its getters, from
 * QSignalSpy counts and from the manager's queue and finished log. Several tests build an item
 * with no manager at all, so each value they read comes from the item alone. Where a manager takes
 * part, its phone is paused before the item is added, which keeps the item queued until the test
 * itself changes its state. Table-driven tests build a new item for each row, so no row inherits
 * fields from the one before.
 */
#include "TransferFixture.h"

#include "app/transfers/TransferRecord.h"

#include <QSignalSpy>

#include <cmath>

using namespace corvane;
using namespace corvane::test;

namespace {

using Direction = TransferItem::Direction;

// Adds nothing to the shared fixture; the subclass only gives these tests a suite name of their
// own.
class TransferItemTest : public TransferTest {};

// Each call builds a new object with equal fields, so setting it twice on an item checks
// comparison by value.
mtpkit::MTPObject photo() {
    return {.handle = 5, .storageID = 0x10001, .parent = 3, .name = "a.jpg", .format = 0x3801, .size = 10};
}

} // namespace

TEST_F(TransferItemTest, ANewItemIsQueuedWithNothingFilledIn) {
    TransferItem item(Direction::download, 7, "a.jpg", 1234);
    EXPECT_FALSE(item.id.isNull());
    EXPECT_EQ(stateName(item.state()), "queued");
    EXPECT_EQ(item.deviceID(), 7u);
    EXPECT_EQ(item.totalBytes(), 1234u);
    // An unset parent reads as all ones while an unset storage reads as 0, so code looking for an
    // unset field cannot use one test for both.
    EXPECT_EQ(item.parentHandle(), 0xFFFFFFFFu);
    EXPECT_EQ(item.storageID(), 0u);
    EXPECT_TRUE(item.deviceName().isEmpty());
    EXPECT_TRUE(item.phonePath().isEmpty());
    EXPECT_TRUE(item.deviceKey().isEmpty());
    EXPECT_FALSE(item.partialToken);
    EXPECT_FALSE(item.replaces());
    EXPECT_FALSE(item.runToken);
    EXPECT_EQ(item.task, nullptr);
    EXPECT_EQ(item.manager, nullptr);
    EXPECT_EQ(item.transferredBytes(), 0u);
    EXPECT_EQ(item.resumedFrom(), 0u);
    EXPECT_EQ(item.bytesPerSecond(), 0.0);
    EXPECT_EQ(item.activeSeconds(), 0.0);
    EXPECT_FALSE(item.startedAt());
    EXPECT_FALSE(item.finishedAt());
    // The same phone and file name still give a different id, so two listings of one file can be
    // told apart.
    EXPECT_NE(TransferItem(Direction::download, 7, "a.jpg", 1).id, item.id);
}

TEST_F(TransferItemTest, AFieldTellsItsObserversOnlyWhenItsValueChanges) {
    TransferItem item(Direction::download, 7, "a.jpg", 10);
    item.setObject(photo());
    item.setDestinationFolder(std::filesystem::path("/home/me/Downloads"));
    item.setFinishedAt(clock->now());
    item.setDeviceName("Pixel");

    // The spies are attached after the first values are in place, so those first changes are not
    // counted.
    QSignalSpy object(&item, &TransferItem::objectChanged);
    QSignalSpy folder(&item, &TransferItem::destinationFolderChanged);
    QSignalSpy finishedAt(&item, &TransferItem::finishedAtChanged);
    QSignalSpy deviceName(&item, &TransferItem::deviceNameChanged);
    QSignalSpy speed(&item, &TransferItem::bytesPerSecondChanged);
    QSignalSpy partial(&item, &TransferItem::partialDownloadChanged);

    item.setObject(photo());
    item.setDestinationFolder(std::filesystem::path("/home/me/Downloads"));
    // The manual clock has not moved since the first call, so this is the same instant again.
    item.setFinishedAt(clock->now());
    item.setDeviceName("Pixel");
    EXPECT_EQ(object.count() + folder.count() + finishedAt.count() + deviceName.count(), 0);

    mtpkit::MTPObject renamed = photo();
    renamed.name = "b.jpg";
    item.setObject(renamed);
    // One differing field is enough: the object keeps its handle and size and changes only its
    // name, and still counts as a new value.
    item.setDeviceName("Pixel 7");
    EXPECT_EQ(object.count(), 1);
    EXPECT_EQ(deviceName.count(), 1);

    // A NaN is never equal to what was there, and a partial download has no equality.
    item.setBytesPerSecond(std::nan(""));
    item.setBytesPerSecond(std::nan(""));
    item.setPartialDownload(std::nullopt);
    item.setPartialDownload(std::nullopt);
    EXPECT_EQ(speed.count(), 2);
    EXPECT_EQ(partial.count(), 2);
}

TEST_F(TransferItemTest, RewritingTheSameStateTellsNeitherObserversNorTheManager) {
    attach(phoneA, "Phone A");
    // Without the pause the manager could start the item, and its own state changes would mix with
    // those counted here.
    manager->pause({phoneA});
    Item item = add(phoneA, "a.jpg");
    QSignalSpy changed(item.get(), &TransferItem::stateChanged);

    item->setState(State::queued());
    // A real return to queued appends an entry to the phone's queue, so a size of 1 shows that the
    // rewrite was dropped before it reached the manager.
    EXPECT_EQ(manager->queue(phoneA)->size(), 1u);
    item->setState(State::failed("Disk full"));
    item->setState(State::failed("Disk full"));
    // Of the three writes so far only the first failure is a change: queued to queued and the
    // repeated failure are both equal to what was there.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(manager->finishedLog().size(), 1u);
    // The text is part of the state, so a failure with another reason is a change even though the
    // item had already failed.
    item->setState(State::failed("Phone disconnected"));
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(stateName(item->state()), "failed: Phone disconnected");
}

TEST_F(TransferItemTest, AnItemWithoutAManagerChangesStateSilently) {
    Item item = download(phoneA, "a.jpg");
    manager->pause({phoneA});
    manager->add(item);
    // The test's own pointer keeps the item alive past its manager. The state change that follows
    // must work without reaching the destroyed manager.
    manager.reset();
    item->setState(State::completed());
    EXPECT_EQ(stateName(item->state()), "completed");
}

// Each row fixes which path wins when several are set. For a download the result beats the exact
// destination, the exact destination beats the folder, and the partial file's target beats the
// folder too. An upload answers with its source alone: its folder and its result are ignored.
TEST_F(TransferItemTest, TheMacSideOfAnItemAndTheNameItIsListedUnder) {
    using Path = std::filesystem::path;
    struct Case {
        const char *name;
        Direction direction;
        std::optional<Path> folder;
        std::optional<Path> exact;
        std::optional<Path> partialTarget;
        std::optional<Path> result;
        std::optional<Path> source;
        std::optional<Path> expected;
        // A download is listed under the last part of its path, so "/d/a (1).jpg" gives "a
        // (1).jpg". An upload keeps the item's own name, "a.jpg", even when its source is called
        // "b.jpg".
        const char *listed;
    };
    const std::vector<Case> cases = {
        {"a download into a folder",
         Direction::download,
         Path("/d"),
         {},
         {},
         {},
         {},
         Path("/d/a.jpg"),
         "a.jpg"},
        {"a download to an exact file",
         Direction::download,
         Path("/d"),
         Path("/e/x.jpg"),
         {},
         {},
         {},
         Path("/e/x.jpg"),
         "x.jpg"},
        {"a download writing under a numbered name",
         Direction::download,
         Path("/d"),
         {},
         Path("/d/a (1).jpg"),
         {},
         {},
         Path("/d/a (1).jpg"),
         "a (1).jpg"},
        {"a finished download",
         Direction::download,
         Path("/d"),
         Path("/e/x.jpg"),
         {},
         Path("/d/a (1).jpg"),
         {},
         Path("/d/a (1).jpg"),
         "a (1).jpg"},
        {"a download with no place yet", Direction::download, {}, {}, {}, {}, {}, {}, "a.jpg"},
        {"an upload",
         Direction::upload,
         Path("/d"),
         {},
         {},
         Path("/r"),
         Path("/s/b.jpg"),
         Path("/s/b.jpg"),
         "a.jpg"},
        {"an upload without a source", Direction::upload, Path("/d"), {}, {}, {}, {}, {}, "a.jpg"},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        TransferItem item(test.direction, 7, "a.jpg", 1);
        item.setDestinationFolder(test.folder);
        item.setExactDestination(test.exact);
        // Set only for rows that name a target, since the mere presence of a partial download
        // could change the path chosen.
        if (test.partialTarget)
            item.setPartialDownload(
                PartialDownload{.partial = Path("/d/.a.part"), .target = *test.partialTarget});
        item.setResultURL(test.result);
        item.setSource(test.source);
        EXPECT_EQ(item.macURL(), test.expected);
        EXPECT_EQ(item.listedName(), QString::fromUtf8(test.listed));
    }
    // With std::filesystem, appending an absolute path replaces the left side, so "/d" /
    // "/etc/passwd" would be "/etc/passwd". The leading slash has to go first for the file to land
    // below the chosen folder.
    TransferItem rooted(Direction::download, 7, "/etc/passwd", 1);
    rooted.setDestinationFolder(Path("/d"));
    EXPECT_EQ(rooted.macURL(), Path("/d/etc/passwd"));
}

// The item's size is 1000, so a partial file of 400 bytes counts as 400 and one of 1500 is capped
// at 1000. An upload reports 0 whatever its partial file holds.
TEST_F(TransferItemTest, KeptBytesAreWhatADownloadsPartialFileHoldsUpToItsSize) {
    struct Case {
        const char *name;
        Direction direction;
        std::optional<std::uint64_t> partialSize; // none: no partial file recorded yet
        std::uint64_t expected;
    };
    const Case cases[] = {
        {"no partial file", Direction::download, std::nullopt, 0},
        {"part of the file", Direction::download, 400, 400},
        {"a file that grew on the phone", Direction::download, 1500, 1000},
        {"an upload starts afresh", Direction::upload, 400, 0},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        TransferItem item(test.direction, 7, "a.jpg", 1000);
        auto record = std::make_shared<mtpkit::PartialRecord>();
        // The record is handed over in every row, with or without an identity; the first row shows
        // that a record lacking one counts as 0 bytes kept.
        if (test.partialSize)
            record->setIdentity(mtpkit::PartialIdentity{.device = 1, .inode = 2, .size = *test.partialSize});
        item.setPartialDownload(
            PartialDownload{.partial = "/d/.a.part", .target = "/d/a.jpg", .record = record});
        EXPECT_EQ(item.keptBytes(), test.expected);
    }
}

// The second start replaces startedAt but not firstStartedAt. The history record takes the first
// one, so a copy begun at 1,000 s and run again at 5,000 s is recorded with 1,000 s.
TEST_F(TransferItemTest, TheFirstStartIsKeptAcrossLaterRuns) {
    const mtpkit::Date first{std::chrono::seconds(1'000)};
    const mtpkit::Date later{std::chrono::seconds(5'000)};
    const Item item = download(phoneA, "a.jpg");
    item->setStartedAt(first);
    item->setStartedAt(later);
    EXPECT_EQ(item->startedAt(), later);
    EXPECT_EQ(item->firstStartedAt(), first);
    EXPECT_EQ(TransferRecord::of(*item).startedAt, first) << "the history tells when the copy began";
}
