/*
 * Runs copies between a simulated phone and the computer while a second event gets in the way: a
 * detach, a pause, a cancel, a lost drive or a changed file. The fixture's helpers change the
 * simulated hardware, tell the manager where needed and let the work settle, so a test can read
 * like a list of events. Faults and cuts on the phone's link fix the moment at which the events
 * meet. The tests then look at the item's state, the endings it reported, and the files really
 * present on both sides.
 */
#include "CopyFixture.h"

#include "app/platform/Notice.h"
#include "testsupport/app/FakeDrive.h"
#include "testsupport/app/FakeSystemTree.h"
#include "testsupport/app/RecordingNoticePresenter.h"
#include "testsupport/phone/MemoryContent.h"

#include "MTPKit/codec/MTPOp.h"
#include "MTPKit/files/PartialFile.h"

#include <gmock/gmock.h>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;
using ::testing::ElementsAre;

namespace {

// Typed as 64 bits so that sizes built from it are worked out in that width.
constexpr std::uint64_t MiB = 1024 * 1024;
using Direction = TransferItem::Direction;
using Link = mtpkit::sim::PhoneLink;

// Where two events meet: a simulated phone plugged in through the test discovery, a USB
// disk that downloads may go to, and every ending each item reported.
class MeetingTest : public CopyTest {
protected:
    // The manager is made here with the fake tree's roots, before the base class sets up, so that
    // it sees the fake disks and not those of the machine. The finish hook is set last; it files
    // each reported state under its item, in the order reported.
    void SetUp() override {
        tree.mount(tree.addDisk("vda", FakeSystemTree::Link::internal, 254, 0), "/", "ext4");
        fs::create_directories(onDrive);
        manager = std::make_unique<TransferManager>(nullptr, tree.roots());
        CopyTest::SetUp();
        transferHost.onItemFinished = [this](const Item &item) {
            finished.push_back(item);
            endings[item.get()].append(stateName(item->state()));
        };
    }
    // The notices are closed before the base class takes its part down.
    void TearDown() override {
        notices->closeForQuit();
        CopyTest::TearDown();
    }

    // The discovery reports the loss, as it would for a real phone. Settling lets the manager
    // finish reacting before the test goes on.
    void unplugPhone() {
        discovery.unplug(*phone);
        ManualClock::settle();
    }
    void plugPhone() {
        discovery.plugIn(phone);
        ManualClock::settle();
    }
    // The mount goes first and the manager is told second, as it may look at the mounts once told.
    // In the other order it could still find the drive there. plugDrive keeps the same order.
    void yankDrive() {
        drive.unmount();
        manager->driveUnmounted();
        ManualClock::settle();
    }
    void plugDrive() {
        drive.plugIn();
        manager->driveMounted();
        ManualClock::settle();
    }

    // The plan of a download or an upload of `name`, not yet waited for.
    void plan(Direction direction, const std::string &name, const fs::path &folder) {
        if (direction == Direction::download)
            manager->enqueueDownloads({objectOf(*phone->find(storage, name))}, device(), folder,
                                      [this](const mtpkit::MTPObject &) { return storageName(); });
        else
            manager->enqueueUploads({folder / name}, device(), storage, mtpkit::MTPRootHandle, storageName(),
                                    {});
    }
    // The operation whose answer a test holds back to stop a copy near its end: the read of file
    // data for a download, the sending of file data for an upload.
    static std::uint16_t lastAnswerOf(Direction direction) {
        return direction == Direction::download ? mtpkit::MTPOp::getPartialObject64
                                                : mtpkit::MTPOp::sendObject;
    }
    // An item that has not ended yet has no entry and gives an empty list. find is used because
    // the method is const and must not add an entry.
    QStringList endingsOf(const Item &item) const {
        const auto found = endings.find(item.get());
        return found == endings.end() ? QStringList() : found->second;
    }

    // Members are built in the order they stand, and each of these needs an earlier one: the drive
    // needs the tree, the folder on it needs the drive's mount point, and the presenter scope
    // needs the presenter. Keep that order.
    FakeSystemTree tree;
    FakeDrive drive{tree, "sdb1", 8, 17, tree / "media/user/Disk"};
    const fs::path onDrive = drive.point() / "DCIM";
    std::shared_ptr<RecordingNoticePresenter> notices = std::make_shared<RecordingNoticePresenter>();
    Notice::PresenterScope installedNotices{notices};
    // The states each item ended with, oldest first. One item may end more than once, failed by a
    // detach and later completed, and the tests compare the whole list.
    std::map<const TransferItem *, QStringList> endings;
};

// The phone's detach and the last answer of a copy, in every order: the copy ends once
// (a detach first reports the cut, a copy that was whole after all then reports that), it
// is never made twice, and a finished upload is never taken back from the phone, even
// once the computer's original is gone.
TEST_F(MeetingTest, ADetachMeetingTheLastAnswerNeverUndoesOrRepeatsTheCopy) {
    // The three moments at which the detach can come. In the first the data itself is cut short,
    // in the second the answer is only late, and in the third there is nothing left to interrupt.
    enum class When { beforeTheLastAnswer, beforeTheLastAnswerArrives, afterTheCopyEnded };
    struct Case {
        const char *what;
        Direction direction;
        When when;
        QStringList endings;
    };
    const QStringList cutThenDone = {"failed: Phone disconnected", "completed"};
    const std::vector<Case> cases = {
        {"download cut off before its last answer", Direction::download, When::beforeTheLastAnswer,
         cutThenDone},
        {"download whose last answer came after the detach", Direction::download,
         When::beforeTheLastAnswerArrives, cutThenDone},
        {"download detached once it had ended", Direction::download, When::afterTheCopyEnded, {"completed"}},
        {"upload cut off before its last answer", Direction::upload, When::beforeTheLastAnswer, cutThenDone},
        {"upload whose last answer came after the detach", Direction::upload,
         When::beforeTheLastAnswerArrives, cutThenDone},
        {"upload detached once it had ended", Direction::upload, When::afterTheCopyEnded, {"completed"}},
    };
    int index = 0;
    for (const Case &test : cases) {
        SCOPED_TRACE(test.what);
        // All cases share one phone and one manager, so the number in the name, the folder and the
        // contents keeps a file of one case from passing for that of another.
        const std::string name = "clip" + std::to_string(++index) + ".mp4";
        const std::string bytes = generated(1'000'000, index);
        const fs::path folder = here / std::to_string(index);
        fs::create_directories(folder);
        if (test.direction == Direction::download)
            addFile(name, bytes);
        else
            write(folder / name, bytes);

        switch (test.when) {
        case When::beforeTheLastAnswer:
            // The link breaks after 500,000 bytes of a file of 1,000,000, in the direction the
            // data flows. The detach is reported 1.5 seconds later, and the copy must still end as
            // "Phone disconnected" and not as some other link error.
            phone->link().cutAfter(test.direction == Direction::download ? Link::Direction::toHost
                                                                         : Link::Direction::toPhone,
                                   500'000, Link::Cut::unplug);
            plan(test.direction, name, folder);
            ManualClock::settle();
            clock->advance(1.5s);
            unplugPhone();
            break;
        case When::beforeTheLastAnswerArrives:
            phone->faults().hold(lastAnswerOf(test.direction));
            plan(test.direction, name, folder);
            ASSERT_TRUE(runUntilHeld());
            // The manager learns of the detach while the answer is still held, and only then is
            // the answer let through. Letting go first would turn this into the case of a copy
            // that had already ended.
            manager->deviceDisconnected(deviceID(), "Phone disconnected");
            phone->faults().letGo();
            ManualClock::settle();
            unplugPhone();
            break;
        case When::afterTheCopyEnded:
            plan(test.direction, name, folder);
            ManualClock::settle();
            unplugPhone();
            break;
        }
        // Read only after the work has settled, because the item is made by the planning that
        // plan() starts and does not wait for.
        const Item item = manager->items().back();
        // The row said copied: the original may go.
        if (test.direction == Direction::upload && item->state().kind == State::Kind::completed)
            fs::remove(folder / name);
        // No retry is asked for: the phone's return alone must carry on a copy that was cut, and
        // must leave a finished one as it is.
        plugPhone();

        EXPECT_EQ(stateName(item->state()), "completed");
        EXPECT_FALSE(item->interruptedByDisconnect());
        EXPECT_EQ(endingsOf(item), test.endings);
        if (test.direction == Direction::download) {
            EXPECT_EQ(item->resultURL(), folder / name);
            EXPECT_THAT(namesIn(folder), ElementsAre(name)) << "no second copy beside it";
            // The contents are compared inside EXPECT_TRUE so that a failure does not print a
            // million bytes.
            EXPECT_TRUE(read(folder / name) == bytes);
        } else {
            EXPECT_TRUE(phoneText(name) == bytes) << "the phone keeps the one whole copy";
            const std::vector<std::string> onPhone = phoneNames();
            // MTP tells objects apart by handle, so a phone can hold two files of one name.
            // Correct contents do not rule that out; the count does.
            EXPECT_EQ(std::count(onPhone.begin(), onPhone.end(), name), 1);
        }
        // Nothing may be left on the list of interrupted copies, or the finished one could be
        // offered again.
        EXPECT_TRUE(manager->interrupted(device()).empty());
    }
}

// A pause stops a copy onto a drive; whatever comes next while that stop settles decides.
TEST_F(MeetingTest, APauseMeetingACancelADisconnectOrCancelAllEndsAsTheUserAsked) {
    // What comes after the pause. Both cancels must end the item for good, while the detach must
    // leave it able to complete when the phone returns.
    enum class Then { cancel, cancelAll, disconnect };
    struct Case {
        const char *what;
        Then then;
        QStringList endings;
    };
    const std::vector<Case> cases = {
        {"pause, then Cancel", Then::cancel, {"cancelled"}},
        {"pause, then Cancel All", Then::cancelAll, {"cancelled"}},
        {"pause, then the phone's detach", Then::disconnect, {"failed: Phone disconnected", "completed"}},
    };
    int index = 0;
    for (const Case &test : cases) {
        SCOPED_TRACE(test.what);
        const std::string name = "paused" + std::to_string(++index) + ".mov";
        const std::string bytes = generated(1'000'000, index);
        addFile(name, bytes);
        const fs::path folder = onDrive / std::to_string(index);
        // The read is held so that the pause arrives while the copy is surely under way. The
        // answer is let go only after the pause, so the copy meets it with data still coming in.
        phone->faults().hold(mtpkit::MTPOp::getPartialObject64);
        plan(Direction::download, name, folder);
        ASSERT_TRUE(runUntilHeld());
        const Item item = manager->items().back();
        // The case depends on the download going to a drive, so a target taken for ordinary disk
        // space would make the rest meaningless.
        ASSERT_TRUE(item->drive());
        manager->pause({deviceID()});
        phone->faults().letGo();
        ManualClock::settle();

        switch (test.then) {
        case Then::cancel:
            manager->cancel(item);
            break;
        case Then::cancelAll:
            manager->cancelAll(std::nullopt);
            break;
        case Then::disconnect:
            manager->deviceDisconnected(deviceID(), "Phone disconnected");
            break;
        }
        clock->advance(5s);
        ManualClock::settle();
        EXPECT_FALSE(item->pausing());
        if (test.then == Then::disconnect) {
            // No resume is asked for on this path, though the phone was paused above. The copy is
            // expected to complete on the phone's return, so the pause must not outlive the
            // detach.
            unplugPhone();
            plugPhone();
            EXPECT_TRUE(read(folder / name) == bytes);
        } else {
            // The resume gives a cancelled item the chance to start again; the empty folder shows
            // that it did not take it.
            manager->resume({deviceID()});
            ManualClock::settle();
            EXPECT_THAT(namesIn(folder), ElementsAre()) << "nothing written, no partial file left";
        }
        EXPECT_EQ(endingsOf(item), test.endings);
        EXPECT_EQ(stateName(item->state()), test.endings.back());
        EXPECT_EQ(manager->activeCount(), 0);
    }
}

// A partial file is continued only while the phone's file is still the one it was
// written from: at every kind of resume the phone is asked again.
TEST_F(MeetingTest, AResumeOntoAPhoneFileThatChangedStartsFromTheBeginning) {
    enum class Resume { afterAPause, afterTheDriveCameBack, byRetryAfterADisconnect };
    enum class Change { none, rewrittenAtTheSameSize, grown, shrunk };
    struct Case {
        const char *what;
        Resume resume;
        Change change;
    };
    // Three ways to resume times four changes gives twelve cases. The unchanged file is among them
    // because starting over every time would otherwise pass.
    std::vector<Case> cases;
    for (const auto &[resume, resumeName] :
         {std::pair{Resume::afterAPause, "after a pause"},
          std::pair{Resume::afterTheDriveCameBack, "after the drive came back"},
          std::pair{Resume::byRetryAfterADisconnect, "by Retry after a disconnect"}})
        for (const auto &[change, changeName] :
             {std::pair{Change::none, "same file"},
              std::pair{Change::rewrittenAtTheSameSize, "rewritten, same size"},
              std::pair{Change::grown, "grown"}, std::pair{Change::shrunk, "shrunk"}})
            cases.push_back({resumeName, resume, change});

    const std::uint64_t size = 10 * MiB;
    // 9 MiB and 500,000 bytes are 9,937,184 of the file's 10,485,760: more than 8 MiB, so that
    // stepping back by that much still leaves a start above zero, and more than the 4 MiB of the
    // shrunk file.
    const std::uint64_t kept = 9 * MiB + 500'000;
    int index = 0;
    for (const Case &test : cases) {
        SCOPED_TRACE(std::string(test.what) + ", change " + std::to_string(int(test.change)));
        const std::string name = "movie" + std::to_string(++index) + ".mp4";
        const std::string old = generated(size, index);
        const std::uint32_t handle = addFile(name, old);
        const bool onTheDrive = test.resume == Resume::afterTheDriveCameBack;
        const fs::path folder = (onTheDrive ? onDrive : here) / std::to_string(index);
        fs::create_directories(folder);

        // An earlier attempt left `kept` bytes in its partial file.
        manager->pause({deviceID()});
        plan(Direction::download, name, folder);
        ManualClock::settle();
        const Item item = manager->items().back();
        const fs::path target = folder / name;
        const fs::path partial = folder / TransferManager::partialName(*item, target).toStdString();
        write(partial, std::string_view(old).substr(0, kept));
        // Taken before the phone's file is changed, so the record holds the old size and date,
        // which is what the resume has to compare with the phone's answer. The partial file must
        // already be written too, as its identity is read from it.
        const mtpkit::MTPObject listed = *item->object();
        item->setPartialDownload(
            PartialDownload{partial, target, listed.size, listed.modified,
                            std::make_shared<mtpkit::PartialRecord>(mtpkit::PartialFile::identity(partial))});
        if (test.resume == Resume::afterTheDriveCameBack)
            yankDrive();
        if (test.resume == Resume::byRetryAfterADisconnect) {
            // With automatic resuming on, the phone's return would start the copy before retry()
            // is called. The setting is shared by the cases and is turned on again after the
            // retry.
            defaults->set("resumeTransfers", false);
            unplugPhone();
        }

        std::string now = old;
        const mtpkit::Date later = *listed.modified + std::chrono::duration_cast<mtpkit::Date::duration>(60s);
        switch (test.change) {
        case Change::none:
            break;
        case Change::rewrittenAtTheSameSize:
            now = generated(size, 100 + index);
            // The size stays the same here, so only the date, one minute later, tells that the
            // contents are new. Without that check the old beginning would be joined to the new
            // end.
            phone->replaceContent(handle, std::make_shared<mtpkit::sim::MemoryContent>(now), later);
            break;
        case Change::grown:
            now = old + generated(2 * MiB, 200 + index);
            phone->replaceContent(handle, std::make_shared<mtpkit::sim::MemoryContent>(now));
            break;
        case Change::shrunk:
            // The phone's file is now 4 MiB, shorter than what the partial file already holds, so
            // carrying on would ask for data beyond its end.
            now = old.substr(0, 4 * MiB);
            phone->replaceContent(handle, std::make_shared<mtpkit::sim::MemoryContent>(now));
            break;
        }

        std::uint64_t carriesOnFrom = kept;
        switch (test.resume) {
        case Resume::afterAPause:
            manager->resume({deviceID()});
            break;
        case Resume::afterTheDriveCameBack:
            plugDrive();
            // After a drive loss the last stretch written may not have reached the disk, so the
            // copy steps back 8 MiB: 9,937,184 less 8,388,608 is 1,548,576. After a pause or a
            // retry it goes on from all it kept.
            carriesOnFrom = kept - 8 * MiB;
            // The pause set above still holds after the drive's return, so the queue must be
            // started again.
            manager->resume({deviceID()});
            break;
        case Resume::byRetryAfterADisconnect:
            plugPhone();
            manager->retry(item);
            defaults->set("resumeTransfers", true);
            break;
        }
        ManualClock::settle();

        EXPECT_EQ(stateName(item->state()), "completed");
        // Only the unchanged file may be continued. For the other three the start must be 0, even
        // though most of the old bytes are there.
        EXPECT_EQ(item->resumedFrom(), test.change == Change::none ? carriesOnFrom : 0u);
        EXPECT_TRUE(read(target) == now) << "the file as the phone has it now, whole";
        EXPECT_THAT(namesIn(folder), ElementsAre(name));
    }
}

// A phone detach and a drive loss in both orders, and their returns in both orders: the
// copy carries on once both are back, and is never left queued under a phone that is gone.
TEST_F(MeetingTest, ADriveLossAndAPhoneLossTogetherEndInOneWholeCopy) {
    // In the third order the copy has already failed by itself before either device is reported
    // gone, so the losses meet an ended item and not a queued one.
    enum class Losses { phoneThenDrive, driveThenPhone, failureThenPhoneThenDrive };
    struct Case {
        const char *what;
        Losses losses;
        bool driveBackFirst;
    };
    std::vector<Case> cases;
    for (const auto &[losses, what] :
         {std::pair{Losses::phoneThenDrive, "phone, then drive"},
          std::pair{Losses::driveThenPhone, "drive, then phone"},
          std::pair{Losses::failureThenPhoneThenDrive, "a USB error, then phone, then drive"}})
        for (bool driveBackFirst : {true, false})
            cases.push_back({what, losses, driveBackFirst});

    int index = 0;
    for (const Case &test : cases) {
        SCOPED_TRACE(std::string(test.what) +
                     (test.driveBackFirst ? "; drive back first" : "; phone back first"));
        const std::string name = "both" + std::to_string(++index) + ".jpg";
        const std::string bytes = generated(1'000'000, index);
        addFile(name, bytes);
        const fs::path folder = onDrive / std::to_string(index);

        if (test.losses == Losses::failureThenPhoneThenDrive) {
            // The phone's link stalls for good: the copy fails once the disconnect grace is over.
            phone->link().cutAfter(Link::Direction::toHost, 500'000, Link::Cut::timeout);
            plan(Direction::download, name, folder);
            ManualClock::settle();
            clock->advance(2s);
            ManualClock::settle();
        } else {
            // The pause holds the copy in the queue, so both losses reach it before a byte is
            // copied. It is never lifted by a resume; the phone's detach and return must do that.
            manager->pause({deviceID()});
            plan(Direction::download, name, folder);
            ManualClock::settle();
        }
        const Item item = manager->items().back();
        if (test.losses == Losses::driveThenPhone) {
            yankDrive();
            unplugPhone();
        } else {
            unplugPhone();
            yankDrive();
        }
        if (test.driveBackFirst) {
            plugDrive();
            plugPhone();
        } else {
            plugPhone();
            // Ten minutes with the phone back and the drive still away: the copy must neither give
            // up for good nor write into the empty mount point, and must still start when the
            // drive comes.
            clock->advance(10min);
            ManualClock::settle();
            plugDrive();
        }

        EXPECT_EQ(stateName(item->state()), "completed");
        EXPECT_TRUE(read(folder / name) == bytes);
        EXPECT_THAT(namesIn(folder), ElementsAre(name));
        // Only the last ending is compared, since what is reported before it depends on the order
        // of the losses.
        EXPECT_EQ(endingsOf(item).back(), "completed");
        EXPECT_EQ(manager->activeCount(), 0);
    }
}

// A drive pulled out as a file was placed on it comes back in one of two ways: the new
// name never reached its disk (the whole file is back under its hidden partial name), or
// it did while the copy did not see its placement end. Either way the file ends under its
// own name, once, with no hidden copy left beside it.
TEST_F(MeetingTest, AFilePlacedAsItsDriveWasPulledEndsUnderItsOwnNameOnce) {
    // What the drive holds when it returns: the whole file under its hidden partial name though
    // the item says completed, or the file under its own name though the item never saw that
    // happen.
    enum class Back { underItsPartialName, placedUnseen };
    struct Case {
        const char *what;
        Back back;
    };
    const std::vector<Case> cases = {
        {"the new name never reached the disk", Back::underItsPartialName},
        {"the placement reached the disk unseen", Back::placedUnseen},
    };
    int index = 0;
    for (const Case &test : cases) {
        SCOPED_TRACE(test.what);
        const std::string name = "placed" + std::to_string(++index) + ".mp4";
        const std::string bytes = generated(1'000'000, index);
        addFile(name, bytes);
        const fs::path folder = onDrive / std::to_string(index);
        const fs::path target = folder / name;
        Item item;
        if (test.back == Back::underItsPartialName) {
            // Copied and placed; another copy of the drive still waits in the queue.
            plan(Direction::download, name, folder);
            ManualClock::settle();
            item = manager->items().back();
            ASSERT_EQ(stateName(item->state()), "completed");
            manager->pause({deviceID()});
            addFile("waiting" + std::to_string(index) + ".jpg", "w");
            plan(Direction::download, "waiting" + std::to_string(index) + ".jpg", folder);
            ManualClock::settle();
            // Undoes the placement by hand, as a disk would show it if the new name had been lost.
            // The item still counts as completed, so the manager has to notice and put the name
            // right.
            fs::rename(target, folder / TransferManager::partialName(*item, target).toStdString());
        } else {
            // The whole file was written and recorded; its run ended before the placement
            // was seen to end.
            manager->pause({deviceID()});
            plan(Direction::download, name, folder);
            ManualClock::settle();
            item = manager->items().back();
            fs::create_directories(folder);
            const fs::path partial = folder / TransferManager::partialName(*item, target).toStdString();
            write(partial, bytes);
            const mtpkit::MTPObject listed = *item->object();
            item->setPartialDownload(PartialDownload{
                partial, target, listed.size, listed.modified,
                std::make_shared<mtpkit::PartialRecord>(mtpkit::PartialFile::identity(partial))});
            // The record was made before this rename, so it points to a path that is now gone
            // while the whole file stands at the target. Copying again would add a numbered file
            // beside it.
            fs::rename(partial, target);
        }
        clock->advance(5s);
        // The drive goes and returns with its files as arranged above, so the manager's handling
        // of the return is what must sort them out. The resume afterwards is needed because both
        // cases paused the phone.
        yankDrive();
        plugDrive();
        manager->resume({deviceID()});
        ManualClock::settle();

        EXPECT_EQ(stateName(item->state()), "completed");
        EXPECT_EQ(item->resultURL(), target);
        EXPECT_TRUE(read(target) == bytes);
        // The folder may also hold the file that was waiting, so the names are checked one by one
        // for a leading dot or " (1)" and not against a fixed list.
        for (const fs::directory_entry &entry : fs::directory_iterator(folder)) {
            const std::string there = entry.path().filename().string();
            EXPECT_FALSE(there.starts_with(".")) << "a hidden copy is left: " << there;
            EXPECT_EQ(there.find(" (1)"), std::string::npos) << "a numbered copy: " << there;
        }
    }
}

// A phone that lists a folder again `depth` folders below itself: the download of the
// tree ends, with each folder made once and each file queued once.
TEST_F(MeetingTest, APlannedDownloadOfAFolderTreeHoldingItselfEnds) {
    // At depth 1 the folder comes back directly below its child; at 50 the way round is long, so a
    // check against the parent alone would not catch it.
    for (const int depth : {1, 50}) {
        SCOPED_TRACE(depth);
        const std::uint32_t top =
            phone->addFolder(storage, mtpkit::MTPRootHandle, "Loop" + std::to_string(depth));
        addFile("top.txt", "top", top);
        std::uint32_t deepest = top;
        for (int level = 1; level <= depth; ++level)
            deepest = phone->addFolder(storage, deepest, "level" + std::to_string(level));
        addFile("deep.txt", "deep", deepest);
        // From here a listing of the deepest folder shows the top folder again, under the same
        // handle. Planning that does not remember the folders it has visited would go round
        // forever.
        phone->faults().listInside(deepest, top);
        const fs::path folder = here / ("cycle" + std::to_string(depth));
        fs::create_directories(folder);

        // Items of the earlier depth are still in the manager, so only those added after this
        // count belong to this tree.
        const std::size_t before = manager->items().size();
        manager->enqueueDownloads({objectOf(top)}, device(), folder,
                                  [this](const mtpkit::MTPObject &) { return storageName(); });
        ManualClock::settle();

        QStringList planned;
        for (std::size_t at = before; at < manager->items().size(); ++at) {
            const Item &item = manager->items()[at];
            planned.append(item->name);
            EXPECT_EQ(stateName(item->state()), "completed");
        }
        // The exact list shows that each file was queued once, and that the top folder's file
        // comes before the one below it.
        EXPECT_EQ(planned, (QStringList{"top.txt", "deep.txt"}));
        fs::path deepFolder = folder / ("Loop" + std::to_string(depth));
        for (int level = 1; level <= depth; ++level)
            deepFolder /= "level" + std::to_string(level);
        EXPECT_EQ(read(deepFolder / "deep.txt"), "deep");
        // Looks where the loop closes: had the repeated folder been followed once more, a second
        // "Loop" folder would stand here.
        for (const fs::directory_entry &entry : fs::directory_iterator(deepFolder))
            EXPECT_FALSE(entry.is_directory()) << "the folder listed inside is not made again";
    }
}

TEST_F(MeetingTest, AFreeNameIsNotSoughtWherePathsAreTooLong) {
    // Deeper than the longest path: every name there fails, none is taken.
    fs::path deep = here;
    // Seventeen names of 250 letters with their slashes make 4267 characters, beyond the 4096 that
    // Linux allows for a path, while each name stays within its own limit of 255.
    for (char letter = 'a'; letter < 'a' + 17; ++letter)
        deep /= std::string(250, letter);
    // A failed look must not be taken for "name in use", or the search would go through numbered
    // names without end. The error has to come out as an exception instead.
    EXPECT_THROW(TransferManager::uniqueURL(deep, "x.jpg"), std::system_error);
}

} // namespace
