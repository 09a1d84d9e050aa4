/*
 * Drives real downloads from the simulated phone into a temporary folder and checks the item's
 * state, the files on disk, the log and the commands the phone received. Most tests follow one
 * path: put objects on the phone, queue them through the manager, settle the clocks, then look at
 * the folder. Where an item must be changed before it runs, the phone's lane is paused first, the
 * item is queued and altered, and the lane is resumed. Where something must happen in the middle
 * of a copy, a phone command is held, the change is made, and the answer is let go before anything
 * settles. Google Test builds a new fixture for each test, so files and commands add up only
 * within one test, including across the cases of a table.
 */
#include "CopyFixture.h"

#include "app/transfers/LocalName.h"

#include "MTPKit/codec/MTPOp.h"
#include "MTPKit/files/PartialFile.h"

#include <gmock/gmock.h>

#include <functional>

using namespace corvane;
using namespace corvane::test;
using ::testing::ElementsAre;

namespace {

using DownloadTest = CopyTest;

// Used in two ways: holding this operation stops a copy in the middle of its reading, and picking
// it out of the received commands shows where the reading began.
constexpr std::uint16_t getPartialObject64 = 0x95C1;

TEST(PartialName, NamesTheOwnerAndTokenAndFitsBothLimits) {
    auto item = std::make_shared<TransferItem>(TransferItem::Direction::download, 1, "photo.jpg", 1);
    // Id128 writes the ID as bare hex digits without braces or hyphens, hence the 32 characters
    // checked next.
    const QString owner = item->id.toString(QUuid::Id128);
    ASSERT_EQ(owner.size(), 32);
    EXPECT_EQ(owner, owner.toLower());
    EXPECT_EQ(TransferManager::partialName(*item, "/x/photo.jpg"), ".photo.jpg." + owner + ".corvane-part");
    // The token is padded to sixteen hex digits, so 0x1f becomes 000000000000001f after the owner
    // and a hyphen.
    item->partialToken = 0x1f;
    EXPECT_EQ(TransferManager::partialName(*item, "/x/photo.jpg"),
              ".photo.jpg." + owner + "-000000000000001f.corvane-part");
    item->partialToken.reset();

    // The start checked below is 201 characters (dot, 199 letters, tilde) and the end is 46 (dot,
    // 32 for the owner, 13 for the suffix). That makes 247 of 255, so eight characters after the
    // tilde are left unchecked.
    const QString longName = QString(250, 'n');
    const QString fitted = TransferManager::partialName(*item, Convert::toPath(longName));
    EXPECT_EQ(fitted.size(), 255);
    EXPECT_TRUE(fitted.startsWith("." + QString(199, 'n') + "~"));
    EXPECT_TRUE(fitted.endsWith("." + owner + ".corvane-part"));

    // Only 100 characters, but 300 bytes: with the dot and the 46-character ending the name would
    // be 147 characters long, well inside a character limit, so it is the byte limit that forces
    // the cut.
    const QString wide = QString(100, QChar(0x20AC)); // three bytes each
    const QString cut = TransferManager::partialName(*item, Convert::toPath(wide));
    EXPECT_LT(cut.size(), 255);
    EXPECT_LE(cut.toUtf8().size(), 255);
    // A shortened name must still be recognised as a partial file with an owner, or it could no
    // longer be matched to its item.
    EXPECT_TRUE(LocalName::ownedPartialParts(cut.toStdString()));
}

TEST_F(DownloadTest, AFileLandsWholeUnderAFreeNameAndLeavesNothingElse) {
    // The odd 17 bytes keep the size from being a round multiple, so the copy has to end on a
    // short piece.
    const std::string bytes = generated(3 * 1024 * 1024 + 17);
    const std::uint32_t handle = addFile("clip.mp4", bytes);
    const Item item = download(handle, here);
    EXPECT_EQ(stateName(item->state()), "completed");
    EXPECT_EQ(item->resultURL(), here / "clip.mp4");
    // Compared inside EXPECT_TRUE so that a failure does not print megabytes of content; the other
    // large files here are compared the same way.
    EXPECT_TRUE(read(here / "clip.mp4") == bytes);
    EXPECT_THAT(namesIn(here), ElementsAre("clip.mp4"));
    // A finished item must hold no partial record, or a later run could try to carry on from a
    // file that has already been moved into place.
    EXPECT_FALSE(item->partialDownload());
}

// A hostile phone's names land under names that neither break a line nor read backwards.
TEST_F(DownloadTest, ControlCharactersAndTextReversingMarksAreNotWrittenHere) {
    // Each unwanted character turns into one underscore and the rest stays: of the escape sequence
    // in the last case only the escape character goes, while its printable "[2J" is kept.
    const std::pair<std::string, std::string> cases[] = {
        {"line1\nline2.txt", "line1_line2.txt"},
        {"rtl\u202Etxt.exe", "rtl_txt.exe"},
        {"\u001B[2Jbell\u0007.txt", "_[2Jbell_.txt"},
    };
    for (const auto &[onPhone, saved] : cases) {
        const Item item = download(addFile(onPhone, "x"), here);
        EXPECT_EQ(stateName(item->state()), "completed");
        EXPECT_EQ(item->resultURL(), here / saved);
        EXPECT_EQ(read(here / saved), "x");
    }
    EXPECT_EQ(namesIn(here).size(), 3u);
}

// Moving to a new phone names each file exactly, a photo backup names its folder: either
// way, a folder an earlier download made that the person deleted since is made again.
TEST_F(DownloadTest, AFolderAnEarlierDownloadMadeAndThePersonDeletedIsMadeAgain) {
    struct Case {
        const char *what;
        fs::path folder;
        bool exact;
    };
    const Case cases[] = {
        {"files named exactly", here / "Files" / "Pictures", true},
        {"files into a folder", here / "Backup" / "DCIM", false},
    };
    const std::uint32_t first = addFile("one.jpg", "one");
    const std::uint32_t second = addFile("two.jpg", "two");
    for (const Case &test : cases) {
        // Pausing first leaves the item queued while download() settles, so the exact destination
        // is set before a lane can take the item. Without the pause the copy would already have
        // finished under a name chosen from the folder.
        const auto copy = [&](std::uint32_t handle, const char *name) {
            manager->pause({deviceID()});
            const Item item = download(handle, test.folder);
            if (test.exact)
                item->setExactDestination(test.folder / name);
            manager->resume({deviceID()});
            ManualClock::settle();
            return item;
        };
        EXPECT_EQ(stateName(copy(first, "one.jpg")->state()), "completed") << test.what;
        // Removing the parent takes both folder levels away, so the second copy has to make two
        // folders again and not just the last one.
        fs::remove_all(test.folder.parent_path());
        EXPECT_EQ(stateName(copy(second, "two.jpg")->state()), "completed") << test.what;
        EXPECT_EQ(read(test.folder / "two.jpg"), "two") << test.what;
    }
}

// Listing a large folder takes seconds before its first file is queued: the progress line
// shows the work from the press on, as a new batch, and never hides or ends a scan's line.
TEST_F(DownloadTest, AFolderBeingListedShowsWhatItLooksAtFromThePress) {
    const std::uint32_t folder = phone->addFolder(storage, mtpkit::MTPRootHandle, "Big Folder");
    addFile("a.txt", "a", folder);
    // Does not settle, so the checks straight after a press see the manager while the folder is
    // still being listed.
    const auto press = [&] {
        manager->enqueueDownloads({objectOf(folder)}, device(), here,
                                  [this](const mtpkit::MTPObject &) { return storageName(); });
    };
    press();
    EXPECT_EQ(manager->progress().looking, "Looking at Big Folder…");
    EXPECT_EQ(manager->progressOf({deviceID()}, {device().historyKey()}).looking, "Looking at Big Folder…");
    EXPECT_TRUE(manager->items().empty()) << "nothing is queued yet";
    ManualClock::settle();
    EXPECT_FALSE(manager->lookingAt());
    ASSERT_EQ(manager->items().size(), 1u);
    EXPECT_EQ(stateName(manager->items().back()->state()), "completed");
    EXPECT_EQ(manager->progress().copied, 1);

    press();
    EXPECT_EQ(manager->progress().copied, 0) << "the press starts a new batch";
    ManualClock::settle();
    EXPECT_EQ(manager->progress().copied, 1);

    // Stands in for a scan already running on this phone. Its line must survive both the press and
    // the end of the press's own listing.
    manager->setLooking(QString("Looking for new photos…"), deviceID());
    press();
    EXPECT_EQ(manager->progress().looking, "Looking for new photos…");
    ManualClock::settle();
    EXPECT_EQ(manager->progress().looking, "Looking for new photos…");
    // Three presses queued one file each; finished items stay in the list, so the count covers all
    // the batches.
    EXPECT_EQ(manager->items().size(), 3u);
}

TEST_F(DownloadTest, ANameReservedByARunningDownloadIsPassedOver) {
    // With this file on disk the first free name is "a (1).jpg". Both downloads would choose it if
    // they looked only at the disk, so the second reaches "a (2).jpg" only because the first has
    // reserved its name.
    write(here / "a.jpg", "on disk");
    const std::uint32_t first =
        addFile("a.jpg", "first", phone->addFolder(storage, mtpkit::MTPRootHandle, "One"));
    const std::uint32_t second =
        addFile("a.jpg", "second", phone->addFolder(storage, mtpkit::MTPRootHandle, "Two"));
    manager->enqueueDownloads({objectOf(first), objectOf(second)}, device(), here,
                              [this](const mtpkit::MTPObject &) { return storageName(); });
    ManualClock::settle();
    // Both ran side by side: the first took "a (1).jpg" before either file was in place.
    EXPECT_EQ(read(here / "a (1).jpg"), "first");
    EXPECT_EQ(read(here / "a (2).jpg"), "second");
}

// A partial file of `kept` bytes of the object, recorded on a paused item as an earlier
// attempt would have left it.
struct KeptPartial {
    Item item;
    fs::path partial;
};

// Sets up what an interrupted attempt leaves behind, without interrupting one: a partial file on
// disk and a matching record on a queued item.
class ResumeTest : public DownloadTest {
protected:
    // Leaves the phone paused, so a test can still alter the item, the record or the file before
    // resuming. `bytes` must be the object's own content, since its first `kept` bytes become the
    // partial file.
    KeptPartial keep(std::uint32_t handle, const std::string &bytes, std::size_t kept) {
        manager->pause({deviceID()});
        const Item item = download(handle, here);
        const mtpkit::MTPObject object = *item->object();
        const fs::path target = here / item->name.toStdString();
        const fs::path partial = here / TransferManager::partialName(*item, target).toStdString();
        write(partial, std::string_view(bytes).substr(0, kept));
        // Taken after the write, because the identity describes the file as it is on disk; a
        // record made earlier would not match it, and the copy would not carry on.
        auto record = std::make_shared<mtpkit::PartialRecord>(mtpkit::PartialFile::identity(partial));
        item->setPartialDownload(PartialDownload{partial, target, object.size, object.modified, record});
        return {item, partial};
    }
    // Covers every command since the phone was made, in the order received, so front() is the
    // first partial read of the test and back() the latest.
    std::vector<std::uint64_t> partialReadOffsets() const {
        std::vector<std::uint64_t> offsets;
        for (const mtpkit::sim::ReceivedCommand &command : phone->commands())
            if (command.operation == getPartialObject64)
                offsets.push_back(command.parameters[1] | std::uint64_t(command.parameters[2]) << 32);
        return offsets;
    }
    void resume() {
        manager->resume({deviceID()});
        ManualClock::settle();
    }
};

TEST_F(ResumeTest, AKeptPartialFileCarriesOnWhereItEnds) {
    const std::string bytes = generated(12'000'000, 3);
    const KeptPartial kept = keep(addFile("big.mov", bytes), bytes, 5'000'000);
    std::vector<std::uint64_t> firstCounts;
    // Connected before the copy resumes and keeps only the first value, to show that progress
    // opens at 5,000,000 and does not count up from zero.
    QObject::connect(kept.item.get(), &TransferItem::transferredBytesChanged, [&] {
        if (firstCounts.empty())
            firstCounts.push_back(kept.item->transferredBytes());
    });

    resume();

    EXPECT_EQ(stateName(kept.item->state()), "completed");
    EXPECT_TRUE(read(here / "big.mov") == bytes);
    ASSERT_FALSE(partialReadOffsets().empty());
    EXPECT_EQ(partialReadOffsets().front(), 5'000'000u);
    EXPECT_EQ(kept.item->resumedFrom(), 5'000'000u);
    EXPECT_THAT(firstCounts, ElementsAre(5'000'000u));
    EXPECT_TRUE(logLines().filter("Download carries on from ").size() == 1);
    EXPECT_FALSE(fs::exists(kept.partial));
}

TEST_F(ResumeTest, AFileOfTheKeptSizeIsOnlyPutInPlace) {
    const std::string bytes = generated(2'000'000, 4);
    const KeptPartial kept = keep(addFile("done.bin", bytes), bytes, bytes.size());
    resume();
    EXPECT_EQ(stateName(kept.item->state()), "completed");
    EXPECT_TRUE(read(here / "done.bin") == bytes);
    // All 2,000,000 bytes were kept, so nothing is left to ask for and the file only has to be
    // moved to its name.
    EXPECT_TRUE(partialReadOffsets().empty());
}

// The quit drops every partial file while the resumed copy asks the phone whether its
// file changed: the copy must not read the record that went with it.
TEST_F(ResumeTest, APartialFileDroppedWhileThePhoneIsAskedIsNotCarriedOnFrom) {
    const std::string bytes = generated(3'000'000, 9);
    const KeptPartial kept = keep(addFile("gone.mov", bytes), bytes, 1'000'000);
    phone->faults().hold(mtpkit::MTPOp::getObjectInfo);
    // Queuing the item has already sent commands. Without this mark runUntilHeld would take those
    // for new ones and stop waiting at once.
    seenCommands = phone->commands().size();
    // Calls the manager directly because the resume() helper also settles, and nothing may settle
    // while the phone's answer is held.
    manager->resume({deviceID()});
    ASSERT_TRUE(runUntilHeld());
    manager->discardPartials();
    phone->faults().letGo();
    ManualClock::settle();

    EXPECT_EQ(stateName(kept.item->state()), "completed");
    EXPECT_TRUE(read(here / "gone.mov") == bytes);
    // The whole file arrived and none of it came from the 1,000,000 kept bytes, so the copy
    // noticed on getting its answer that the partial file was gone.
    EXPECT_EQ(kept.item->resumedFrom(), 0u);
}

TEST_F(ResumeTest, APartialFileThatCannotBeContinuedIsDiscardedAndTheCopyStartsAtZero) {
    struct Case {
        const char *why;
        std::function<void(mtpkit::sim::SimulatedPhone &, std::uint32_t, const Item &)> change;
    };
    const std::vector<Case> cases = {
        {"the object's size changed",
         [](auto &, std::uint32_t, const Item &item) {
             PartialDownload partial = *item->partialDownload();
             // The record now says 3,000,001 bytes while the phone's object has 3,000,000. The
             // record is altered and not the phone, which gives the same mismatch.
             partial.size += 1;
             item->setPartialDownload(partial);
         }},
        {"the object's date changed",
         [](auto &, std::uint32_t, const Item &item) {
             PartialDownload partial = *item->partialDownload();
             partial.modified = mtpkit::Date{};
             item->setPartialDownload(partial);
         }},
        {"nothing was kept",
         [](auto &, std::uint32_t, const Item &item) {
             PartialDownload partial = *item->partialDownload();
             // The same file with a kept length of zero: 1,000,000 bytes are still on disk, but
             // the record vouches for none of them.
             partial.record->setIdentity(mtpkit::PartialIdentity{partial.record->identity()->device,
                                                                 partial.record->identity()->inode, 0});
             item->setPartialDownload(partial);
         }},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.why);
        const std::string bytes = generated(3'000'000, 5);
        // Named after the case, so each case gets its own target and partial file and does not
        // meet those of the case before.
        const std::uint32_t handle = addFile(std::string(test.why) + ".bin", bytes);
        const KeptPartial kept = keep(handle, bytes, 1'000'000);
        test.change(*phone, handle, kept.item);
        resume();
        EXPECT_EQ(stateName(kept.item->state()), "completed");
        EXPECT_TRUE(read(here / (std::string(test.why) + ".bin")) == bytes);
        // Offsets pile up over the cases, so the last one belongs to this copy; a copy that had
        // carried on would have read from 1,000,000.
        EXPECT_EQ(partialReadOffsets().back(), 0u);
        EXPECT_EQ(kept.item->resumedFrom(), 0u);
        EXPECT_FALSE(kept.item->partialToken) << "the old file was removed, so its name is free";
        EXPECT_FALSE(fs::exists(kept.partial));
    }
}

class NoPartialReadsTest : public ResumeTest {
protected:
    // Runs after the fixture's members are built and before SetUp plugs the phone in, so the
    // replacement is the phone that gets attached. It shares the clock already given to the
    // discovery.
    NoPartialReadsTest() {
        mtpkit::sim::PhoneIdentity identity;
        identity.remove(0x95C1);
        identity.remove(0x101B);
        phone = std::make_shared<mtpkit::sim::SimulatedPhone>(identity, phoneClock);
    }
};

TEST_F(NoPartialReadsTest, APhoneThatCannotReadPartsStartsTheCopyAfresh) {
    const std::string bytes = generated(2'000'000, 6);
    const KeptPartial kept = keep(addFile("whole.bin", bytes), bytes, 1'000'000);
    resume();
    EXPECT_EQ(stateName(kept.item->state()), "completed");
    EXPECT_TRUE(read(here / "whole.bin") == bytes);
    // The copy must finish by another way of reading, since this phone does not offer the partial
    // one.
    EXPECT_TRUE(partialReadOffsets().empty());
    EXPECT_FALSE(fs::exists(kept.partial));
}

TEST_F(ResumeTest, AReplacedPartialFileRestartsTheCopyUnderANewNameInTheSameRun) {
    const std::string bytes = generated(3'000'000, 7);
    const KeptPartial kept = keep(addFile("swap.bin", bytes), bytes, 1'000'000);
    // Another file of the same size takes the partial file's name.
    write(here / "other", std::string(1'000'000, 'x'));
    // The name and the size stay as recorded, but it is another file on the disk, so only the
    // recorded identity can tell the two apart.
    fs::rename(here / "other", kept.partial);

    resume();

    EXPECT_EQ(stateName(kept.item->state()), "completed");
    EXPECT_TRUE(read(here / "swap.bin") == bytes);
    EXPECT_TRUE(
        logLines().contains("Download restarted: its partial file had been changed by something else"));
    // The stranger keeps the old partial name, so the restarted copy needs a token to get a
    // different one.
    EXPECT_TRUE(kept.item->partialToken);
    EXPECT_TRUE(read(kept.partial) == std::string(1'000'000, 'x')) << "the other file is left alone";
}

TEST_F(DownloadTest, AFileAppearingAtTheTargetFailsTheItemAndARetryTakesTheNextName) {
    const std::string bytes = generated(1'000'000, 8);
    const std::uint32_t handle = addFile("big.mov", bytes);
    // Held at the first read, when the copy has already settled on "big.mov" because nothing was
    // there. The file written next therefore collides only when the copy is put in place.
    phone->faults().hold(getPartialObject64);
    manager->enqueueDownloads({objectOf(handle)}, device(), here,
                              [this](const mtpkit::MTPObject &) { return storageName(); });
    ASSERT_TRUE(runUntilHeld());
    write(here / "big.mov", "someone else's");
    phone->faults().letGo();
    ManualClock::settle();

    const Item item = manager->items().back();
    EXPECT_EQ(stateName(item->state()),
              "failed: “big.mov” appeared in the folder while it was copying, so it "
              "was not replaced. Try the copy again.");
    EXPECT_EQ(read(here / "big.mov"), "someone else's");

    // A retry chooses its name afresh: "big.mov" is now taken on disk, so it gets "big (1).mov".
    manager->retry(item);
    ManualClock::settle();
    EXPECT_EQ(stateName(item->state()), "completed");
    EXPECT_EQ(item->resultURL(), here / "big (1).mov");
    EXPECT_TRUE(read(here / "big (1).mov") == bytes);
    // The names come sorted by byte, and a space sorts before a dot. The exact list also shows
    // that neither attempt left a partial file.
    EXPECT_THAT(namesIn(here), ElementsAre("big (1).mov", "big.mov"));
}

TEST_F(DownloadTest, AnExactDestinationHeldByAnotherCopyWaitsUntilItIsFree) {
    const std::uint32_t handle = addFile("same.txt", "first");
    const std::uint32_t other = addFile("other.txt", "second");
    manager->pause({deviceID()});
    const Item first = download(handle, here);
    const Item second = download(other, here);
    // Paths that differ by case and composition are the same file to the reservation.
    first->setExactDestination(here / "Caf\u00e9.txt");
    // The first path has a single precomposed é, the second a plain e with a combining accent and
    // a capital extension. Compared byte by byte they would differ, and both copies would run at
    // once.
    second->setExactDestination(here / "cafe\u0301.TXT");

    manager->resume({deviceID()});
    ManualClock::settle();

    EXPECT_EQ(stateName(first->state()), "completed");
    EXPECT_EQ(stateName(second->state()), "completed");
    EXPECT_TRUE(logLines().contains("A copy waits: its file is already being copied"));
    EXPECT_EQ(read(here / "cafe\u0301.TXT"), "second") << "the held copy ran after the first";
}

TEST_F(DownloadTest, AHeldCopyCancelledMeanwhileNeverRuns) {
    const std::uint32_t handle = addFile("same.txt", "first");
    const std::uint32_t other = addFile("other.txt", "second");
    manager->pause({deviceID()});
    const Item first = download(handle, here);
    const Item second = download(other, here);
    first->setExactDestination(here / "one.txt");
    second->setExactDestination(here / "ONE.txt");
    // Keeps the first copy running, and so holding the destination, while the second is set aside
    // and then cancelled. Letting go frees the destination, which must not wake the cancelled
    // item.
    phone->faults().hold(getPartialObject64);

    manager->resume({deviceID()});
    ASSERT_TRUE(runUntilHeld());
    manager->cancel(second);
    phone->faults().letGo();
    ManualClock::settle();

    EXPECT_EQ(stateName(first->state()), "completed");
    EXPECT_EQ(stateName(second->state()), "cancelled");
    EXPECT_EQ(read(here / "one.txt"), "first");
}

TEST_F(DownloadTest, AnExactDestinationIsReplacedOnlyByAnItemThatMayReplace) {
    struct Case {
        const char *what;
        std::function<void(const fs::path &)> plant; // puts something at the name, or nothing
        bool mayReplace;
        bool lands; // the phone's file ends up at the name
    };
    const auto file = [](const fs::path &at) { write(at, "someone else's"); };
    // The link's target is relative, so it resolves inside the case's own folder, where the last
    // check of the loop looks for it.
    const auto link = [](const fs::path &at) {
        write(at.parent_path() / "elsewhere.txt", "someone else's");
        fs::create_symlink("elsewhere.txt", at);
    };
    // A check that follows links would report nothing at this name, yet the name is taken and the
    // copy must refuse it.
    const auto danglingLink = [](const fs::path &at) { fs::create_symlink("nowhere.txt", at); };
    const auto folder = [](const fs::path &at) { fs::create_directory(at); };
    const Case cases[] = {
        {"nothing there", [](const fs::path &) {}, false, true},
        {"a file", file, false, false},
        {"a link to a file", link, false, false},
        {"a link to nothing", danglingLink, false, false},
        {"a folder", folder, false, false},
        {"a file, replaced", file, true, true},
        {"a link, replaced", link, true, true},
    };
    const std::uint32_t handle = addFile("photo.jpg", "from the phone");
    for (const Case &test : cases) {
        const fs::path folderOfCase = here / test.what;
        fs::create_directory(folderOfCase);
        const fs::path target = folderOfCase / "photo.jpg";
        test.plant(target);
        std::error_code noFile;
        // Looks at the link itself and not at what it points to. The error code overload lets the
        // case with nothing there return a "not found" status instead of throwing.
        const fs::file_status before = fs::symlink_status(target, noFile);
        // Bytes are compared only for a plain file; a link's content is covered by the check on
        // elsewhere.txt.
        const std::string beforeBytes = fs::is_regular_file(before) ? read(target) : "";

        manager->pause({deviceID()});
        const Item item = download(handle, folderOfCase);
        item->setExactDestination(target);
        item->setMayReplace(test.mayReplace);
        manager->resume({deviceID()});
        ManualClock::settle();

        if (test.lands) {
            EXPECT_EQ(stateName(item->state()), "completed") << test.what;
            // A replaced link has to become a real file. Writing through it would leave a link
            // here and overwrite the file it points to.
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
            EXPECT_EQ(read(target), "from the phone") << test.what;
        } else {
            EXPECT_EQ(stateName(item->state()),
                      "failed: “photo.jpg” appeared in the folder while it was copying, so it was not "
                      "replaced. Try the copy again.")
                << test.what;
            EXPECT_EQ(fs::symlink_status(target, noFile).type(), before.type()) << test.what;
            if (fs::is_regular_file(before))
                EXPECT_EQ(read(target), beforeBytes) << test.what;
        }
        // Applies to both link cases: whether the link was refused or replaced, the file it
        // pointed to keeps its content.
        if (fs::exists(folderOfCase / "elsewhere.txt"))
            EXPECT_EQ(read(folderOfCase / "elsewhere.txt"), "someone else's") << test.what;
    }
}

} // namespace
