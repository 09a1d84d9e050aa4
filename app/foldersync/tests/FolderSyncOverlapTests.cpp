// Pairs stored before overlapping pairs were refused: one copies into a folder inside the
// other's folder here.
#include "app/foldersync/tests/FolderSyncFixture.h"

#include "app/autocopy/DriveFacts.h"
#include "app/platform/Notice.h"
#include "testsupport/app/RecordingNoticePresenter.h"
#include "testsupport/app/TimeZone.h"
#include "testsupport/transfers/CopyAgain.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace corvane;
using namespace corvane::test;
namespace fs = std::filesystem;
using Direction = SyncFolder::Direction;
using Entry = SyncRecord::Entry;

namespace {

class FolderSyncOverlapTest : public FolderSyncFixture {
protected:
    // The base set-up comes first because `add` is given the phone, which should be connected by
    // then. The pairs are completed before they are added.
    void SetUp() override {
        FolderSyncFixture::SetUp();
        outer.phonePath = storage + "/DCIM";
        inner.phonePath = storage + "/DCIM/Camera";
        inner.macPath = QString::fromStdString((mac / "Camera").string());
        fs::create_directories(mac / "Camera");
        sync->add(outer, *phone);
        sync->add(inner, *phone);
    }

    const TimeZone utc{"UTC0"};
    // DCIM into the Mac folder, and DCIM/Camera into its Camera folder.
    SyncFolder outer = pair(Direction::toMac);
    SyncFolder inner = pair(Direction::toMac);
};

// Hands both pairs over in one call and follows the single file through copying, recording and a
// second planning of each pair.
TEST_F(FolderSyncOverlapTest, AFileBothPairsCopyIsCopiedOnceAndThenLeftToThePairThatCopiedIt) {
    const std::uint32_t camera = phoneFolder("Camera", dcim());
    simulated.addFile(internal, camera, "x.jpg", "xyz");

    sync->copyNow({outer, inner}, *phone, *this);
    ManualClock::settle();

    ASSERT_EQ(transfers_.items().size(), 1u) << "a second copy would find the first in its place";
    const std::shared_ptr<TransferItem> item = transfers_.items().front();
    EXPECT_EQ(item->exactDestination(), mac / "Camera" / "x.jpg");
    // The outer pair comes first in the list and gets the copy. The inner pair plans the same
    // target while that copy is pending, so it counts the file as up to date instead of queueing
    // it.
    EXPECT_EQ(sync->status().at(inner.id).summary.upToDate, 1);
    write(mac / "Camera" / "x.jpg", "xyz");
    attempt->open(*item);
    ManualClock::settle();

    // The next connection: nothing to copy, so nothing to ask.
    sync->deviceDisconnected(phone->historyKey());
    // Both pairs must count 1 up to date for different reasons: the outer pair has a record of the
    // file, while the inner pair has none and relies on the outer pair's record.
    for (const SyncFolder &folder : {outer, inner}) {
        const std::optional<CopyPlan> plan = planned(folder);
        ASSERT_TRUE(plan);
        EXPECT_TRUE(plan->copies.empty()) << plan->title.toStdString();
        EXPECT_EQ(plan->upToDate, 1) << plan->title.toStdString();
    }
    EXPECT_NE(sync->record(outer.id)->find("Camera/x.jpg"), nullptr);
    EXPECT_EQ(sync->record(inner.id)->find("x.jpg"), nullptr) << "not taken over from the other pair";
}

// The outer pair's copy on connect waits for an answer while the inner pair is copied from
// the menu: the file both copy is the inner pair's to copy, whatever the answer.
TEST_F(FolderSyncOverlapTest, AFileLeftToAPlanWaitingForAnAnswerIsCopiedWhateverTheAnswer) {
    const std::uint32_t camera = phoneFolder("Camera", dcim());
    simulated.addFile(internal, camera, "x.jpg", "xyz");
    // Both rounds share the phone file and the pairs. They can follow each other because a
    // cancelled copy leaves neither a file here nor anything pending.
    for (const bool accepted : {false, true}) {
        SCOPED_TRACE(accepted ? "accepted" : "declined");
        // Drops the cancelled copy of the round before, as the count of items below has to be
        // exactly 1.
        transfers_.clearFinished(std::nullopt);
        // The plan is kept alive but not started, which is the state of an offer that waits for
        // its answer. It already contains the file that the inner pair is about to plan.
        std::optional<CopyPlan> offered = planned(outer);
        ASSERT_TRUE(offered);
        ASSERT_EQ(offered->copies.size(), 1u);

        sync->copyNow({inner}, *phone, *this);
        ManualClock::settle();
        ASSERT_EQ(transfers_.items().size(), 1u);
        const std::shared_ptr<TransferItem> item = transfers_.items().front();
        EXPECT_EQ(item->exactDestination(), mac / "Camera" / "x.jpg");
        EXPECT_EQ(sync->status().at(inner.id).summary.queued, 1) << "not up to date: its file is on its way";

        if (accepted) {
            // Accepting late must not queue the file again: when the outer plan is started, the
            // inner pair's copy to the same destination is already pending.
            reports.start({*offered}, *phone, false);
            ManualClock::settle();
            EXPECT_EQ(transfers_.items().size(), 1u) << "the copy on its way stands for the outer pair's";
        }
        // Lets go of the offered plan before the copy is cancelled, so that neither an open offer
        // nor a pending copy reaches into the next round.
        offered.reset();
        transfers_.cancel(item);
        ManualClock::settle();
    }
}

// The same for pairs that copy to the phone: the computer folder into DCIM, and its camera
// folder into DCIM/camera. Whatever becomes of the outer pair's plan, the file reaches the
// phone once, and the inner pair never calls itself up to date while it is not there.
TEST_F(FolderSyncOverlapTest, AFileLeftToAPlanWaitingForAnAnswerIsSentToThePhoneOnceWhateverTheAnswer) {
    // These two uploads come on top of the downloads added in `SetUp`; `copyNow` is given just the
    // uploads.
    SyncFolder outerUp = pair(Direction::toPhone);
    SyncFolder innerUp = pair(Direction::toPhone, storage + "/DCIM/camera");
    innerUp.macPath = QString::fromStdString((mac / "camera").string());
    sync->add(outerUp, *phone);
    sync->add(innerUp, *phone);
    const std::uint32_t camera = phoneFolder("camera", dcim());
    fs::remove(mac / "Camera"); // one name of the phone's folder, as the phone ignores case
    write(mac / "camera" / "x.jpg", "xyz");
    enum class Answer { declined, acceptedOnItsWay, acceptedOnceSent, handedOverTogether };
    // One way the outer plan can go, with the inner pair's expected count. There is one file, so
    // it is either queued or up to date for the inner pair: `innerQueued` 1 means 0 up to date,
    // and 0 means 1.
    struct Round {
        const char *name;
        Answer answer;
        int innerQueued; // handed over together, the outer pair's upload stands for both
    };
    const Round rounds[] = {
        {"declined", Answer::declined, 1},
        {"accepted while the inner pair's copy is on its way", Answer::acceptedOnItsWay, 1},
        {"accepted once the inner pair's copy is on the phone", Answer::acceptedOnceSent, 1},
        {"both plans handed over together", Answer::handedOverTogether, 0},
    };
    for (const Round &round : rounds) {
        SCOPED_TRACE(round.name);
        transfers_.clearFinished(std::nullopt);
        std::optional<CopyPlan> offered;
        // With both pairs in one call there is no separate offer, so `offered` stays empty and
        // `accept` is not used in this round.
        if (round.answer == Answer::handedOverTogether) {
            sync->copyNow({outerUp, innerUp}, *phone, *this);
        } else {
            offered = planned(outerUp);
            ASSERT_TRUE(offered);
            ASSERT_EQ(offered->copies.size(), 1u);
            sync->copyNow({innerUp}, *phone, *this);
        }
        ManualClock::settle();
        ASSERT_EQ(transfers_.items().size(), 1u) << "a second upload would meet the first on the phone";
        const std::shared_ptr<TransferItem> item = transfers_.items().front();
        EXPECT_EQ(item->phonePath(), storage + "/DCIM/camera/x.jpg");
        EXPECT_EQ(sync->status().at(innerUp.id).summary.queued, round.innerQueued);
        EXPECT_EQ(sync->status().at(innerUp.id).summary.upToDate, 1 - round.innerQueued);

        // Starts the outer plan after the inner pair's copy was queued. It serves two rounds, one
        // with that copy pending and one with it completed, and in both the number of transfers
        // must stay 1.
        const auto accept = [&] {
            reports.start({*offered}, *phone, false);
            ManualClock::settle();
            EXPECT_EQ(transfers_.items().size(), 1u) << "the inner pair's upload stands for the outer pair's";
        };
        if (round.answer == Answer::acceptedOnItsWay)
            accept();
        // Takes the item through a retry to its end. The bytes are compared on the phone below, so
        // the upload has to arrive and not merely be marked as done.
        CopyAgain::after(CopyAgain::Way::retry, transfers_, attempt, item, *phone, &ManualClock::settle);
        EXPECT_EQ(item->state().kind, TransferItem::State::Kind::completed)
            << item->state().message.toStdString();
        if (round.answer == Answer::acceptedOnceSent)
            accept();
        // The plan is released before the next round plans the same file again.
        offered.reset();
        ASSERT_EQ(simulated.children(internal, camera).size(), 1u);
        const std::uint32_t sent = simulated.children(internal, camera).front();
        EXPECT_EQ(simulated.object(sent)->name, "x.jpg");
        EXPECT_EQ(simulated.bytes(sent), (std::vector<std::uint8_t>{'x', 'y', 'z'}));
        // Takes the file off the phone so that the next round has something to send. The records
        // remain, and a recorded file that is missing at its destination is planned anew.
        simulated.remove(sent);
    }
}

// Two pairs write the same Mac file from two phone files of one size: DCIM/Camera/x.jpg
// through DCIM into the Mac folder, and Pictures/x.jpg into its Camera folder. One pair's
// record names the file; the other plans.
struct ForeignCase {
    const char *what;
    // Chooses which pair plans; the other one is the owner, whose record names the file.
    bool innerPlans;
    // What the planning pair knows of the file beforehand. It must hold exactly this afterwards as
    // well, including nothing at all.
    std::optional<Entry> ownRecord;
};

// Without the owner's record, the first case would end in a takeover, as the sizes match and there
// is no record, and the second in a replacement, as the record is out of date. With it, each case
// must give no copy, 1 conflict and an untouched record.
TEST_F(FolderSyncOverlapTest, APairNeverTakesOverOrReplacesAFileAnotherPairsRecordNames) {
    // Size 3 like both phone files, but dated 1 second after the epoch, so it reads as a copy made
    // before the phone file changed.
    const Entry older{3, 1, std::nullopt};
    const ForeignCase cases[] = {
        {"into the inner folder, knowing nothing of the file", true, std::nullopt},
        {"into the inner folder, its own record out of date", true, older},
        {"into the outer folder, knowing nothing of the file", false, std::nullopt},
        {"into the outer folder, its own record out of date", false, older},
    };
    // Both phone files have 3 bytes and differ in content alone, so a comparison of sizes cannot
    // tell whose copy lies here.
    simulated.addFile(internal, phoneFolder("Camera", dcim()), "x.jpg", "abc");
    simulated.addFile(internal, phoneFolder("Pictures"), "x.jpg", "xyz");
    write(mac / "Camera" / "x.jpg", "abc");
    for (const ForeignCase &c : cases) {
        SyncFolder fromDCIM = pair(Direction::toMac, storage + "/DCIM");
        SyncFolder fromPictures = pair(Direction::toMac, storage + "/Pictures");
        fromPictures.macPath = inner.macPath;
        const SyncFolder &planning = c.innerPlans ? fromPictures : fromDCIM;
        const SyncFolder &owner = c.innerPlans ? fromDCIM : fromPictures;
        // Records are keyed by the path inside the pair's own folder, so the same file on disk is
        // x.jpg for one pair and Camera/x.jpg for the other.
        const QString path = c.innerPlans ? "x.jpg" : "Camera/x.jpg";
        sync->add(owner, *phone);
        sync->add(planning, *phone);
        // This entry alone marks the file as the owner's; the owner itself is never planned here.
        sync->record(owner.id)->store(c.innerPlans ? "Camera/x.jpg" : "x.jpg", Entry{3, 2, std::nullopt});
        if (c.ownRecord)
            sync->record(planning.id)->store(path, *c.ownRecord);

        const std::optional<CopyPlan> plan = planned(planning);

        ASSERT_TRUE(plan) << c.what;
        EXPECT_TRUE(plan->copies.empty()) << c.what;
        EXPECT_EQ(plan->conflicts, 1) << c.what;
        const Entry *recorded = sync->record(planning.id)->find(path);
        EXPECT_EQ(recorded ? std::optional(*recorded) : std::nullopt, c.ownRecord) << c.what;
        // Both pairs go before the next case, or the owner's entry would still claim the file when
        // the roles are swapped.
        sync->remove(planning.id, phone->historyKey());
        sync->remove(owner.id, phone->historyKey());
    }
}

// The same for pairs to the phone, which ignores case: "~/Up" into DCIM and "~/UpCam" into
// DCIM's camera folder write the same phone file from two files here of one size, whatever
// the letters of the phone's folder and of the folders and files here.
struct UpCase {
    // A case names the same phone file in up to three spellings: the phone's folder, the folder
    // here and the file here. In the second case the outer pair's Camera/x.jpg and the inner
    // pair's DCIM/camera/x.jpg have to be recognised as one.
    const char *what;
    bool innerPlans;
    const char *cameraOnPhone;  // DCIM's folder on the phone, and in the inner pair's phone path
    const char *outerSubfolder; // of ~/Up
    const char *outerName;
    std::optional<Entry> ownRecord;
};

// The records keep the letters used on the computer, so finding the other pair's claim takes a
// comparison of phone paths that ignores case. For example, Up/Camera/X.JPG and UpCam/x.jpg both
// end at DCIM/Camera/x.jpg.
TEST_F(FolderSyncOverlapTest, APairToThePhoneNeverTakesOverOrReplacesAFileAnotherPairsRecordNames) {
    const Entry older{3, 1, std::nullopt};
    const UpCase cases[] = {
        {"into the inner folder, knowing nothing of the file", true, "Camera", "Camera", "x.jpg",
         std::nullopt},
        {"into the inner folder, named here in other letters", true, "camera", "Camera", "x.jpg",
         std::nullopt},
        {"into the inner folder, its own record out of date", true, "Camera", "Camera", "x.jpg", older},
        {"into the outer folder, its folder here in other letters", false, "Camera", "camera", "x.jpg",
         std::nullopt},
        {"into the outer folder, its file here in other letters", false, "Camera", "Camera", "X.JPG",
         std::nullopt},
        {"into the outer folder, its own record out of date", false, "Camera", "Camera", "X.JPG", older},
    };
    for (const UpCase &c : cases) {
        SCOPED_TRACE(c.what);
        const std::uint32_t camera = phoneFolder(c.cameraOnPhone, dcim());
        simulated.addFile(internal, camera, "x.jpg", "abc");
        const fs::path up = mac / "Up";
        const fs::path upCam = mac / "UpCam";
        // The outer pair's key in its record, in the letters used here and not the phone's.
        const QString outerPath = QString(c.outerSubfolder) + u'/' + c.outerName;
        write(up / c.outerSubfolder / c.outerName, "abc");
        write(upCam / "x.jpg", "xyz");
        SyncFolder toDCIM = pair(Direction::toPhone, storage + "/DCIM");
        toDCIM.macPath = QString::fromStdString(up.string());
        SyncFolder toCamera = pair(Direction::toPhone, storage + "/DCIM/" + c.cameraOnPhone);
        toCamera.macPath = QString::fromStdString(upCam.string());
        const SyncFolder &planning = c.innerPlans ? toCamera : toDCIM;
        const SyncFolder &owner = c.innerPlans ? toDCIM : toCamera;
        const QString path = c.innerPlans ? "x.jpg" : outerPath;
        sync->add(owner, *phone);
        sync->add(planning, *phone);
        sync->record(owner.id)->store(c.innerPlans ? outerPath : "x.jpg", Entry{3, 2, std::nullopt});
        if (c.ownRecord)
            sync->record(planning.id)->store(path, *c.ownRecord);

        const std::optional<CopyPlan> plan = planned(planning);

        ASSERT_TRUE(plan);
        // A clash is an ordinary outcome of a planning, so it shows in the count of conflicts and
        // not as an error of the plan.
        EXPECT_EQ(plan->error, std::nullopt);
        EXPECT_TRUE(plan->copies.empty());
        EXPECT_EQ(plan->conflicts, 1);
        const Entry *recorded = sync->record(planning.id)->find(path);
        EXPECT_EQ(recorded ? std::optional(*recorded) : std::nullopt, c.ownRecord);
        sync->remove(planning.id, phone->historyKey());
        sync->remove(owner.id, phone->historyKey());
        // The phone's folder is removed along with the file because the next case may make it
        // again in other letters, which the phone would take for the same name.
        simulated.remove(camera);
        fs::remove_all(up);
        fs::remove_all(upCam);
    }
}

// The computer folder's drive can be pulled out, as a drive check then finds it.
class PulledOutDrive : public DriveFacts {
public:
    // A name means that the drive of that name is missing; nullopt means that the folder can be
    // used. The path is ignored, as one switch speaks for the whole test.
    std::optional<QString> missingName(const fs::path &) const override {
        return pulledOut ? std::optional<QString>("Photo Disk") : std::nullopt;
    }
    bool pulledOut = false;
};

// The outer pair's plan holds DCIM/Camera/x.jpg for both pairs, and never gets it copied.
enum class Unstarted { declinedOnConnect, refusedByDriveCheck, copyFailed };

// Runs one test for each way a plan can come to nothing. The overrides below make both pairs take
// part on connect and send the reports through an object that can see a missing drive.
class UnstartedPlanTest : public FolderSyncOverlapTest, public ::testing::WithParamInterface<Unstarted> {
protected:
    // The base constructor linked `reports` alone, so this second object needs its own link to the
    // model.
    UnstartedPlanTest() { checkedReports.model = this; }

    // Calls the base for its count of handovers and ignores the object it returns, since
    // `checkedReports` with its drive check takes its place.
    CopyReports &copyReports() const override {
        FolderSyncFixture::copyReports();
        return const_cast<CopyReports &>(checkedReports);
    }
    // The outer pair is named first, so its plan is the one that gets the file both want.
    std::vector<QUuid> foldersOnConnect(const ConnectedDevice &) override { return {outer.id, inner.id}; }
    QCoro::Task<std::optional<CopyPlan>> planFolder(QUuid id, ConnectedDevice &device,
                                                    std::stop_token) override {
        co_return co_await sync->plan(id == outer.id ? outer : inner, device, transfers_);
    }

    // Plans both pairs in one round that ends with nothing copied.
    void roundWithoutCopies() {
        // The helper returns void because the ASSERT macros return from the function they stand
        // in.
        switch (GetParam()) {
        case Unstarted::declinedOnConnect:
            checkedReports.phoneConnected(*phone);
            ManualClock::settle();
            // Both pairs were offered on connect, yet one notice is open, so a single answer
            // settles the round.
            ASSERT_EQ(notices->openTitles().size(), 1);
            notices->answer(notices->openTitles().front(), 1); // Not Now
            ManualClock::settle();
            break;
        case Unstarted::refusedByDriveCheck:
            // The drive is missing while the plans are handed over and back afterwards, so that
            // the check cannot stop the copy the test asks for next.
            drive->pulledOut = true;
            sync->copyNow({outer, inner}, *phone, *this);
            ManualClock::settle();
            drive->pulledOut = false;
            break;
        case Unstarted::copyFailed:
            sync->copyNow({outer, inner}, *phone, *this);
            ManualClock::settle();
            // One attempt for two pairs: the outer pair's copy stands for both. Its failure
            // therefore leaves the inner pair without its file too.
            ASSERT_EQ(attempt->waiting().size(), 1u);
            attempt->fail(*attempt->waiting().front(),
                          std::make_exception_ptr(std::runtime_error("The phone stopped answering")));
            ManualClock::settle();
            break;
        }
        notices->closeAllOpen(&ManualClock::settle);
        // A copy still pending would explain why the inner pair has nothing to queue, and the test
        // would then prove nothing.
        for (const std::shared_ptr<TransferItem> &item : transfers_.items())
            ASSERT_FALSE(TransferManager::isPending(*item));
    }

    std::shared_ptr<RecordingNoticePresenter> notices = std::make_shared<RecordingNoticePresenter>();
    Notice::PresenterScope installedNotices{notices};
    std::shared_ptr<PulledOutDrive> drive = std::make_shared<PulledOutDrive>();
    CopyReports checkedReports{drive};
};

// A plan that came to nothing must not keep its hold on the file. If it did, the inner pair would
// count x.jpg as up to date although no copy of it is here or on its way.
TEST_P(UnstartedPlanTest, LeavesTheFileToTheOtherPairsNextPlanning) {
    simulated.addFile(internal, phoneFolder("Camera", dcim()), "x.jpg", "xyz");
    roundWithoutCopies();

    sync->copyNow({inner}, *phone, *this);
    ManualClock::settle();

    ASSERT_EQ(attempt->waiting().size(), 1u) << "nobody copies the file";
    EXPECT_EQ(attempt->waiting().front()->exactDestination(), mac / "Camera" / "x.jpg");
    // Queued 1 and up to date 0 together show that the inner pair took the file itself and no
    // longer leaves it to the outer plan.
    EXPECT_EQ(sync->status().at(inner.id).summary.queued, 1);
    EXPECT_EQ(sync->status().at(inner.id).summary.upToDate, 0);
}

// Test names may hold letters, digits and underscores, and must differ within the suite, so each
// way gets a word of its own.
std::string roundName(const ::testing::TestParamInfo<Unstarted> &info) {
    switch (info.param) {
    case Unstarted::declinedOnConnect:
        return "DeclinedOnConnect";
    case Unstarted::refusedByDriveCheck:
        return "RefusedByDriveCheck";
    case Unstarted::copyFailed:
        return "CopyFailed";
    }
    return {};
}

INSTANTIATE_TEST_SUITE_P(Rounds, UnstartedPlanTest,
                         ::testing::Values(Unstarted::declinedOnConnect, Unstarted::refusedByDriveCheck,
                                           Unstarted::copyFailed),
                         roundName);

} // namespace
