#include "CopyFixture.h"
#include "JournalledNames.h"

#include "app/platform/Notice.h"
#include "testsupport/app/PrivateMountNamespace.h"
#include "testsupport/app/RealDrive.h"
#include "testsupport/app/RecordingNoticePresenter.h"

#include "MTPKit/codec/MTPOp.h"

#include <QCoreApplication>

#include <chrono>
#include <functional>
#include <future>

using namespace corvane;
using namespace corvane::test;

namespace {

constexpr std::uint64_t MiB = 1 << 20;
constexpr std::uint64_t size = 40 * MiB;
constexpr std::uint64_t seed = 11;

// Holds the phone's answer to the third range a download asks for (16 MiB are then on
// their way to the disk) until the test has cut the stick. The phone keeps its hook for
// good, so the hook keeps what it uses.
class CutPoint {
public:
    explicit CutPoint(mtpkit::sim::SimulatedPhone &phone) {
        phone.onCommand([state = state, go = state->released.get_future().share()](
                            const mtpkit::sim::ReceivedCommand &command) {
            if (command.operation == mtpkit::MTPOp::getPartialObject64 && ++state->ranges == 3) {
                state->reached = true;
                go.wait();
            }
        });
    }
    ~CutPoint() { release(); }

    bool isReached() const { return state->reached; }
    void release() {
        if (!state->done.exchange(true))
            state->released.set_value();
    }

private:
    struct State {
        std::promise<void> released;
        std::atomic<int> ranges{0};
        std::atomic<bool> reached{false};
        std::atomic<bool> done{false};
    };
    std::shared_ptr<State> state = std::make_shared<State>();
};

// Downloads onto a real stick in the test's own mount namespace, cut in the middle.
class DownloadYankLive : public CopyTest {
protected:
    void TearDown() override {
        // A notice still open would keep its asker waiting past the test.
        notices->closeForQuit();
        CopyTest::TearDown();
    }

    // Inside the namespace: the stick, and a manager that finds drives as its roots show
    // them and watches the mount table. False when the stick cannot be had here.
    // `place`: where it is mounted, below the test's folder; only media is a folder of
    // removable drives.
    bool plugIn(RealDrive::Kind kind, FakeSystemTree::Link link = FakeSystemTree::Link::usb,
                const std::string &place = "media/Stick") {
        isDrive = link == FakeSystemTree::Link::usb;
        drive = std::make_unique<RealDrive>(kind, base / place, link);
        if (drive->refused())
            return false;
        VolumeRoots roots = drive->roots();
        roots.removableParents = {base / "media"};
        auto watching = std::make_unique<TransferManager>(nullptr, roots);
        watching->setHost(&transferHost);
        manager = std::move(watching);
        manager->watchDrives();
        std::filesystem::create_directories(drive->point() / "DCIM");
        return true;
    }

    // Lets events run until `done` holds, for at most a minute: the mount table's changes
    // arrive as events. With `moving`, the clock moves on in half seconds, for the waits
    // of a run; never while the phone is held, as the clock waits for the phone's calls.
    bool eventually(const std::function<bool()> &done, bool moving = true) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            if (moving)
                clock->advance(mtpkit::Seconds(0.5));
        }
        return done();
    }

    // The download of the phone's video into the stick's folder, cut at its third range
    // by `cut`, which must not move the clock.
    Item cutDownload(const std::function<void(const Item &)> &cut) {
        const std::uint32_t handle =
            addFile("video.mp4", std::make_shared<mtpkit::sim::GeneratedContent>(size, seed));
        const mtpkit::MTPObject object = objectOf(handle);
        CutPoint point(*phone);
        manager->enqueueDownloads({object}, device(), drive->point() / "DCIM",
                                  [this](const mtpkit::MTPObject &) { return storageName(); });
        EXPECT_TRUE(eventually([&] { return point.isReached(); }, false));
        if (manager->items().empty())
            return nullptr;
        Item item = manager->items().back();
        EXPECT_EQ(item->drive().has_value(), isDrive);
        cut(item);
        point.release();
        return item;
    }

    // A phone file of this name and content, queued as the browser queues a download into
    // the download folder.
    Item download(const std::string &name) {
        manager->enqueueDownloads({objectOf(addFile(name, name))}, device(), Prefs::downloadFolderURL(),
                                  [this](const mtpkit::MTPObject &) { return storageName(); });
        return manager->items().back();
    }

    // The download folder set on an ext4 image mounted by hand at mnt/disk (in no table,
    // outside the drive folders), learnt by a first download there. False when the image
    // cannot be had here.
    bool downloadFolderOnADisk() {
        if (!plugIn(RealDrive::Kind::ext4Image, FakeSystemTree::Link::internal, "mnt/disk"))
            return false;
        defaults->set("downloadFolder", Convert::fromPath(drive->point() / "Downloads"));
        EXPECT_TRUE(ends(download("first.jpg"), "completed"));
        return true;
    }

    ::testing::AssertionResult ends(const Item &item, const QString &state) {
        if (eventually([&] { return stateName(item->state()) == state; }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "still " << stateName(item->state()).toStdString() << ", waiting for the drive "
               << item->waitingFor().has_value() << "; log: " << logLines().join(" | ").toStdString();
    }

    // The stick's folder holds only the whole video, or nothing under its name.
    ::testing::AssertionResult noWrongFile(const std::filesystem::path &folder) {
        const std::filesystem::path target = folder / "video.mp4";
        if (!std::filesystem::exists(target) || read(target) == generated(size, seed))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "a wrong file stands at " << target;
    }

    const std::filesystem::path base = here;
    std::unique_ptr<RealDrive> drive;
    bool isDrive = true;
    std::shared_ptr<RecordingNoticePresenter> notices = std::make_shared<RecordingNoticePresenter>();
    Notice::PresenterScope installedNotices{notices};
};

} // namespace

TEST_F(DownloadYankLive, CutByALazyUnmountItCarriesOnWhereTheStickIsMountedAgain) {
    RUN_IN_PRIVATE_MOUNT_NAMESPACE();
    if (!plugIn(RealDrive::Kind::memory))
        GTEST_SKIP() << *drive->refused();
    const std::filesystem::path before = drive->point() / "DCIM";
    Item item = cutDownload([&](const Item &cut) {
        drive->detach();
        // Told by the mount table, the manager stops the copy to wait for the stick.
        EXPECT_TRUE(eventually([&] { return cut->waitingFor().has_value(); }, false));
    });
    ASSERT_TRUE(item);
    ASSERT_TRUE(ends(item, "queued"));
    EXPECT_TRUE(item->waitingFor());
    EXPECT_TRUE(noWrongFile(before));
    EXPECT_EQ(notices->openTitles(), QStringList{"“Stick” was disconnected"});

    const std::filesystem::path after = base / "media/Stick 1";
    ASSERT_TRUE(drive->mountAgain(after));
    ASSERT_TRUE(ends(item, "completed"));
    EXPECT_EQ(read(after / "DCIM/video.mp4"), generated(size, seed));
    EXPECT_EQ(namesIn(after / "DCIM"), std::vector<std::string>{"video.mp4"});
    EXPECT_GT(item->resumedFrom(), 0u) << "carried on where it stopped";
    EXPECT_TRUE(logLines().contains(
        "Drive back: 1 transfers carry on, 1 partial files trimmed, 0 finished files copied again"));
}

// A file system the transfers take for no drive (shown on an internal link, as a
// loop-mounted image or a disk in a dock that tells nothing of its link) is unmounted in
// the middle of a backup. Its return cannot be recognised, so its copies stop as for a
// drive that left; nothing goes into the empty folder it leaves on the computer's disk,
// even when the copy is tried again, and the partial file it keeps stays journalled for
// the clean-up.
TEST_F(DownloadYankLive, AFileSystemThatIsNoDriveLeavingStopsItsCopiesAndNothingLandsWhereItWas) {
    RUN_IN_PRIVATE_MOUNT_NAMESPACE();
    if (!plugIn(RealDrive::Kind::ext4Image, FakeSystemTree::Link::internal))
        GTEST_SKIP() << *drive->refused();
    Item item = cutDownload([&](const Item &) { drive->detach(); });
    ASSERT_TRUE(item);
    ASSERT_TRUE(ends(item, "failed: “Stick” was disconnected"));
    EXPECT_EQ(item->stoppedByDrive()->name, "Stick");
    EXPECT_EQ(notices->openTitles(), QStringList{"“Stick” was disconnected"});
    EXPECT_TRUE(
        logLines().contains("Drive disconnected during transfers: 1 stopped (no automatic resuming)"));
    ASSERT_TRUE(item->partialDownload());
    const std::string partial = item->partialDownload()->partial.filename().string();
    EXPECT_EQ(journalledNames(*manager), std::vector<std::string>{partial});

    // Tried again while it is away, the copy finds its folder gone and makes nothing in
    // its place. The retry first finds the phone's file again.
    bool queuedAgain = false;
    QObject::connect(item.get(), &TransferItem::stateChanged,
                     [&] { queuedAgain |= item->state().isActive(); });
    manager->retry(item);
    ASSERT_TRUE(eventually([&] { return queuedAgain; }));
    ASSERT_TRUE(ends(item, "failed: “Stick” was disconnected"));
    EXPECT_EQ(namesIn(drive->point()), std::vector<std::string>{}) << "written on the computer's disk";
    EXPECT_EQ(journalledNames(*manager), std::vector<std::string>{partial});

    ASSERT_TRUE(drive->mountAgain(drive->point()));
    EXPECT_EQ(namesIn(drive->point() / "DCIM"), std::vector<std::string>{partial});
    // Back, it is known by its folder: the stopped copy lets go of its partial file, to
    // start afresh when it is retried.
    EXPECT_TRUE(eventually([&] { return !item->stoppedByDrive(); }));
    EXPECT_EQ(namesIn(drive->point() / "DCIM"), std::vector<std::string>{});
    EXPECT_EQ(journalledNames(*manager), std::vector<std::string>{});
}

TEST_F(DownloadYankLive, CutByAShutdownThatLeavesTheStickListedItCarriesOnWhenItIsBack) {
    RUN_IN_PRIVATE_MOUNT_NAMESPACE();
    if (!plugIn(RealDrive::Kind::ext4Image))
        GTEST_SKIP() << *drive->refused();
    // Nothing reports the loss: the copy's own failure finds the stick gone.
    Item item = cutDownload([&](const Item &) { drive->shutDown(); });
    ASSERT_TRUE(item);
    ASSERT_TRUE(ends(item, "queued"));
    EXPECT_TRUE(item->waitingFor());

    // Its stale line is cleared away before it comes back, as a person or a daemon does;
    // the manager reads the table in between.
    ASSERT_TRUE(drive->takeOut());
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    ASSERT_TRUE(drive->mountAgain(drive->point()));
    ASSERT_TRUE(ends(item, "completed"));
    const std::filesystem::path folder = drive->point() / "DCIM";
    EXPECT_EQ(read(folder / "video.mp4"), generated(size, seed));
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{"video.mp4"});
}

TEST_F(DownloadYankLive, WithResumingOffACutCopyFailsAndIsRetriedFromTheStart) {
    RUN_IN_PRIVATE_MOUNT_NAMESPACE();
    defaults->set("resumeTransfers", false);
    if (!plugIn(RealDrive::Kind::memory))
        GTEST_SKIP() << *drive->refused();
    Item item = cutDownload([&](const Item &cut) {
        drive->detach();
        EXPECT_TRUE(eventually([&] { return cut->stoppedByDrive().has_value(); }, false));
    });
    ASSERT_TRUE(item);
    ASSERT_TRUE(ends(item, "failed: “Stick” was disconnected"));

    ASSERT_TRUE(drive->mountAgain(drive->point()));
    const std::filesystem::path folder = drive->point() / "DCIM";
    EXPECT_TRUE(eventually([&] { return !item->stoppedByDrive(); }));
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{}) << "no partial file is left";

    manager->retry(item);
    ASSERT_TRUE(ends(item, "completed"));
    EXPECT_EQ(item->resumedFrom(), 0u);
    EXPECT_EQ(read(folder / "video.mp4"), generated(size, seed));
}

// A file system mounted outside the drive folders (an image mounted by hand at mnt/backup)
// leaves while a copy into its very mount point waits behind another copy for the phone.
// The waiting copy makes nothing in the empty folder left on the computer's disk, and the
// cut one keeps its partial file journalled on the image. Mounted again under another
// device number, the image is known again: the cut copy's partial file is removed with
// its journal entry, and both copies, retried, complete there.
TEST_F(DownloadYankLive, ACopyWaitingBehindAnotherWritesNothingWhereAnImageLeftAndCompletesOnItsReturn) {
    RUN_IN_PRIVATE_MOUNT_NAMESPACE();
    if (!plugIn(RealDrive::Kind::ext4Image, FakeSystemTree::Link::internal, "mnt/backup"))
        GTEST_SKIP() << *drive->refused();
    const std::filesystem::path folder = drive->point();
    const std::uint64_t photoSize = MiB + 3;
    const std::uint32_t video =
        addFile("video.mp4", std::make_shared<mtpkit::sim::GeneratedContent>(size, seed));
    const std::uint32_t photo =
        addFile("photo.jpg", std::make_shared<mtpkit::sim::GeneratedContent>(photoSize, seed + 1));
    const auto storage = [this](const mtpkit::MTPObject &) { return storageName(); };
    CutPoint point(*phone);
    manager->enqueueDownloads({objectOf(video)}, device(), folder, storage);
    manager->enqueueDownloads({objectOf(photo)}, device(), folder, storage);
    ASSERT_TRUE(eventually([&] { return point.isReached(); }, false));
    ASSERT_EQ(manager->items().size(), 2u);
    const Item cut = manager->items().front();
    const Item waiting = manager->items().back();
    EXPECT_EQ(stateName(waiting->state()), "running") << "its file is to be made behind the video";
    drive->detach();
    point.release();

    ASSERT_TRUE(ends(cut, "failed: “backup” was disconnected"));
    ASSERT_TRUE(ends(waiting, "failed: “backup” was disconnected"));
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{}) << "written on the computer's disk";
    ASSERT_TRUE(cut->partialDownload());
    const std::string partial = cut->partialDownload()->partial.filename().string();
    EXPECT_EQ(journalledNames(*manager), std::vector<std::string>{partial});

    ASSERT_TRUE(drive->mountAgainOnAnotherDevice(folder));
    EXPECT_TRUE(eventually([&] { return !cut->stoppedByDrive() && !waiting->stoppedByDrive(); }));
    EXPECT_EQ(journalledNames(*manager), std::vector<std::string>{});
    manager->retry(cut);
    manager->retry(waiting);
    ASSERT_TRUE(ends(cut, "completed"));
    ASSERT_TRUE(ends(waiting, "completed"));
    EXPECT_EQ(read(folder / "video.mp4"), generated(size, seed));
    EXPECT_EQ(read(folder / "photo.jpg"), generated(photoSize, seed + 1));
    EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"DCIM", "lost+found", "photo.jpg", "video.mp4"}));
    EXPECT_EQ(journalledNames(*manager), std::vector<std::string>{});
}

// The download folder chosen in the settings on a disk image mounted by hand at mnt/disk
// (in no table, outside the drive folders), before folders were kept with their file
// system: the first download there learns it. With the image gone, downloads there make
// nothing in the empty folder left on the computer's disk and say the disk isn't
// connected, also once another disk is mounted in its place, until the folder is chosen
// anew on that disk.
TEST_F(DownloadYankLive, TheDownloadFolderOnADiskThatIsAwayGetsNothingUntilItIsChosenAnew) {
    RUN_IN_PRIVATE_MOUNT_NAMESPACE();
    if (!downloadFolderOnADisk())
        GTEST_SKIP() << *drive->refused();
    const std::filesystem::path folder = drive->point() / "Downloads";

    drive->detach();
    const std::vector<Item> away{download("a.jpg"), download("b.jpg"), download("c.jpg")};
    for (const Item &item : away)
        ASSERT_TRUE(ends(item, "failed: “disk” isn't connected."));
    EXPECT_EQ(namesIn(drive->point()), std::vector<std::string>{}) << "written on the computer's disk";
    EXPECT_EQ(notices->openTitles(), QStringList{"“disk” isn't connected."});
    ASSERT_FALSE(notices->notices().empty());
    EXPECT_TRUE(notices->notices().back().message.contains("stopped with 3 files not copied"))
        << notices->notices().back().message.toStdString();

    RealDrive other(RealDrive::Kind::memory, drive->point(), FakeSystemTree::Link::internal);
    ASSERT_FALSE(other.refused()) << *other.refused();
    std::filesystem::create_directories(folder);
    manager->retry(away[0]);
    ASSERT_TRUE(ends(away[0], "failed: “disk” isn't connected."));
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{});

    Prefs::setDownloadFolder(folder);
    for (const Item &item : away)
        manager->retry(item);
    for (const Item &item : away)
        ASSERT_TRUE(ends(item, "completed"));
    EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"a.jpg", "b.jpg", "c.jpg"}));
    EXPECT_EQ(read(folder / "b.jpg"), "b.jpg");
}

// A phone folder, and a file with it, downloaded into the download folder on a disk image
// mounted by hand at mnt/disk while the image is away. The folder makes nothing in the
// empty folder left on the computer's disk, not even its own folders, says the disk isn't
// connected as the file does, and one notice counts both. Once the disk is back, Retry
// plans the folder again and every file lands on the disk.
TEST_F(DownloadYankLive, AFolderDownloadedWhileItsDiskIsAwayMakesNothingAndIsPlannedAgainByRetry) {
    RUN_IN_PRIVATE_MOUNT_NAMESPACE();
    if (!plugIn(RealDrive::Kind::ext4Image, FakeSystemTree::Link::internal, "mnt/disk"))
        GTEST_SKIP() << *drive->refused();
    const std::filesystem::path folder = drive->point() / "Downloads";
    std::filesystem::create_directories(folder);
    Prefs::setDownloadFolder(folder);
    const std::uint32_t documents = phone->addFolder(storage, mtpkit::MTPRootHandle, "Documents");
    const std::uint32_t trip = phone->addFolder(storage, documents, "Trip");
    addFile("notes.txt", "notes", documents);
    addFile("map.jpg", "map", trip);
    const std::uint32_t photo = addFile("photo.jpg", "photo");

    drive->detach();
    manager->enqueueDownloads({objectOf(photo), objectOf(documents)}, device(), Prefs::downloadFolderURL(),
                              [this](const mtpkit::MTPObject &) { return storageName(); });
    ASSERT_EQ(manager->items().size(), 2u);
    const Item file = manager->items().front();
    const Item row = manager->items().back();
    ASSERT_TRUE(ends(row, "failed: “disk” isn't connected."));
    ASSERT_TRUE(ends(file, "failed: “disk” isn't connected."));
    EXPECT_EQ(namesIn(drive->point()), std::vector<std::string>{}) << "made on the computer's disk";
    EXPECT_EQ(notices->openTitles(), QStringList{"“disk” isn't connected."});
    ASSERT_EQ(notices->notices().size(), 1u);
    EXPECT_TRUE(notices->notices().back().message.contains("stopped with 2 files not copied"))
        << notices->notices().back().message.toStdString();
    EXPECT_EQ(manager->retryableCount(), 2) << "the folder's row offers Retry";

    ASSERT_TRUE(drive->mountAgain(drive->point()));
    EXPECT_TRUE(eventually([&] { return !row->stoppedByDrive() && !file->stoppedByDrive(); }));
    manager->retry(row);
    manager->retry(file);
    ASSERT_TRUE(ends(file, "completed"));
    ASSERT_TRUE(eventually([&] {
        return manager->items().size() == 3u &&
               std::all_of(manager->items().begin(), manager->items().end(),
                           [](const Item &item) { return item->state() == State::completed(); });
    })) << "the folder's row gives way to its files";
    EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"Documents", "photo.jpg"}));
    EXPECT_EQ(read(folder / "Documents/notes.txt"), "notes");
    EXPECT_EQ(read(folder / "Documents/Trip/map.jpg"), "map");
}

// Without udev's disk links no disk's UUID can be read: the download folder's disk image,
// mounted by hand at mnt/disk, is known by the identity the kernel gives its file system.
// Another image mounted in its place gets nothing of the downloads meant for it; the disk
// itself, back under another device number, gets them all.
TEST_F(DownloadYankLive, AnotherDiskMountedWhereTheDownloadFolderWasGetsNothingUntilItsOwnIsBack) {
    RUN_IN_PRIVATE_MOUNT_NAMESPACE();
    if (!downloadFolderOnADisk())
        GTEST_SKIP() << *drive->refused();
    const std::filesystem::path folder = drive->point() / "Downloads";

    drive->detach();
    RealDrive other(RealDrive::Kind::ext4Image, drive->point(), FakeSystemTree::Link::internal);
    ASSERT_FALSE(other.refused()) << *other.refused();
    std::filesystem::create_directories(folder);
    const std::vector<Item> away{download("a.jpg"), download("b.jpg")};
    for (const Item &item : away)
        ASSERT_TRUE(ends(item, "failed: “disk” isn't connected."));
    EXPECT_EQ(namesIn(folder), std::vector<std::string>{}) << "written on the other disk";

    other.detach();
    ASSERT_TRUE(drive->mountAgainOnAnotherDevice(drive->point()));
    for (const Item &item : away)
        manager->retry(item);
    for (const Item &item : away)
        ASSERT_TRUE(ends(item, "completed"));
    EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"a.jpg", "b.jpg", "first.jpg"}));
}
