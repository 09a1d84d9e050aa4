#include "DiskComputer.h"
#include "TransferFixture.h"
#include "TransferManagerProbe.h"

#include "testsupport/app/RecordingNoticePresenter.h"

#include "MTPKit/files/PartialFile.h"
#include "MTPKit/runtime/MTPError.h"

#include <fstream>
#include <system_error>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;

namespace {

// Runs whose stand-in copy fails while the test moves time on, with a partial file the
// item keeps, as a download cut off midway has.
class RunFailureTest : public TransferTest {
protected:
    void SetUp() override {
        TransferTest::SetUp();
        attach(phoneA, "Phone A");
        std::filesystem::create_directories(folder);
        // Copies stop at the gate, so a run stays in progress until the test fails it; without
        // this it could end before the failure is injected.
        attempt->holdAtGate();
    }

    // Starts a download that already owns a partial file and leaves its path in `partial` for the
    // test to check. The queue is paused while the file and its record are prepared, because an
    // item added to a free queue could start without them.
    Item runningWithPartial() {
        manager->pause({phoneA});
        Item item = add(phoneA, "a.jpg");
        partial = folder / TransferManager::partialName(*item, folder / "a.jpg").toStdString();
        std::ofstream(partial, std::ios::binary) << "partial";
        item->setDestinationFolder(folder);
        // The identity is taken from the file on disk, so the file must be written first. The
        // temporary stream above closes at the end of its statement, which puts the bytes there in
        // time.
        auto record = std::make_shared<mtpkit::PartialRecord>(mtpkit::PartialFile::identity(partial));
        item->setPartialDownload(PartialDownload{partial, folder / "a.jpg", 10, std::nullopt, record});
        manager->resume({phoneA});
        ManualClock::settle();
        return item;
    }

    const std::filesystem::path folder = xdg.home() / "Downloads";
    std::filesystem::path partial;
};

// A transport error alone does not say whether the phone was unplugged, so the item stays running
// for two seconds. A disconnect in that time gives the failure its own message and keeps the
// partial file; otherwise the USB error stands and the file and its journal entry go.
TEST_F(RunFailureTest, AUSBErrorWaitsTwoSecondsForADisconnectToDecide) {
    struct Case {
        const char *what;
        std::optional<std::chrono::milliseconds> disconnectAt;
        QString outcome;
        bool keepsPartial;
    };
    const std::vector<Case> cases = {
        {"unplugged within the wait", 1500ms, "failed: Phone disconnected", true},
        {"still attached", std::nullopt,
         "failed: " + QString::fromStdString(mtpkit::MTPError::transport("Pipe error").description()), false},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.what);
        finished.clear();
        const Item item = runningWithPartial();
        attempt->fail(*item, std::make_exception_ptr(mtpkit::MTPError::transport("Pipe error")));
        ManualClock::settle();
        EXPECT_EQ(stateName(item->state()), "running");
        if (test.disconnectAt) {
            clock->advance(*test.disconnectAt);
            manager->deviceDisconnected(phoneA, "Phone disconnected");
        }
        // Brings both cases to 1999 ms after the error: 1500 + 499 with the disconnect, 0 + 1999
        // without. By then the disconnected item has finished, while the other is undecided until
        // the last millisecond.
        clock->advance(1999ms - test.disconnectAt.value_or(0ms));
        EXPECT_EQ(item->finishedAt().has_value(), test.disconnectAt.has_value());
        clock->advance(1ms);
        EXPECT_EQ(stateName(item->state()), test.outcome);
        EXPECT_EQ(std::filesystem::exists(partial), test.keepsPartial);
        EXPECT_EQ(item->partialDownload().has_value(), test.keepsPartial);
        const std::vector<std::string> names = journalled();
        EXPECT_EQ(std::count(names.begin(), names.end(), partial.filename().string()),
                  test.keepsPartial ? 1 : 0);
        // Both cases download a.jpg to the same folder, so a partial file that was kept is cleared
        // away before the next one.
        if (test.keepsPartial)
            manager->discardPartials();
        // The phone is attached again for the next case.
        attach(phoneA, "Phone A");
    }
}

// A path is not enough to tell whose partial file it is. The stale run's record names the same
// path as the new attempt's file but has another identity, so neither the file nor its journal
// entry may be removed.
TEST_F(RunFailureTest, AStaleRunLeavesTheNewAttemptsPartialFileUnderTheSameNameAlone) {
    manager->pause({phoneA});
    const Item item = add(phoneA, "a.jpg");
    partial = folder / TransferManager::partialName(*item, folder / "a.jpg").toStdString();
    std::ofstream(partial, std::ios::binary) << "the new attempt's bytes";
    auto fresh = std::make_shared<mtpkit::PartialRecord>(mtpkit::PartialFile::identity(partial));
    item->setPartialDownload(PartialDownload{partial, folder / "a.jpg", 100, std::nullopt, fresh});
    manager->journal().note(item->id, partial, *fresh->identity());
    // The old attempt's file went, and the file system gave its inode to the new one.
    mtpkit::PartialIdentity old = *fresh->identity();
    // Only the size now differs: the file on disk holds 23 bytes, the old record says 7.
    old.size = 7;
    MadePartial made;
    made.set({partial, std::make_shared<mtpkit::PartialRecord>(old)});

    TransferManagerProbe::removeStalePartial(*manager, *item, made);

    EXPECT_TRUE(std::filesystem::exists(partial));
    const std::vector<std::string> names = journalled();
    EXPECT_EQ(std::count(names.begin(), names.end(), partial.filename().string()), 1);
}

// The same with the item's folder on an external drive.
class DriveFailureTest : public RunFailureTest, protected DiskComputer {
protected:
    // The manager that knows the simulated drives must be in place before the base SetUp, which
    // hands the attempt and the host to whichever manager it finds. Replacing it afterwards would
    // lose both.
    void SetUp() override {
        manager = std::make_unique<TransferManager>(nullptr, tree.roots());
        RunFailureTest::SetUp();
    }
    // The drive's loss is told to the user.
    std::shared_ptr<RecordingNoticePresenter> notices = std::make_shared<RecordingNoticePresenter>();
    // Declared after `notices`, so the presenter exists before the scope installs it and outlives
    // the scope.
    Notice::PresenterScope presenter{notices};
};

// A write error may be the first sign of a drive being pulled out. The manager looks for the drive
// every half second, up to ten times; if it has gone, the item returns to the queue to wait for it
// instead of failing.
TEST_F(DriveFailureTest, AWriteErrorWaitsUpToFiveSecondsForItsDriveToGo) {
    struct Case {
        const char *what;
        std::optional<std::chrono::milliseconds> unmountAt;
    };
    for (const Case &test :
         {Case{"the drive stays", std::nullopt}, Case{"the drive goes at 1.2 s", 1200ms}}) {
        SCOPED_TRACE(test.what);
        if (drive.isAway())
            drive.plugIn();
        manager->pause({phoneA});
        Item item = add(phoneA, test.what);
        item->setDestinationFolder(root);
        item->setDrive(manager->drive(*item));
        ASSERT_TRUE(item->drive());
        manager->resume({phoneA});
        ManualClock::settle();
        attempt->fail(*item, std::make_exception_ptr(std::system_error(EIO, std::generic_category())));
        ManualClock::settle();
        if (test.unmountAt) {
            clock->advance(*test.unmountAt);
            drive.unmount();
            // 1200 + 300 = 1500 ms, the third look. The manager is not told of the unmount here,
            // so it has to notice by itself.
            clock->advance(300ms);
            EXPECT_EQ(stateName(item->state()), "queued");
            EXPECT_EQ(item->waitingFor(), item->drive());
            EXPECT_FALSE(item->finishedAt());
            continue;
        }
        clock->advance(4999ms);
        EXPECT_EQ(stateName(item->state()), "running") << "ten waits of half a second";
        clock->advance(1ms);
        EXPECT_EQ(item->state().kind, State::Kind::failed);
        EXPECT_FALSE(item->waitingFor());
    }
}

TEST_F(DriveFailureTest, AnItemWhoseDriveIsGoneIsNotStarted) {
    manager->pause({phoneA});
    Item item = add(phoneA, "late");
    item->setDestinationFolder(root);
    item->setDrive(manager->drive(*item));
    // The item learned its drive while it was mounted; losing it before the queue resumes must
    // hold the item back, so no copy begins and no start time is set.
    drive.unmount();
    manager->resume({phoneA});
    ManualClock::settle();
    EXPECT_EQ(stateName(item->state()), "queued");
    EXPECT_FALSE(item->startedAt());
    EXPECT_TRUE(attempt->started().empty());
}

TEST_F(DriveFailureTest, AFileSystemErrorSoonAfterTheDriveCameBackRestartsTheDownloadOnce) {
    struct Case {
        std::chrono::seconds beforeTheError; // the drive wait adds five seconds
        bool restarts;
    };
    // The age of the drive's return counts when the five-second wait ends: 294 + 5 = 299 s still
    // restarts the download, 295 + 5 = 300 s does not.
    for (const Case &test : {Case{294s, true}, Case{295s, false}}) {
        SCOPED_TRACE(test.beforeTheError.count());
        const QString restarted =
            "Download restarted: its partial file was unusable after the drive came back";
        // Counted beforehand, so that a restart logged by an earlier case is not taken for this
        // one's.
        const auto restartsBefore = logLines().count(restarted);
        manager->pause({phoneA});
        Item item = add(phoneA, "film " + QString::number(test.beforeTheError.count()));
        item->setDestinationFolder(root);
        item->setDrive(manager->drive(*item));
        manager->resume({phoneA});
        ManualClock::settle();
        // The drive goes and comes back while the item runs.
        drive.unmount();
        // Here the manager is told of the unmount and the mount, so the item waits and resumes
        // without any time passing.
        manager->driveUnmounted();
        ManualClock::settle();
        ASSERT_EQ(item->waitingFor(), item->drive());
        drive.plugIn();
        manager->driveMounted();
        ManualClock::settle();
        ASSERT_EQ(stateName(item->state()), "running");

        clock->advance(test.beforeTheError);
        const auto error = std::make_exception_ptr(std::system_error(EIO, std::generic_category()));
        attempt->fail(*item, error);
        ManualClock::settle();
        clock->advance(5s);
        EXPECT_EQ(item->restartedAfterDrive(), test.restarts);
        EXPECT_EQ(logLines().count(restarted) - restartsBefore, test.restarts ? 1 : 0);
        if (test.restarts) {
            // Once only: the same failure again ends the item.
            EXPECT_EQ(stateName(item->state()), "running") << "queued again and taken at once";
            attempt->fail(*item, error);
            ManualClock::settle();
            clock->advance(5s);
        }
        EXPECT_EQ(item->state().kind, State::Kind::failed);
    }
}

} // namespace
