/*
 * Tests when a download's partial file on disk, and the item's record of it, go away or stay. The
 * fixture attaches a phone and pauses it, so that items stay queued while a test gives them a
 * PartialDownload; cancel(), pause() or discardPartials() on the manager then decides what becomes
 * of it. Tests that need a running transfer hold the attempt at its gate, resume the phone and
 * settle the clock before looking. The drive fixture adds a fake mounted drive, where a missing
 * file may only be out of reach.
 */
#include "DiskComputer.h"
#include "TransferFixture.h"

#include "MTPKit/files/PartialFile.h"

#include <QSignalSpy>

#include <gmock/gmock.h>

#include <fstream>
#include <functional>
#include <iterator>

using namespace corvane;
using namespace corvane::test;
using mtpkit::PartialFile;

namespace {

class PartialDiscardTest : public TransferTest {
protected:
    void SetUp() override {
        TransferTest::SetUp();
        attach(phoneA, "Phone A");
        manager->pause({phoneA});
        std::filesystem::create_directories(folder);
    }

    static void write(const std::filesystem::path &path, const std::string &bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string read(const std::filesystem::path &path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    // A queued download holding the partial file `name` in the folder, pinned as it is now.
    Item withPartial(const std::filesystem::path &partial, bool pinned = true) {
        Item item = add(phoneA, "a.jpg");
        // Without a pin the record exists but holds no identity, so a later discard has nothing to
        // compare the file with.
        auto record =
            std::make_shared<mtpkit::PartialRecord>(pinned ? PartialFile::identity(partial) : std::nullopt);
        item->setPartialDownload(PartialDownload{partial, folder / "a.jpg", 10, std::nullopt, record});
        return item;
    }

    // The path of the partial file is built from folder, so folder must stay declared first.
    const std::filesystem::path folder = xdg.home() / "Downloads";
    const std::filesystem::path partial = folder / ".a.jpg.corvane-part";
};

// An external drive mounted in a fake system tree, with a partial file on it.
class DrivePartialDiscardTest : public PartialDiscardTest, protected DiskComputer {
protected:
    void SetUp() override {
        // Replaced before the base set-up, because the attach and the pause there go to whatever
        // manager points to.
        manager = std::make_unique<TransferManager>(nullptr, tree.roots());
        PartialDiscardTest::SetUp();
    }
};

} // namespace

TEST_F(PartialDiscardTest, ACancelledDownloadsPartialFileGoesOnlyWhileItIsTheRecordedFile) {
    struct Case {
        const char *name;
        std::function<void(const std::filesystem::path &partial)> meanwhile;
        bool pinned;
        bool keepsPartial;
        QStringList log;
        std::optional<std::string> fileLeft; // what the name holds afterwards
    };
    // The file is deleted only if its identity matches the recorded one. One already gone is
    // simply forgotten. A replaced file stays and is logged; with no identity recorded the file
    // stays too, but without a log line. The item forgets its partial download in all four rows.
    const std::vector<Case> cases = {
        {"still the recorded file", [](auto &) {}, true, false, {}, std::nullopt},
        {"gone", [](auto &partial) { std::filesystem::remove(partial); }, true, false, {}, std::nullopt},
        {"another file under the name",
         [](const std::filesystem::path &partial) {
             // Made while the partial file still exists, so it is surely another inode.
             write(partial.string() + ".new", "someone else's");
             std::filesystem::rename(partial.string() + ".new", partial);
         },
         true,
         false,
         {"A partial file had been replaced by another file: left alone"},
         "someone else's"},
        {"no identity recorded", [](auto &) {}, false, false, {}, "partial"},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        EventLog::Scope freshLog;
        write(partial, "partial");
        Item item = withPartial(partial, test.pinned);
        test.meanwhile(partial);

        manager->cancel(item);
        EXPECT_EQ(item->partialDownload().has_value(), test.keepsPartial);
        EXPECT_EQ(logLines(), test.log);
        // Only the row that logs a replaced file expects the item to hold a token afterwards.
        EXPECT_EQ(item->partialToken.has_value(), !test.log.isEmpty());
        EXPECT_EQ(std::filesystem::exists(partial), test.fileLeft.has_value());
        if (test.fileLeft)
            EXPECT_EQ(read(partial), *test.fileLeft);
        std::filesystem::remove(partial);
    }
}

TEST_F(PartialDiscardTest, APartialFileThatCannotBeRemovedStaysRecorded) {
    // A link to itself cannot be resolved, so removing anything below it fails with an error that
    // differs from a missing file. The item is cancelled all the same, but keeps its record.
    std::filesystem::create_directory_symlink("loop", folder / "loop");
    Item item = add(phoneA, "a.jpg");
    auto record = std::make_shared<mtpkit::PartialRecord>(mtpkit::PartialIdentity{1, 2, 3});
    item->setPartialDownload(
        PartialDownload{folder / "loop" / "part", folder / "a.jpg", 10, std::nullopt, record});
    manager->cancel(item);
    EXPECT_EQ(stateName(item->state()), "cancelled");
    EXPECT_TRUE(item->partialDownload());
}

TEST_F(PartialDiscardTest, AnItemWithoutAPartialDownloadChangesNothing) {
    Item item = add(phoneA, "a.jpg");
    QSignalSpy changed(item.get(), &TransferItem::partialDownloadChanged);
    manager->cancel(item);
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(PartialDiscardTest, AtQuitEveryListedItemsPartialFileGoesWhateverItsState) {
    const std::filesystem::path second = folder / ".b.jpg.corvane-part";
    write(partial, "1");
    write(second, "2");
    Item queued = withPartial(partial);
    Item failed = withPartial(second);
    // A failed item is still listed, so discardPartials() must reach its file as well as the
    // queued item's. The plain item shows that an entry without a partial download does not get in
    // the way.
    failed->setState(State::failed("Disk full"));
    Item plain = add(phoneA, "plain");

    manager->discardPartials();
    EXPECT_FALSE(std::filesystem::exists(partial));
    EXPECT_FALSE(std::filesystem::exists(second));
    EXPECT_FALSE(queued->partialDownload());
    EXPECT_FALSE(failed->partialDownload());
}

TEST_F(PartialDiscardTest, APausedDownloadKeepsItsPartialFileOnlyWhenTransfersResume) {
    for (bool resuming : {true, false}) {
        SCOPED_TRACE(resuming);
        defaults->set("resumeTransfers", resuming);
        write(partial, "partial");
        // Held at the gate, the attempt cannot finish, so the item is still running when the pause
        // comes.
        attempt->holdAtGate();
        Item item = withPartial(partial);
        manager->resume({phoneA});
        ManualClock::settle();
        ASSERT_EQ(stateName(item->state()), "running");
        manager->pause({phoneA});
        ManualClock::settle();
        EXPECT_EQ(stateName(item->state()), "queued");
        EXPECT_EQ(std::filesystem::exists(partial), resuming);
        EXPECT_EQ(item->partialDownload().has_value(), resuming);
        // Ends this round's item, so that the next round's resume has only the new one to start.
        // The phone is already paused again, so that one will wait in the queue.
        manager->cancel(item);
        std::filesystem::remove(partial);
    }
}

TEST_F(DrivePartialDiscardTest, AMissingPartialFileIsForgottenOnlyWhileItsDriveIsThere) {
    // The drive is not mounted again after unmount(), so the round with the drive away has to come
    // last.
    for (bool driveAway : {false, true}) {
        SCOPED_TRACE(driveAway);
        Item item = download(phoneA, "a.jpg");
        item->setDestinationFolder(root / "Photos");
        manager->add(item);
        ASSERT_TRUE(item->drive());
        EXPECT_EQ(item->drive(), MacDrive::of(root, tree.roots()));
        auto record = std::make_shared<mtpkit::PartialRecord>(mtpkit::PartialIdentity{1, 2, 3});
        // This file is never made. With the drive mounted it is known to be gone and the record is
        // dropped; with the drive away it might still be on it, so the record stays.
        item->setPartialDownload(PartialDownload{root / "Photos" / ".a.jpg.corvane-part",
                                                 root / "Photos/a.jpg", 10, std::nullopt, record});
        if (driveAway)
            drive.unmount();

        manager->cancel(item);
        EXPECT_EQ(item->partialDownload().has_value(), driveAway);
    }
}

TEST_F(DrivePartialDiscardTest, AnItemIsGivenTheDriveItsFileIsOn) {
    Item onDrive = download(phoneA, "a.jpg");
    onDrive->setExactDestination(root / "a.jpg");
    Item onComputer = download(phoneA, "b.jpg");
    onComputer->setDestinationFolder(folder);
    auto upload = std::make_shared<TransferItem>(TransferItem::Direction::upload, phoneA, "c.jpg", 1);
    // An upload's drive comes from its source, a download's from its destination, whether that is
    // an exact path or a folder.
    upload->setSource(root / "DCIM/c.jpg");
    for (const Item &item : {onDrive, onComputer, upload})
        manager->add(item);
    EXPECT_EQ(onDrive->drive(), MacDrive::of(root, tree.roots()));
    EXPECT_FALSE(onComputer->drive());
    EXPECT_EQ(upload->drive(), onDrive->drive());
}

TEST_F(PartialDiscardTest, AKeptPartialFileIsJournalledAndForgottenOnceDiscarded) {
    attempt->holdAtGate();
    Item item = add(phoneA, "a.jpg");
    // This name carries the item's id as 32 hex digits, without braces or hyphens, unlike the
    // fixture's partial file.
    const std::filesystem::path owned =
        folder / (".a.jpg." + item->id.toString(QUuid::Id128).toStdString() + ".corvane-part");
    write(owned, "partial");
    auto record = std::make_shared<mtpkit::PartialRecord>(PartialFile::identity(owned));
    item->setPartialDownload(PartialDownload{owned, folder / "a.jpg", 10, std::nullopt, record});
    manager->resume({phoneA});
    ManualClock::settle();
    manager->pause({phoneA});
    ManualClock::settle();
    EXPECT_EQ(journalled(), std::vector<std::string>{owned.filename().string()});

    manager->cancel(item);
    EXPECT_FALSE(std::filesystem::exists(owned));
    EXPECT_TRUE(journalled().empty());
}

TEST_F(PartialDiscardTest, AnItemWaitingForItsDriveIsPassedOverByTheQueue) {
    attempt->holdAtGate();
    Item waiting = add(phoneA, "waiting");
    // Added first, so it would be taken first. Because it waits for a drive, the attempt gets only
    // the next item, and this one stays queued rather than failing.
    waiting->setWaitingFor(MacDrive{"1234-ABCD", "Disk", "/media/user/Disk"});
    Item next = add(phoneA, "next");
    manager->resume({phoneA});
    ManualClock::settle();
    EXPECT_THAT(attempt->waiting(), ::testing::ElementsAre(next));
    EXPECT_EQ(stateName(waiting->state()), "queued");
}
