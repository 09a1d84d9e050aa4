/*
 * Puts transfers on a fake drive, takes the drive away and checks which of them are held, stopped
 * or left alone, and what the log and the notices say. Changing the drive and telling the manager
 * are separate steps: it learns of a change through driveUnmounted and driveMounted, or through a
 * loss that a run found, handed in by TransferManagerProbe. With resuming on, an affected item
 * goes back to queued with waitingFor set; with resumeTransfers off, a queued one fails with
 * stoppedByDrive set. The setting must be in place before the loss is reported.
 */
#include "DriveScene.h"

#include <gmock/gmock.h>

using namespace corvane;
using namespace corvane::test;
using ::testing::ElementsAre;
using Way = RecordingNoticePresenter::Way;

namespace {

class DriveLoss : public DriveTest {};

} // namespace

// A copy can fail on the vanishing drive moments before the mount table shows the loss, so a
// recent failure is taken as part of it and queued again. One loss judges all five items together.
TEST_F(DriveLoss, CopiesThatFailedJustBeforeTheUnmountWaitForTheDrive) {
    struct Case {
        const char *what;
        double failedAgo;
        bool cutOffByPhone = false;
        bool onDrive = true;
        bool waits;
    };
    // The first row meets every condition, and each later row breaks one: age, the phone as the
    // cause, or the place of the file. The limit is exclusive: 14 s ago still counts, exactly 15.0
    // s ago does not.
    const std::vector<Case> cases = {
        {"14 s before", 14, false, true, true},
        {"15.0 s before", 15.0, false, true, false},
        {"a minute before", 60, false, true, false},
        {"14 s before, cut off by its phone", 14, true, true, false},
        {"14 s before, on the computer's own disk", 14, false, false, false},
    };
    std::vector<Item> items;
    for (const Case &c : cases) {
        Item item = c.onDrive ? onDrive(c.what) : add(phoneA, c.what);
        failedAgo(item, c.failedAgo);
        item->setInterruptedByDisconnect(c.cutOffByPhone);
        // A mark that tells the outcomes apart: an item queued again has its count reset to 0, one
        // left failed keeps its 500.
        item->setTransferredBytes(500);
        items.push_back(item);
    }
    yank();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        const Item &item = items[i];
        if (cases[i].waits) {
            EXPECT_EQ(stateName(item->state()), "queued");
            EXPECT_EQ(waitsFor(item), "Disk");
            EXPECT_EQ(item->finishedAt(), std::nullopt);
            EXPECT_EQ(item->transferredBytes(), 0u);
        } else {
            EXPECT_EQ(stateName(item->state()), "failed: Input/output error");
            EXPECT_EQ(item->waitingFor(), std::nullopt);
            EXPECT_EQ(item->transferredBytes(), 500u);
        }
    }
    // Nothing was running or queued: nothing to tell.
    EXPECT_EQ(logLines(), QStringList());
    EXPECT_TRUE(notices->notices().empty());
}

TEST_F(DriveLoss, WithResumingOffARecentFailureStaysFailed) {
    defaults->set("resumeTransfers", false);
    Item item = onDrive("a.jpg");
    // One second is well inside the 15 s limit, so the setting alone keeps this item failed. It
    // gets no stoppedByDrive either, as it had already ended when the drive went.
    failedAgo(item, 1);
    yank();
    EXPECT_EQ(stateName(item->state()), "failed: Input/output error");
    EXPECT_EQ(item->waitingFor(), std::nullopt);
    EXPECT_EQ(item->stoppedByDrive(), std::nullopt);
}

TEST_F(DriveLoss, ALossIsToldOnceAndLaterItemsOfTheDriveWaitToo) {
    Item first = onDrive("a.jpg");
    Item second = onDrive("b.jpg");
    Item internal = add(phoneA, "c.jpg");
    yank();
    EXPECT_EQ(waitsFor(first), "Disk");
    EXPECT_EQ(waitsFor(second), "Disk");
    EXPECT_EQ(internal->waitingFor(), std::nullopt);
    EXPECT_EQ(stateName(first->state()), "queued");
    // The 2 stands for a.jpg and b.jpg; c.jpg is not on the drive and stays queued without
    // waiting.
    EXPECT_EQ(logLines(), QStringList{"Drive disconnected during transfers: 2+ waiting"});
    ASSERT_EQ(notices->notices().size(), 1u);
    const RecordingNoticePresenter::Record &notice = notices->notices().front();
    EXPECT_EQ(notice.way, Way::posted);
    EXPECT_EQ(notice.title, lostTitle);
    EXPECT_EQ(notice.message, "Copying to and from it pauses, and carries on where it stopped when you "
                              "connect it again. Nothing copied so far is lost.");
    EXPECT_EQ(notice.buttons, QStringList({"OK", "Cancel Copies"}));
    EXPECT_EQ(notice.style, Notice::Style::warning);

    // Queued into the same folder while the drive is away, then a second report.
    Item later = onDrive("d.jpg");
    // The item must be tied to the absent drive from the start, or the second report could not
    // find it. Being queued does not make it wait by itself; the next driveUnmounted does, without
    // another log line or notice.
    ASSERT_EQ(later->drive(), disk);
    EXPECT_EQ(later->waitingFor(), std::nullopt);
    manager->driveUnmounted();
    EXPECT_EQ(waitsFor(later), "Disk");
    EXPECT_EQ(logLines().size(), 1);
    EXPECT_EQ(notices->notices().size(), 1u);
}

TEST_F(DriveLoss, ALossFoundByARunHoldsTheDrivesOtherQueuedItems) {
    Item found = onDrive("a.jpg");
    Item other = onDrive("b.jpg");
    Item internal = add(phoneA, "c.jpg");
    drive.unmount();
    // The manager is not told of the unmount here; the loss comes in with the one item whose run
    // met it. The other queued item of the drive must be held too, or it would start against a
    // missing folder. The log still says 1, for the item handed in.
    TransferManagerProbe::driveLost(*manager, disk, {found});
    EXPECT_EQ(waitsFor(found), "Disk");
    EXPECT_EQ(waitsFor(other), "Disk");
    EXPECT_EQ(internal->waitingFor(), std::nullopt);
    EXPECT_EQ(logLines(), QStringList{"Drive disconnected during transfers: 1+ waiting"});
    EXPECT_EQ(noticeTitles(), QStringList{lostTitle});
}

TEST_F(DriveLoss, AnotherFileSystemGoingAwayChangesNothing) {
    Item queued = onDrive("a.jpg");
    Item failed = onDrive("b.jpg");
    // Recent enough to be queued again if either unmount below were mistaken for the loss of its
    // own drive.
    failedAgo(failed, 1);
    const int other = tree.mount(0, 40, tree / "media/user/Memory", "tmpfs", "tmpfs");
    FakeDrive stick(tree, "sdc1", 8, 33, tree / "media/user/Stick");
    // The spies count signals, so a change that was undone before the checks would be caught as
    // well.
    QSignalSpy waiting(queued.get(), &TransferItem::waitingForChanged);
    QSignalSpy states(failed.get(), &TransferItem::stateChanged);

    tree.unmount(other);
    manager->driveUnmounted();
    stick.unmount();
    manager->driveUnmounted();
    EXPECT_EQ(waiting.count(), 0);
    EXPECT_EQ(states.count(), 0);
    EXPECT_EQ(logLines(), QStringList());
    EXPECT_TRUE(notices->notices().empty());
}

TEST_F(DriveLoss, WithResumingOffTheDrivesItemsStopAndTheUserIsToldOnce) {
    struct Case {
        const char *what;
        // An item in a copy run does not silence the notice for the rest and is counted in it:
        // false and true together give 2 files. When every item is in a run there is no notice,
        // yet the log line still counts both.
        std::vector<bool> inCopyRun; // one per item
        std::optional<QString> message;
    };
    const std::vector<Case> cases = {
        {"one file",
         {false},
         "Copying to and from it stopped with 1 file not copied. Connect it again, then click Retry All in "
         "Transfers."},
        {"two files",
         {false, true},
         "Copying to and from it stopped with 2 files not copied. Connect it again, then click Retry All in "
         "Transfers."},
        {"every file part of a copy run", {true, true}, std::nullopt},
    };
    defaults->set("resumeTransfers", false);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EventLog::Scope freshLog;
        auto presenter = std::make_shared<RecordingNoticePresenter>();
        Notice::PresenterScope installed(presenter);
        freshManager();
        // The list belongs to the fixture and outlives a pass, so items of the previous case would
        // otherwise be compared with this one's.
        finished.clear();
        std::vector<Item> items;
        for (bool inRun : c.inCopyRun) {
            items.push_back(onDrive(QString("file %1").arg(items.size())));
            items.back()->setInCopyRun(inRun);
        }
        yank();
        ManualClock::settle();

        for (const Item &item : items) {
            EXPECT_EQ(stateName(item->state()), "failed: " + lostTitle);
            EXPECT_EQ(item->stoppedByDrive(), disk);
            EXPECT_EQ(item->waitingFor(), std::nullopt);
            EXPECT_EQ(item->finishedAt(), clock->now());
        }
        EXPECT_EQ(finished, items);
        EXPECT_EQ(logLines(),
                  QStringList{"Drive disconnected during transfers: " + QString::number(items.size()) +
                              " stopped (no automatic resuming)"});
        if (!c.message) {
            EXPECT_TRUE(presenter->notices().empty());
        } else {
            ASSERT_EQ(presenter->notices().size(), 1u);
            const RecordingNoticePresenter::Record &notice = presenter->notices().front();
            // With resuming off the notice is asked, with OK alone; the one for waiting copies is
            // posted and also offers Cancel Copies.
            EXPECT_EQ(notice.way, Way::asked);
            EXPECT_EQ(notice.title, lostTitle);
            EXPECT_EQ(notice.message, *c.message);
            EXPECT_EQ(notice.buttons, QStringList{"OK"});
            EXPECT_EQ(notice.style, Notice::Style::warning);
            presenter->answer(lostTitle, 0);
        }
        // The cases share one drive, so it has to be back before the next pass queues items on it.
        drive.plugIn();
        manager->driveMounted();
    }
}

TEST_F(DriveLoss, CancelCopiesEndsTheWaitingItemsAndTheirPartialFilesGoOnceTheDriveIsBack) {
    Item first = onDrive("a.jpg");
    const std::filesystem::path partial = withPartial(first, 5000);
    Item second = onDrive("b.jpg");
    Item internal = add(phoneA, "c.jpg");
    yank();

    // Button 1 is Cancel Copies, the second after OK.
    notices->answer(lostTitle, 1);
    EXPECT_EQ(states({first, second, internal}), QStringList({"cancelled", "cancelled", "queued"}));
    EXPECT_EQ(finished, (std::vector<Item>{first, second}));
    EXPECT_EQ(first->finishedAt(), clock->now());
    // Kept while the drive is away, as the file may still be on it.
    EXPECT_TRUE(first->partialDownload());
    // A cancelled item goes on waiting for its drive, as that is how its partial file is found and
    // removed on the return. The wait then ends without queuing the item again.
    EXPECT_EQ(waitsFor(first), "Disk");

    plugBack();
    EXPECT_FALSE(std::filesystem::exists(partial));
    EXPECT_FALSE(first->partialDownload());
    EXPECT_EQ(first->waitingFor(), std::nullopt);
    EXPECT_EQ(states({first, second}), QStringList({"cancelled", "cancelled"}));
}

TEST_F(DriveLoss, CancelCopiesAfterTheReturnChangesNothing) {
    Item item = onDrive("a.jpg");
    yank();
    plugBack();
    ASSERT_EQ(item->waitingFor(), std::nullopt);
    // Stands for an answer given late, when the notice outlasts the absence. The items no longer
    // wait, so there is nothing to cancel and the copy keeps its place in the queue.
    TransferManagerProbe::cancelCopies(*manager, disk);
    EXPECT_EQ(stateName(item->state()), "queued");
    EXPECT_TRUE(finished.empty());
}

TEST_F(DriveLoss, ADriveStillListedWithItsDeviceGoneIsLost) {
    Item item = onDrive("a.jpg");
    // The mount stays listed while the device behind it is gone, so comparing mount points alone
    // would miss this loss.
    drive.pull();
    manager->driveUnmounted();
    EXPECT_EQ(waitsFor(item), "Disk");
    EXPECT_EQ(logLines(), QStringList{"Drive disconnected during transfers: 1+ waiting"});
}
