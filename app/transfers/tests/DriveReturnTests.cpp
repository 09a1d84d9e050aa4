/*
 * Checks how the transfer manager picks up its items when a fake drive that went away is mounted
 * again. Typically a test queues downloads into the drive's folder, gives some of them partial
 * files, unmounts the drive and mounts it again. The manager acts when driveUnmounted() or
 * driveMounted() is called, which leaves room to change files between a mount and its report.
 * Results are read from the items, the files, the log and the recorded notices; a manual clock
 * makes ages exact.
 */
#include "DriveScene.h"

#include <gmock/gmock.h>

using namespace corvane;
using namespace corvane::test;
using mtpkit::PartialFile;
using mtpkit::PartialIdentity;
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t MiB = 1 << 20;

class DriveReturn : public DriveTest {
protected:
    static void write(const fs::path &file, const std::string &bytes) {
        std::ofstream(file, std::ios::binary) << bytes;
    }
    static std::uintmax_t sizeOf(const fs::path &file) {
        std::error_code error;
        // With an error code the call does not throw: a missing file gives the largest uintmax_t,
        // which fails a size check instead of ending the test.
        return fs::file_size(file, error);
    }

    // A download completed `seconds` ago whose file on the drive has `size` bytes
    // (none: no file).
    Item completedAgo(const QString &name, double seconds, std::optional<std::uint64_t> size) {
        // onDrive() makes the item 1000 bytes long by default, so a `size` of 999 is one byte
        // short and 1000 is whole.
        Item item = onDrive(name);
        const fs::path result = folder / name.toStdString();
        if (size)
            write(result, std::string(*size, 'x'));
        item->setState(State::completed());
        item->setTransferredBytes(item->totalBytes());
        item->setResultURL(result);
        item->setFinishedAt(this->ago(seconds));
        return item;
    }

    const QString driveBack = "Drive back: ";
};

} // namespace

// The five cases share one loss and one return. A partial file the manager still recognises loses
// 8 MiB from its end: 8 MiB + 1 leaves 1 byte, while exactly 8 MiB leaves nothing, so the file is
// deleted and the item lets go of it. A file it does not recognise keeps its bytes, and the item
// gives it up.
TEST_F(DriveReturn, EachWaitingPartialFileLosesItsLast8MiB) {
    struct Case {
        const char *what;
        std::uint64_t size;
        // While the drive is away, or before the return is reported.
        std::function<void(const Item &, const fs::path &partial)> meanwhile;
        // Also true when the file has vanished: the item keeps its partial download although there
        // is nothing to trim.
        bool keepsPartial;                     // the item still counts on the file
        std::optional<std::uint64_t> leftSize; // of the file under the name afterwards
        bool newName = false;                  // the next partial file takes another name
    };
    const auto nothing = [](const Item &, const fs::path &) {};
    const std::vector<Case> cases = {
        {"exactly 8 MiB", 8 * MiB, nothing, false, std::nullopt},
        {"8 MiB and a byte", 8 * MiB + 1, nothing, true, 1},
        {"gone", 9 * MiB, [](const Item &, const fs::path &partial) { fs::remove(partial); }, true,
         std::nullopt},
        {"another file under its name", 9 * MiB,
         [](const Item &, const fs::path &partial) {
             // Renamed over the partial file so that the name leads to a different inode; writing
             // into the partial file would have kept the inode. The text is 14 bytes long, the
             // size expected afterwards.
             write(partial.string() + ".new", "someone else's");
             fs::rename(partial.string() + ".new", partial);
         },
         false, 14, true},
        {"numbered afresh by a file system whose numbers do not last", 9 * MiB,
         [](const Item &item, const fs::path &) {
             PartialIdentity recorded = *item->partialDownload()->record->identity();
             // Only the record changes, not the file. With this bit set the inode number no longer
             // proves that the file is the same one, so its 9 MiB must stay untouched.
             recorded.inode |= PartialIdentity::notLastingInodeBit;
             item->partialDownload()->record->setIdentity(recorded);
         },
         false, 9 * MiB, true},
    };
    std::vector<Item> items;
    std::vector<fs::path> partials;
    for (const Case &c : cases) {
        items.push_back(onDrive(c.what, 20 * MiB));
        partials.push_back(withPartial(items.back(), c.size));
    }
    yank();
    drive.plugIn();
    // The drive is mounted but the manager has not been told, so the changes are in place when it
    // looks.
    for (std::size_t i = 0; i < cases.size(); ++i)
        cases[i].meanwhile(items[i], partials[i]);
    manager->driveMounted();

    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.what);
        const Item &item = items[i];
        EXPECT_EQ(item->waitingFor(), std::nullopt);
        EXPECT_EQ(stateName(item->state()), "queued");
        EXPECT_EQ(item->partialDownload().has_value(), c.keepsPartial);
        EXPECT_EQ(item->partialToken.has_value(), c.newName);
        EXPECT_EQ(fs::exists(partials[i]), c.leftSize.has_value());
        if (c.leftSize)
            EXPECT_EQ(sizeOf(partials[i]), *c.leftSize);
        if (c.keepsPartial && c.leftSize)
            EXPECT_EQ(item->partialDownload()->record->identity(), PartialFile::identity(partials[i]));
    }
    // All five carry on, even those that start over. Just the file cut to 1 byte counts as
    // trimmed: the deleted one, the vanished one and the two left alone do not.
    EXPECT_EQ(logLines(),
              QStringList({"Drive disconnected during transfers: 5+ waiting",
                           "A partial file had been replaced by another file: left alone",
                           "A partial file had been replaced by another file: left alone",
                           "Drive back: 5 transfers carry on, 1 partial files trimmed, 0 finished "
                           "files copied again"}));
}

TEST_F(DriveReturn, ThreeTransfersCarryOnAndTheLossNoticeCloses) {
    attach(phoneB, "Phone B");
    manager->pause({phoneB});
    attempt->holdAtGate();
    Item first = onDrive("a.jpg", 20 * MiB);
    withPartial(first, 8 * MiB + 100);
    Item second = onDrive("b.jpg", 20 * MiB, phoneB);
    withPartial(second, 12 * MiB);
    Item third = onDrive("c.jpg");
    Item internal = add(phoneA, "d.jpg");
    // The manual clock stands still until advanced, so the loss must be recorded with exactly this
    // time; the 90 s added later tell the resume time from it.
    const mtpkit::Date lost = clock->now();
    yank();
    manager->resume({phoneB});
    ManualClock::settle();
    EXPECT_FALSE(manager->hasWorker(phoneB)) << "a worker finds nothing to run while its items wait";
    ASSERT_EQ(TransferManagerProbe::lostAt(*manager, disk.id), lost);

    clock->advance(mtpkit::Seconds(90));
    plugBack();
    // 8 MiB + 100 less 8 MiB is 100 bytes, and 12 MiB less 8 MiB is 4 MiB. The third item has no
    // partial file, hence three transfers but two trimmed.
    EXPECT_EQ(logLines().back(),
              "Drive back: 3 transfers carry on, 2 partial files trimmed, 0 finished files copied again");
    EXPECT_EQ(first->partialDownload()->record->identity()->size, 100u);
    EXPECT_EQ(second->partialDownload()->record->identity()->size, 4 * MiB);
    for (const Item &item : {first, second, third})
        EXPECT_EQ(item->waitingFor(), std::nullopt);
    EXPECT_EQ(notices->openTitles(), QStringList());
    EXPECT_EQ(TransferManagerProbe::lostAt(*manager, disk.id), std::nullopt);
    EXPECT_EQ(TransferManagerProbe::resumedAt(*manager, disk.id), clock->now());

    // Back in their phones' queues; only the phone that is not paused starts.
    const std::vector<Item> &queueA = *manager->queue(phoneA);
    const std::vector<Item> waitingA(queueA.begin() + static_cast<std::ptrdiff_t>(manager->head(phoneA)),
                                     queueA.end());
    EXPECT_THAT(waitingA, ::testing::IsSupersetOf({first, third, internal}));
    // Phone A has been paused since the fixture's set-up, so its items stay queued until resume(),
    // while b.jpg starts once events run.
    EXPECT_FALSE(manager->hasWorker(phoneA));
    ManualClock::settle();
    EXPECT_EQ(stateName(second->state()), "running");
    EXPECT_EQ(states({first, third}), QStringList({"queued", "queued"}));
    manager->resume({phoneA});
    ManualClock::settle();
    EXPECT_EQ(states({first, third}), QStringList({"running", "running"}));
}

// The window for copying again ends between 29 and 31 s and is counted back from the loss, not
// from the return: the drive stays away for 120 s, so the files finished 29 s before the loss are
// 149 s old when it comes back.
TEST_F(DriveReturn, FilesFinishedJustBeforeTheLossAreCopiedAgainWhenShort) {
    struct Case {
        const char *what;
        double finishedBeforeLoss;
        std::optional<std::uint64_t> size;
        bool copiedAgain;
    };
    const std::vector<Case> cases = {
        {"29 s before, a byte short", 29, 999, true},
        {"31 s before, a byte short", 31, 999, false},
        {"29 s before, whole", 29, 1000, false},
        {"29 s before, no file", 29, std::nullopt, true},
    };
    std::vector<Item> items;
    for (const Case &c : cases)
        items.push_back(completedAgo(c.what, c.finishedBeforeLoss, c.size));
    Item waiting = onDrive("waiting.jpg");
    yank();
    clock->advance(mtpkit::Seconds(120));
    plugBack();

    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        const Item &item = items[i];
        const fs::path result = folder / item->name.toStdString();
        if (cases[i].copiedAgain) {
            EXPECT_EQ(stateName(item->state()), "queued");
            EXPECT_EQ(item->resultURL(), std::nullopt);
            EXPECT_EQ(item->finishedAt(), std::nullopt);
            EXPECT_EQ(item->transferredBytes(), 0u);
        } else {
            EXPECT_EQ(stateName(item->state()), "completed");
            EXPECT_EQ(item->resultURL(), result);
        }
        // The file found stays where it is; the new copy takes a free name.
        EXPECT_EQ(fs::exists(result), cases[i].size.has_value());
    }
    EXPECT_EQ(logLines().back(),
              "Drive back: 1 transfers carry on, 0 partial files trimmed, 2 finished files copied again");
}

TEST_F(DriveReturn, ADriveBackElsewhereTakesItsItemsAndTheirReservationsAlong) {
    if (!tree.setUUID(drive.disk(), "5e2a-11f0"))
        GTEST_SKIP() << "cannot make device nodes here";
    // SetUp() read `disk` before the UUID was set, so it is read again for the comparison with
    // upload->drive().
    disk = *MacDrive::of(drive.point(), tree.roots());
    const fs::path before = drive.point();
    const fs::path after = tree / "media/user/Disk1";

    Item holder = onDrive("a.jpg", 20 * MiB);
    withPartial(holder, 8 * MiB + 10);
    TransferManagerProbe::reserve(*manager, folder / "a.jpg", holder);
    // Wants the very path the first item has reserved, so it is held back until that reservation
    // ends.
    Item waitsForName = onDrive("a.jpg");
    waitsForName->setExactDestination(folder / "a.jpg");
    TransferManagerProbe::hold(*manager, folder / "a.jpg", waitsForName);
    auto upload = std::make_shared<TransferItem>(TransferItem::Direction::upload, phoneA, "x.jpg", 10);
    upload->setSource(before / "x.jpg");
    manager->add(upload);
    // An hour old, far outside the window for copying again, so only its result path has to
    // change.
    Item done = completedAgo("done.jpg", 3600, 1000);
    ASSERT_EQ(upload->drive(), disk);
    // Makes sure there is something to forget, or the zero expected after the move would prove
    // nothing.
    ASSERT_GT(TransferManagerProbe::foldersWithKnownDrive(*manager), 0u);

    yank();
    drive.plugIn(after);
    manager->driveMounted();

    const fs::path moved = after / "DCIM";
    EXPECT_EQ(holder->destinationFolder(), moved);
    EXPECT_EQ(holder->partialDownload()->partial, moved / ".a.jpg.corvane-part");
    EXPECT_EQ(holder->partialDownload()->target, moved / "a.jpg");
    EXPECT_EQ(sizeOf(moved / ".a.jpg.corvane-part"), 10u) << "found and trimmed where it is now";
    EXPECT_EQ(waitsForName->exactDestination(), moved / "a.jpg");
    EXPECT_EQ(upload->source(), after / "x.jpg");
    EXPECT_EQ(done->resultURL(), moved / "done.jpg");
    for (const Item &item : {holder, waitsForName, upload, done})
        EXPECT_EQ(item->drive()->root, after);
    EXPECT_EQ(TransferManagerProbe::foldersWithKnownDrive(*manager), 0u);

    // Reservations are looked up by path: the old path must be free, and the new one must name the
    // same holder with the waiting item still attached.
    EXPECT_EQ(TransferManagerProbe::holder(*manager, before / "DCIM/a.jpg"), std::nullopt);
    EXPECT_EQ(TransferManagerProbe::holder(*manager, moved / "a.jpg"), holder->id);
    EXPECT_EQ(TransferManagerProbe::heldFor(*manager, moved / "a.jpg"), std::vector<Item>{waitsForName});
    // Its release still lets the item waiting for the name go.
    TransferManagerProbe::release(*manager, holder);
    EXPECT_EQ(manager->queue(phoneA)->back(), waitsForName);
}

// A device number can differ from one mount to the next, so the partial file has to be recognised
// without it. The record must end up with the present number, the same inode and the trimmed size,
// 100 bytes.
TEST_F(DriveReturn, BackInPlaceUnderAnotherDeviceNumberThePartialFileIsStillFound) {
    Item item = onDrive("a.jpg", 20 * MiB);
    const fs::path partial = withPartial(item, 8 * MiB + 100);
    // As recorded while the drive had another number.
    PartialIdentity recorded = *item->partialDownload()->record->identity();
    const std::uint64_t now = recorded.device;
    recorded.device += 1;
    item->partialDownload()->record->setIdentity(recorded);

    yank();
    plugBack();
    EXPECT_EQ(sizeOf(partial), 100u);
    EXPECT_EQ(item->partialDownload()->record->identity(), (PartialIdentity{now, recorded.inode, 100}));
    EXPECT_EQ(logLines().back(),
              "Drive back: 1 transfers carry on, 1 partial files trimmed, 0 finished files copied again");
}

TEST_F(DriveReturn, AReadOnlyReturnKeepsTheItemsWaitingAndSaysSoAtEachMount) {
    Item item = onDrive("a.jpg");
    yank();
    // Closes the notice of the loss, so that the read-only notice is the only one open below.
    notices->answer(lostTitle, 0);
    const QString readOnly = "Drive back but read-only; transfers keep waiting";
    const QString title = "“Disk” can't be written to";

    drive.plugIn(drive.point(), "ro,relatime");
    manager->driveMounted();
    ManualClock::settle();
    EXPECT_EQ(logLines().back(), readOnly);
    EXPECT_EQ(waitsFor(item), "Disk");
    ASSERT_EQ(notices->openTitles(), QStringList{title});
    const RecordingNoticePresenter::Record &notice = notices->notices().back();
    EXPECT_EQ(notice.message,
              "It's connected again but read-only on this computer, so copying can't carry on. A "
              "drive formatted for Windows needs a driver to be written to on Linux. Copying "
              "carries on once it can be written to: disconnect it and connect it again.");
    EXPECT_EQ(notice.buttons, QStringList{"OK"});
    EXPECT_EQ(notice.style, Notice::Style::warning);
    notices->answer(title, 0);

    // Any mount, of this drive or another file system, tries again.
    manager->driveMounted();
    ManualClock::settle();
    // The log and the presenter's history keep earlier entries, so 2 means one for each of the two
    // read-only mounts.
    EXPECT_EQ(logLines().filter(readOnly).size(), 2);
    EXPECT_EQ(noticeTitles().filter(title).size(), 2);
    notices->answer(title, 0);

    drive.remount("rw,relatime");
    manager->driveMounted();
    EXPECT_EQ(item->waitingFor(), std::nullopt);
    EXPECT_TRUE(logLines().back().startsWith(driveBack));
}

// With resumeTransfers off, the loss fails the item instead of making it wait. Its partial file is
// out of reach while the drive is away, so it is deleted at the return, and the item stays failed
// with the same reason.
TEST_F(DriveReturn, ItemsStoppedByTheLossFollowTheDriveAndLoseTheirPartialFiles) {
    defaults->set("resumeTransfers", false);
    Item item = onDrive("a.jpg");
    const fs::path partial = withPartial(item, 5000);
    yank();
    ASSERT_EQ(item->stoppedByDrive(), disk);
    EXPECT_TRUE(item->partialDownload()) << "kept while its drive is away";

    plugBack();
    EXPECT_FALSE(fs::exists(partial));
    EXPECT_FALSE(item->partialDownload());
    EXPECT_EQ(item->stoppedByDrive(), std::nullopt);
    EXPECT_EQ(stateName(item->state()), "failed: " + lostTitle);
    EXPECT_EQ(TransferManagerProbe::lostAt(*manager, disk.id), std::nullopt);
}

TEST_F(DriveReturn, AMountWhileNothingWaitsChangesNothing) {
    Item queued = onDrive("a.jpg");
    Item cutOff = onDrive("b.jpg");
    const fs::path partial = withPartial(cutOff, 5000);
    // This item was cut off by its phone, not by the drive. Taking 8 MiB off its 5000 bytes would
    // delete the file, so its survival shows that the mount left it alone.
    cutOff->setInterruptedByDisconnect(true);
    cutOff->setState(State::failed("Phone disconnected"));
    QSignalSpy changes(queued.get(), &TransferItem::driveChanged);

    tree.mount(0, 40, tree / "media/user/Memory", "tmpfs", "tmpfs");
    manager->driveMounted();
    EXPECT_EQ(changes.count(), 0);
    EXPECT_TRUE(fs::exists(partial)) << "kept for resuming on the phone's return";
    EXPECT_TRUE(cutOff->partialDownload());
    EXPECT_EQ(logLines(), QStringList());
    EXPECT_TRUE(notices->notices().empty());
}
