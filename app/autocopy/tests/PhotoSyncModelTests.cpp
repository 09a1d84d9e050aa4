// The photo backup of one phone storage: its starting choice, the walk of the phone, what
// it plans for each file, the clash question, stopping, and the hand-over to the copy runs.
#include "FixedDriveFacts.h"

#include "app/autocopy/AppModelLink.h"
#include "app/autocopy/BackupStatus.h"
#include "app/autocopy/CopyReports.h"
#include "app/autocopy/PhotoSyncModel.h"
#include "app/autocopy/tests/StandInCopyRuns.h"
#include "app/phones/tests/PhoneFixture.h"
#include "app/platform/Convert.h"
#include "app/platform/Folders.h"
#include "app/platform/Notice.h"
#include "app/transfers/LocalName.h"
#include "app/transfers/TransferItem.h"
#include "app/transfers/TransferManager.h"
#include "testsupport/app/RecordingNoticePresenter.h"
#include "testsupport/phone/GeneratedContent.h"
#include "testsupport/phone/GeneratedPhotos.h"
#include "testsupport/phone/TwinNames.h"
#include "testsupport/transfers/CopyAgain.h"
#include "testsupport/transfers/StandInAttempt.h"
#include "testsupport/transfers/TestTransferHost.h"

#include "MTPKit/codec/MTPOp.h"
#include "MTPKit/codec/MTPResponseCode.h"
#include "MTPKit/codec/MTPRootHandle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace corvane::test {

namespace {

using Source = PhotoSyncModel::SourceFolder;
using Phase = PhotoSyncModel::Phase;
using mtpkit::MTPRootHandle;
using mtpkit::sim::PhoneStorage;
using nlohmann::json;
using Item = std::shared_ptr<TransferItem>;

constexpr std::uint32_t internal = PhoneStorage::internalID;

// The file is filled with 'x' while the phone's files made by file hold 'p': a file of equal size
// counts as the photo's copy though its bytes differ, so the tests steer the backup by size alone.
void write(const std::filesystem::path &path, std::size_t bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << std::string(bytes, 'x');
}

// Gives an empty string for a file that is not there, so comparing with a photo's bytes also fails
// when the copy was never written.
std::string textOf(const std::filesystem::path &file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// One phone "Pixel 7" and its photo backup into a folder of the test's home, with the copy
// runs, the transfer manager (whose copies wait at a gate) and the notices of a running
// application model, on a computer that also has a FAT32 drive.
class PhotoSyncModelTest : public PhoneTest, public AppModelLink {
protected:
    // The status outlives a fixture, so it is reset on both sides: a backup recorded by another
    // test would otherwise answer backedUp here.
    PhotoSyncModelTest() { BackupStatus::resetShared(); }
    ~PhotoSyncModelTest() override { BackupStatus::resetShared(); }

    void SetUp() override {
        mtpkit::sim::PhoneIdentity identity;
        identity.model = "Pixel 7";
        phone = makePhone(identity);
        attach();
        connect();
        ASSERT_FALSE(PhoneTest::device->storages().empty());
        standInCopyRuns(*this, attempt, transferHost);
        AppModelLink::setModel(this);
    }
    // The model goes first, so it sees nothing of the clearing up. The waiting copies and open
    // notices are then ended while the link still leads to this fixture, because settling runs
    // work that may ask for it; the link is cleared after that.
    void TearDown() override {
        model.reset();
        attempt->finishAll(&ManualClock::settle);
        notices->closeAllOpen(&ManualClock::settle);
        AppModelLink::setModel(nullptr);
        PhoneTest::TearDown();
    }

    // With `attached` false the phone counts as gone although PhoneTest::device still exists, so a
    // test can take it away and bring the same one back without connecting again.
    ConnectedDevice *device(std::uint64_t id) const override {
        return attached && PhoneTest::device && id == PhoneTest::device->id() ? PhoneTest::device.get()
                                                                              : nullptr;
    }
    ConnectedDevice *readyDevice(const QString &key) const override {
        return attached && PhoneTest::device && key == PhoneTest::device->historyKey()
                   ? PhoneTest::device.get()
                   : nullptr;
    }
    // The link's methods are const but hand out changeable objects. The cast is allowed because
    // transfers_ and reports are not const members themselves.
    TransferManager &transfers() const override { return const_cast<TransferManager &>(transfers_); }
    CopyReports &copyReports() const override { return const_cast<CopyReports &>(reports); }
    void refreshBrowsers(const ConnectedDevice &) override {}
    void folderCopied(const CopyPlan &, const QString &) override {}

    // The model of the phone's storage, backing up into `backup`.
    std::shared_ptr<PhotoSyncModel> makeModel() {
        auto made =
            std::make_shared<PhotoSyncModel>(*PhoneTest::device, PhoneTest::device->storages().front());
        // Overrides the folder the model chose when it was made, so what an earlier test step
        // saved as the last destination has no say in where these tests write.
        made->setDestination(backup);
        return made;
    }
    // The result is an optional within an optional: the outer one is empty when the plan did not
    // finish, the inner one when it finished without a plan. Both become nullopt here. The model
    // stays in its scanning phase afterwards, so a test that is done with it has to cancel or drop
    // it.
    std::optional<CopyPlan> planned() { return finish(model->plan()).value.value_or(std::nullopt); }
    // The copy of the first file a backup plans now, queued as an earlier backup's that
    // resumed as the phone came back, and still on its way; that backup's model has gone.
    Item earlierCopy() {
        // A plan is a value of its own: the model that made it is stopped and dropped before the
        // copy is queued. Dropping it also takes it out of the scanning count, which the next
        // backup's checks rely on.
        model = makeModel();
        const std::optional<CopyPlan> earlier = planned();
        model->cancel();
        model.reset();
        if (!earlier || earlier->copies.empty()) {
            ADD_FAILURE() << "the earlier backup planned nothing";
            return nullptr;
        }
        return earlier->copies.front().enqueue(transfers_);
    }
    // Lets the copy runs tell how they ended, and clears their notices and items.
    void endCopies() {
        clock->advance(std::chrono::seconds(60));
        notices->closeAllOpen(&ManualClock::settle);
        transfers_.clearFinished(std::nullopt);
    }

    std::uint32_t folder(std::uint32_t parent, const std::string &name) {
        return phone->addFolder(internal, parent, name);
    }
    std::uint32_t file(std::uint32_t parent, const std::string &name, std::size_t bytes) {
        return phone->addFile(internal, parent, name, std::string(bytes, 'p'));
    }
    // Where each planned copy is written, below the backup folder.
    std::optional<mtpkit::Date> backedUp() const {
        // Nullopt means that no photo backup was recorded for this phone, which is what a backup
        // that left something out has to show.
        return BackupStatus::shared().last(BackupStatus::Kind::photos, PhoneTest::device->historyKey());
    }
    // Every phase the model goes through from now on.
    std::shared_ptr<std::vector<Phase>> phasesOf(PhotoSyncModel &watched) {
        auto seen = std::make_shared<std::vector<Phase>>();
        // The phase is read when the signal comes, so the model has to set it before it tells. The
        // list is shared with the connection and may outlive the caller, while the model is held
        // by reference and has to live as long as it sends signals.
        QObject::connect(&watched, &PhotoSyncModel::phaseChanged,
                         [seen, &watched] { seen->push_back(watched.phase()); });
        return seen;
    }
    // Keeps the order in which the items were queued, which several tests compare. Every item has
    // to have an exact destination, since it is dereferenced unchecked; an item that has merely a
    // folder set does not belong in a test that calls this.
    std::vector<std::string> targets() const {
        std::vector<std::string> made;
        for (const Item &item : transfers_.items())
            made.push_back(item->exactDestination()->lexically_relative(backup).string());
        return made;
    }

    // Being inside the home folder is what lets a plan show it as "~/Backup".
    std::filesystem::path backup = xdg.home() / "Backup";
    bool attached = true;
    std::shared_ptr<StandInAttempt> attempt = std::make_shared<StandInAttempt>();
    corvane::test::TestTransferHost transferHost;
    TransferManager transfers_;
    // Declared before reports, which is built from this computer's roots; members are made in the
    // order they stand here.
    DriveComputer computer;
    CopyReports reports{std::make_shared<FixedDriveFacts>(computer.tree.roots())};
    std::shared_ptr<RecordingNoticePresenter> notices = std::make_shared<RecordingNoticePresenter>();
    // Comes after `notices`, which it is made from, and is destroyed before it.
    Notice::PresenterScope installedNotices{notices};
    // The last member, so it is the first to be destroyed should a test end with the model still
    // held.
    std::shared_ptr<PhotoSyncModel> model;
};

// Storage and destination are fixed, so a case that saves such an entry for this phone has to
// expect "/srv/photos". Leaving out the second argument means on connect.
json entry(json sources, bool onConnect = true) {
    return {{"storage", "Internal shared storage"},
            {"sources", std::move(sources)},
            {"destination", "/srv/photos"},
            {"onConnect", onConnect}};
}

} // namespace

TEST_F(PhotoSyncModelTest, StartsFromTheSavedChoiceOrTheDefaults) {
    const std::string key = PhoneTest::device->historyKey().toStdString();
    // The four offered folders come in this order, and the model's setters go by position:
    // elsewhere in these tests 0 is DCIM, 1 Pictures and 3 Download.
    const std::vector<Source> onlyCamera{
        {"DCIM", true}, {"Pictures", false}, {"Movies", false}, {"Download", false}};
    // An empty photoBackup or lastDestination means that the key is taken out of the defaults, not
    // that it holds an empty value.
    struct Case {
        const char *name;
        std::optional<json> photoBackup;
        std::optional<std::string> lastDestination;
        std::filesystem::path destination;
        bool onConnect;
        std::vector<Source> sources;
    };
    // Names are matched whatever their letter case and then shown in the offered spelling:
    // "pictures" and "MOVIES" switch on Pictures and Movies, while "Screenshots" is dropped
    // because it is not offered. An empty saved list switches everything off, whereas no entry at
    // all falls back to DCIM alone.
    const Case cases[] = {
        {"nothing saved", std::nullopt, std::nullopt, Folders::pictures() / "Pixel 7 Photos", false,
         onlyCamera},
        {"nothing saved for this phone, another's folder chosen last", json{{"OTHER", entry({"DCIM"})}},
         "/media/disk/Photos", "/media/disk/Photos", false, onlyCamera},
        {"saved names in other letter cases and one not offered",
         json{{key, entry({"pictures", "MOVIES", "Screenshots"})}},
         std::nullopt,
         "/srv/photos",
         true,
         {{"DCIM", false}, {"Pictures", true}, {"Movies", true}, {"Download", false}}},
        {"nothing backed up",
         json{{key, entry(json::array(), false)}},
         std::nullopt,
         "/srv/photos",
         false,
         {{"DCIM", false}, {"Pictures", false}, {"Movies", false}, {"Download", false}}},
        {"another phone's entry unreadable, this one's still read",
         json{{key, entry({"Movies"})}, {"OTHER", {{"storage", "x"}}}},
         std::nullopt,
         "/srv/photos",
         true,
         {{"DCIM", false}, {"Pictures", false}, {"Movies", true}, {"Download", false}}},
    };
    for (const Case &test : cases) {
        // The cases share one set of defaults, so a key a case does not want has to be removed, or
        // the value of the case before would still be read.
        if (test.photoBackup)
            defaults->set("photoBackup", *test.photoBackup);
        else
            defaults->remove("photoBackup");
        if (test.lastDestination)
            defaults->set("syncDestination", *test.lastDestination);
        else
            defaults->remove("syncDestination");

        // The choice is read while the model is being made, so each case needs a new one after its
        // defaults are in place.
        const PhotoSyncModel made(*PhoneTest::device, PhoneTest::device->storages().front());

        EXPECT_EQ(made.destination(), test.destination) << test.name;
        EXPECT_EQ(made.backUpOnConnect(), test.onConnect) << test.name;
        EXPECT_EQ(made.sources(), test.sources) << test.name;
    }
}

TEST_F(PhotoSyncModelTest, SavesTheChoiceAndTheFolderForTheNextPhone) {
    model = makeModel();
    // Position 0 switches DCIM off and 3 switches Download on, which leaves "Download" as the one
    // saved source.
    model->setSourceEnabled(0, false);
    model->setSourceEnabled(3, true);
    model->setBackUpOnConnect(true);
    model->save();
    // The folder is saved a second time outside the phone's entry, because a phone without an
    // entry of its own starts from this key.
    EXPECT_EQ(defaults->string("syncDestination"), Convert::fromPath(backup));
    EXPECT_EQ(defaults->value("photoBackup")->at(PhoneTest::device->historyKey().toStdString()),
              json({{"storage", "Internal shared storage"},
                    {"sources", {"Download"}},
                    {"destination", backup.string()},
                    {"onConnect", true}}));
}

TEST_F(PhotoSyncModelTest, TellsWhereAFileGoesByWhatHoldsItsNameAndTheNumberedOnes) {
    // Only name and size are filled in, so each result follows from these two and from what lies
    // on the disk.
    mtpkit::MTPObject photo;
    photo.name = "photo.jpg";
    photo.size = 100;
    const std::filesystem::path at = backup / "photo.jpg";
    // A target of nullopt means that the photo already has its copy and there is nothing to write.
    struct Case {
        const char *name;
        std::function<void()> arrange;
        std::optional<std::string> target;
    };
    // Traced for "the search stops at the first free name": photo.jpg has 50 bytes and photo
    // (1).jpg has 60, so neither is the 100-byte photo; photo (2).jpg is free and is the answer,
    // although photo (3).jpg would have matched. Links are not followed: one that leads to a
    // matching file is no copy, and one that leads nowhere still takes up its name.
    const Case cases[] = {
        {"nothing there", [] {}, "photo.jpg"},
        {"a copy there", [&] { write(at, 100); }, std::nullopt},
        {"another file there", [&] { write(at, 50); }, "photo (1).jpg"},
        {"a copy at the first numbered name",
         [&] {
             write(at, 50);
             write(backup / "photo (1).jpg", 100);
         },
         std::nullopt},
        {"the search stops at the first free name",
         [&] {
             write(at, 50);
             write(backup / "photo (1).jpg", 60);
             write(backup / "photo (3).jpg", 100);
         },
         "photo (2).jpg"},
        {"a folder there", [&] { std::filesystem::create_directories(at); }, "photo (1).jpg"},
        {"a link to a copy there",
         [&] {
             write(backup / "elsewhere.jpg", 100);
             std::filesystem::create_symlink(backup / "elsewhere.jpg", at);
         },
         "photo (1).jpg"},
        {"a link to nothing there", [&] { std::filesystem::create_symlink(backup / "gone", at); },
         "photo (1).jpg"},
        {"the folder missing", [&] { std::filesystem::remove_all(backup); }, "photo.jpg"},
    };
    for (const Case &test : cases) {
        // Each case starts from an empty folder, so that the numbered files of one do not push the
        // next one further up. The last case takes the folder away again itself.
        std::filesystem::remove_all(backup);
        std::filesystem::create_directories(backup);
        test.arrange();
        const std::optional<std::filesystem::path> target = PhotoSyncModel::destination(photo, at);
        EXPECT_EQ(target ? std::optional(target->lexically_relative(backup).string()) : std::nullopt,
                  test.target)
            << test.name;
    }

    mtpkit::MTPObject notes;
    notes.name = "notes";
    notes.size = 5;
    // One byte against the photo's five, so the file there is a different one and the search moves
    // on to a numbered name.
    write(backup / "notes", 1);
    EXPECT_EQ(PhotoSyncModel::destination(notes, backup / "notes"), backup / "notes (1)")
        << "no dot without an extension";
    // The disk has nothing at "notes (1)", but the scan has already promised that path to another
    // photo. Without this set two photos of one scan could be sent to the same file.
    PhotoSyncModel::GivenNames given{(backup / "notes (1)").native()};
    EXPECT_EQ(PhotoSyncModel::destination(notes, backup / "notes", &given), backup / "notes (2)")
        << "a name this scan gave away is taken";
}

TEST_F(PhotoSyncModelTest, PlansEveryNewFileOfTheChosenFoldersAndCountsTheRest) {
    // The offered name is "DCIM"; the phone's folder is found all the same, and its own spelling
    // is kept in the phone path and on the computer.
    const std::uint32_t dcim = folder(MTPRootHandle, "dcim");
    const std::uint32_t camera = folder(dcim, "Camera");
    file(camera, "new.jpg", 100);
    file(camera, "copied.jpg", 100);
    // Names that begin with a dot are passed over, files and whole folders alike, so neither this
    // one nor thumb.jpg below shows up in any count.
    file(camera, ".pending.jpg", 100);
    const std::uint32_t hidden = folder(dcim, ".thumbnails");
    file(hidden, "thumb.jpg", 10);
    const std::uint32_t download = folder(MTPRootHandle, "Download");
    file(download, "notes.txt", 7);
    file(folder(MTPRootHandle, "Music"), "song.mp3", 9);
    // As long as the phone's copied.jpg and in the place it would be written to, so it makes up
    // the one file that is up to date.
    write(backup / "dcim/Camera/copied.jpg", 100);
    model = makeModel();
    model->setSourceEnabled(3, true);
    model->setSourceEnabled(1, true); // a folder the phone does not have

    const std::optional<CopyPlan> plan = planned();

    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->title, "Back Up Photos");
    EXPECT_EQ(plan->symbol, "photo.on.rectangle.angled");
    EXPECT_EQ(plan->destination, "~/Backup");
    EXPECT_EQ(plan->macFolder, backup);
    EXPECT_EQ(plan->upToDate, 1);
    EXPECT_EQ(plan->conflicts, 0);
    EXPECT_EQ(plan->error, std::nullopt);
    std::vector<QString> paths;
    for (const PlannedCopy &copy : plan->copies)
        paths.push_back(copy.phonePath);
    EXPECT_EQ(paths, (std::vector<QString>{"Internal shared storage/dcim/Camera/new.jpg",
                                           "Internal shared storage/Download/notes.txt"}));
    // The three are new.jpg, copied.jpg and notes.txt: a file already here counts as checked, a
    // hidden one or one in Music does not.
    EXPECT_EQ(model->filesChecked(), 3) << "the walk ends showing every file it checked";
    EXPECT_EQ(model->phase(), Phase::scanning()) << "the caller moves it on";
    EXPECT_EQ(PhotoSyncModel::scanning, 1);
    // The transfers no longer show the phone as being looked at once the walk is over, even though
    // the phase still says scanning.
    EXPECT_EQ(transfers_.lookingAt(), std::nullopt);

    // A plan queues nothing by itself; each planned copy becomes an item when enqueue is called.
    plan->copies.front().enqueue(transfers_);
    const Item item = transfers_.items().front();
    EXPECT_EQ(item->exactDestination(), backup / "dcim/Camera/new.jpg");
    EXPECT_FALSE(item->mayReplace()) << "a file put there meanwhile is never replaced";
    EXPECT_EQ(item->object()->name, "new.jpg");
    EXPECT_EQ(item->deviceName(), "Pixel 7");
    EXPECT_EQ(item->phonePath(), "Internal shared storage/dcim/Camera/new.jpg");

    model.reset();
    EXPECT_EQ(PhotoSyncModel::scanning, 0) << "a model that goes counts itself out";
}

TEST_F(PhotoSyncModelTest, HostileNamesBecomeSafeNamesInsideTheFolderEachOneItsOwn) {
    const std::uint32_t dcim = folder(MTPRootHandle, "DCIM");
    // Each "é" takes two bytes in UTF-8, so this name has 500 bytes and 504 with its extension,
    // far over the 255 that usual Linux file systems allow. The cut has to go by bytes, not by
    // letters, and has to leave ".jpg" at the end.
    const std::string longName = [] {
        std::string name;
        for (int i = 0; i < 250; ++i)
            name += "é";
        return name;
    }();
    file(dcim, "a/b", 3);
    file(dcim, "a_b", 4);
    // The length is given because the zero byte would otherwise end the text: three letters, the
    // zero and ".jpg" make 8.
    file(dcim, std::string("nul\0.jpg", 8), 5);
    file(dcim, "..", 6); // hidden, as every name that begins with "."
    file(dcim, "", 7);   // a listing leaves out an object without a name
    // One folder name that reads like a path upwards. Its slashes become underscores, so "x/../.."
    // ends up as the single folder "x_.._..".
    file(folder(dcim, "x/../.."), "up.jpg", 8);
    file(dcim, longName + ".jpg", 9);
    model = makeModel();

    const std::optional<CopyPlan> plan = planned();

    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->conflicts, 0) << "a_b takes a numbered name beside the one a/b is given";
    for (const PlannedCopy &copy : plan->copies)
        copy.enqueue(transfers_);
    const std::vector<std::string> made = targets();
    // Seven files were added; the one called ".." and the one without a name are left out.
    ASSERT_EQ(made.size(), 5u) << ::testing::PrintToString(made);
    // The fifth target is the long name, checked by its properties below rather than by where
    // exactly it is cut.
    EXPECT_EQ(std::vector<std::string>(made.begin(), made.begin() + 4),
              (std::vector<std::string>{"DCIM/a_b", "DCIM/a_b (1)", "DCIM/nul_.jpg", "DCIM/x_.._../up.jpg"}));
    const std::filesystem::path cut = backup / made[4];
    EXPECT_EQ(cut.parent_path(), backup / "DCIM");
    EXPECT_LE(cut.filename().string().size(), 255u);
    EXPECT_EQ(cut.extension(), ".jpg");
    // Working out the dots in the path first shows where it really leads: a target that climbed
    // out of the folder would then begin with "..".
    for (const std::string &target : made)
        EXPECT_FALSE(
            (backup / target).lexically_normal().lexically_relative(backup).string().starts_with(".."))
            << target;
}

// An earlier build kept a zero-width space in a saved name: that copy is still the
// photo's, and only photos without one are copied, under today's safe name.
TEST_F(PhotoSyncModelTest, ACopySavedUnderAnEarlierNameIsNotCopiedAgain) {
    const std::uint32_t dcim = folder(MTPRootHandle, "DCIM");
    file(dcim, "zwsp\u200B.jpg", 100);
    file(dcim, "edited\u200B.jpg", 100);
    file(dcim, "new\u200B.jpg", 100);
    // The old spelling is looked up too: these 100 bytes match the photo's size, so it is up to
    // date although zwsp_.jpg does not exist.
    write(backup / "DCIM/zwsp\u200B.jpg", 100);
    // With 50 bytes this is not the photo's copy. It is no clash either, since the photo would go
    // to edited_.jpg, which is free.
    write(backup / "DCIM/edited\u200B.jpg", 50); // another file: left alone
    model = makeModel();

    const std::optional<CopyPlan> plan = planned();

    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->upToDate, 1);
    EXPECT_EQ(plan->conflicts, 0);
    for (const PlannedCopy &copy : plan->copies)
        copy.enqueue(transfers_);
    EXPECT_EQ(targets(), (std::vector<std::string>{"DCIM/edited_.jpg", "DCIM/new_.jpg"}));
}

// Names that become one name here ("a<TAB>b.jpg" and "a_b.jpg") are two photos: a new
// folder asks nothing, each photo's bytes land in a file of its own, and the next backup
// finds both there.
TEST_F(PhotoSyncModelTest, PhotosWhoseNamesBecomeOneHereAreEachBackedUpUnderANameOfTheirOwn) {
    transfers_.setAttempt(nullptr); // the real copy, so that the bytes tell whose file is whose
    const std::uint32_t dcim = folder(MTPRootHandle, "DCIM");
    for (const mtpkit::sim::TwinNames &twins : mtpkit::sim::TwinNames::all()) {
        SCOPED_TRACE(twins.what);
        std::filesystem::remove_all(backup);
        std::vector<std::uint32_t> files;
        for (const auto &[name, bytes] : twins.listed())
            files.push_back(phone->addFile(internal, dcim, name, bytes));
        // Notices of earlier rounds stay in the list, so the search below begins behind them.
        const std::size_t asked = notices->notices().size();
        model = makeModel();

        model->start();
        ManualClock::settle();

        EXPECT_TRUE(
            std::ranges::none_of(notices->notices().begin() + asked, notices->notices().end(),
                                 [](const auto &notice) { return notice.buttons.contains("Keep Both"); }))
            << "nothing to ask about";
        EXPECT_EQ(textOf(backup / "DCIM" / twins.twinHere), twins.twinBytes);
        EXPECT_EQ(textOf(backup / "DCIM" / twins.plainHere), twins.plainBytes);
        // A second backup over the same folder has to recognise both files as copies, the one
        // under the numbered name included; otherwise each backup would add another number.
        model = makeModel();
        const std::optional<CopyPlan> again = planned();
        ASSERT_TRUE(again);
        EXPECT_TRUE(again->copies.empty());
        EXPECT_EQ(again->upToDate, 2);
        EXPECT_EQ(again->conflicts, 0);
        model->cancel();
        // The pairs share one DCIM folder on the phone, so this pair is removed before the next is
        // added and both counts stay at two photos.
        for (const std::uint32_t file : files)
            phone->remove(file);
        endCopies();
    }
}

// A different file at a photo's own name is asked about, and answered, for that photo
// alone: its twin's copy beside it is neither counted as its copy, nor replaced, nor taken
// by its numbered copy.
TEST_F(PhotoSyncModelTest, OnlyAPhotosOwnNameIsAskedAboutWhereItsTwinsCopyIsBeside) {
    transfers_.setAttempt(nullptr);
    const std::uint32_t dcim = folder(MTPRootHandle, "DCIM");
    // Lends only its length, as write fills the file with 'x'. That length has to differ from the
    // plain photo's size, or the file would pass for its copy and no question would come.
    const std::string mine = "mine, not the phone's";
    for (const mtpkit::sim::TwinNames &twins : mtpkit::sim::TwinNames::all()) {
        // The plain photo's numbered copy goes to the first numbered name no photo owns.
        const std::string beside = twins.plainHere == "a_b.jpg" ? "a_b (2).jpg" : "a_b (1) (1).jpg";
        std::vector<std::uint32_t> files;
        for (const auto &[name, bytes] : twins.listed())
            files.push_back(phone->addFile(internal, dcim, name, bytes));
        // The answers are positions in the question's buttons: 0 keeps both, 1 replaces, 2 skips.
        for (const int answer : {0, 1, 2}) {
            SCOPED_TRACE(twins.what + ", answer " + std::to_string(answer));
            std::filesystem::remove_all(backup);
            write(backup / "DCIM" / twins.plainHere, mine.size());
            // The twin's copy is there with its real bytes, so the twin is up to date and the
            // plain photo's name is the one clash.
            std::ofstream(backup / "DCIM" / twins.twinHere) << twins.twinBytes;
            const std::size_t asked = notices->notices().size();
            model = makeModel();

            model->start();
            ManualClock::settle();
            ASSERT_EQ(notices->notices().size(), asked + 1);
            const RecordingNoticePresenter::Record &question = notices->notices().back();
            EXPECT_EQ(question.title, "A different photo has the same name on your computer");
            EXPECT_TRUE(question.message.startsWith("a_b.jpg on the phone "))
                << question.message.toStdString();
            notices->answer(question.title, answer);
            ManualClock::settle();

            EXPECT_EQ(textOf(backup / "DCIM" / twins.twinHere), twins.twinBytes) << "the twin's copy stays";
            // Replace alone brings the phone's bytes to the plain name; after the other two
            // answers the file that was there is untouched.
            EXPECT_EQ(textOf(backup / "DCIM" / twins.plainHere),
                      answer == 1 ? twins.plainBytes : std::string(mine.size(), 'x'));
            EXPECT_EQ(std::filesystem::exists(backup / "DCIM" / beside), answer == 0);
            if (answer == 0)
                EXPECT_EQ(textOf(backup / "DCIM" / beside), twins.plainBytes);
            // The next answer queues the same photo again, so this round's items and notices have
            // to be gone before it.
            endCopies();
        }
        for (const std::uint32_t file : files)
            phone->remove(file);
    }
}

// Only a copy's name is made safe: the phone finds a photo by its own name, so one whose
// name holds a tab, a line break or a text-reversing mark is copied when it is tried
// again, on Retry or when its phone comes back.
TEST_F(PhotoSyncModelTest, APhotoWhoseNameIsMadeSafeHereIsFoundAgainByItsOwnName) {
    // U+202E turns the direction of the text after it. The folder is written as "Cam_ra" here,
    // while the phone path keeps the mark.
    const std::uint32_t camera = folder(folder(MTPRootHandle, "DCIM"), "Cam\u202Era");
    model = makeModel();
    const std::tuple<CopyAgain::Way, std::string, std::filesystem::path> cases[] = {
        {CopyAgain::Way::retry, "tab\there.jpg", "DCIM/Cam_ra/tab_here.jpg"},
        {CopyAgain::Way::phoneReturn, "line\nbreak.jpg", "DCIM/Cam_ra/line_break.jpg"},
    };
    for (const auto &[way, name, saved] : cases) {
        SCOPED_TRACE(saved);
        // The photo's name is also its content, so the text of the saved file tells which photo
        // was read.
        phone->addFile(internal, camera, name, name);
        const std::optional<CopyPlan> plan = planned();
        ASSERT_TRUE(plan);
        // In the second round the first photo is still on the phone, but its finished copy has the
        // right size, so the new photo is again the only one planned.
        ASSERT_EQ(plan->copies.size(), 1u);
        EXPECT_EQ(plan->copies[0].phonePath,
                  "Internal shared storage/DCIM/Cam\u202Era/" + QString::fromStdString(name));
        const Item item = plan->copies[0].enqueue(transfers_);
        EXPECT_EQ(item->exactDestination(), backup / saved);
        ManualClock::settle();

        // The item goes through a further attempt in the way the case names. It has to look the
        // photo up under the phone's name; a search for the name saved here would find nothing.
        CopyAgain::after(way, transfers_, attempt, item, *PhoneTest::device, &ManualClock::settle);

        EXPECT_EQ(item->state().kind, TransferItem::State::Kind::completed)
            << item->state().message.toStdString();
        EXPECT_EQ(textOf(backup / saved), name);
    }
}

TEST_F(PhotoSyncModelTest, AFolderListedInsideItsOwnWalkIsWalkedOnce) {
    const std::uint32_t dcim = folder(MTPRootHandle, "DCIM");
    const std::uint32_t inner = folder(dcim, "Inner");
    file(inner, "a.jpg", 3);
    // Ties the two folders into a loop. The walk has to remember which folders it has been in, or
    // it would go round without end and meet a.jpg again each time.
    phone->faults().listInside(inner, dcim);
    model = makeModel();

    const std::optional<CopyPlan> plan = planned();

    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->copies.size(), 1u);
}

TEST_F(PhotoSyncModelTest, OneAnswerCoversEveryClash) {
    const std::uint32_t dcim = folder(MTPRootHandle, "DCIM");
    file(dcim, "photo.jpg", 100);
    file(dcim, "other.jpg", 100);
    file(dcim, "fresh.jpg", 100);
    // The answer -1 is no button at all and has to end like Skip: a question that goes away
    // unanswered must not replace or add anything for the photos it asked about.
    struct Case {
        int answer;
        std::vector<std::string> targets;
        std::vector<bool> mayReplace;
        int leftOut;
    };
    // fresh.jpg is queued first although it was added to the phone last: photos with a clash are
    // held back until the answer and follow the others.
    const Case cases[] = {
        {0, {"DCIM/fresh.jpg", "DCIM/photo (1).jpg", "DCIM/other (1).jpg"}, {false, false, false}, 0},
        {1, {"DCIM/fresh.jpg", "DCIM/photo.jpg", "DCIM/other.jpg"}, {false, true, true}, 0},
        {2, {"DCIM/fresh.jpg"}, {false}, 2},
        {-1, {"DCIM/fresh.jpg"}, {false}, 2},
    };
    for (const Case &test : cases) {
        std::filesystem::remove_all(backup);
        // Half the size of the phone's photos, so both names are clashes and not copies.
        write(backup / "DCIM/photo.jpg", 50);
        write(backup / "DCIM/other.jpg", 50);
        // The cases share one transfer manager, and targets lists whatever is in it. Cancelling
        // takes effect as the clock settles, and only ended items can be cleared, hence this
        // order.
        transfers_.cancelAll(std::nullopt);
        ManualClock::settle();
        transfers_.clearFinished(std::nullopt);
        // Makes the copies of this round wait again, so the items can be looked at before they
        // end.
        attempt->holdAtGate();
        const std::size_t asked = notices->notices().size();
        model = makeModel();

        model->start();
        ManualClock::settle();
        ASSERT_EQ(notices->notices().size(), asked + 1) << test.answer;
        const RecordingNoticePresenter::Record &question = notices->notices().back();
        EXPECT_EQ(question.title, "2 photos have the same names as different files on your computer");
        EXPECT_EQ(question.message, "Keep both, replace the ones on your computer, or skip them?");
        EXPECT_EQ(question.buttons, (QStringList{"Keep Both", "Replace", "Skip"}));
        EXPECT_EQ(question.style, Notice::Style::warning);
        EXPECT_EQ(question.phone, PhoneTest::device->historyKey()) << "over the phone's own window";
        EXPECT_EQ(model->filesChecked(), 3) << "the count stays whole while the question is up";
        notices->answer(question.title, test.answer);
        ManualClock::settle();

        EXPECT_EQ(targets(), test.targets) << test.answer;
        std::vector<bool> replaces;
        for (const Item &item : transfers_.items())
            replaces.push_back(item->mayReplace());
        EXPECT_EQ(replaces, test.mayReplace) << test.answer;
        // Every file has 100 bytes. Keep Both gives 3 copies, 300 bytes and none left out; Skip
        // gives 1 copy, 100 bytes and 2 left out. The zero between them is the number of files
        // already here.
        std::uint64_t bytes = 100 * test.targets.size();
        EXPECT_EQ(model->phase(), Phase::finished(int(test.targets.size()), bytes, 0, test.leftOut))
            << test.answer;
    }
}

TEST_F(PhotoSyncModelTest, OneClashIsAskedAboutByName) {
    file(folder(MTPRootHandle, "DCIM"), "photo.jpg", 100);
    write(backup / "DCIM/photo.jpg", 50);
    model = makeModel();
    model->start();
    ManualClock::settle();
    ASSERT_FALSE(notices->notices().empty());
    EXPECT_EQ(notices->notices().back().title, "A different photo has the same name on your computer");
    EXPECT_EQ(notices->notices().back().message, "photo.jpg on the phone is not the file with that name in "
                                                 "the folder on this computer. Keep both, replace the "
                                                 "one on your computer, or skip it?");
    notices->answer(notices->notices().back().title, 2);
    ManualClock::settle();
}

TEST_F(PhotoSyncModelTest, AClashNamesThePhotoWithItsHiddenCharactersShown) {
    // "pair\u200Bx.jpg" would read as "pairx.jpg", a photo that is nowhere.
    file(folder(MTPRootHandle, "DCIM"), "pair\u200Bx.jpg", 100);
    // The clash is found under the name the photo gets on this computer, pair_x.jpg, while the
    // question has to name the photo as the phone has it.
    write(backup / "DCIM/pair_x.jpg", 50);
    model = makeModel();
    model->start();
    ManualClock::settle();
    ASSERT_FALSE(notices->notices().empty());
    EXPECT_TRUE(notices->notices().back().message.startsWith("pair‹U+200B›x.jpg on the phone is not"))
        << notices->notices().back().message.toStdString();
    notices->answer(notices->notices().back().title, 2);
    ManualClock::settle();
}

TEST_F(PhotoSyncModelTest, AStoppedBackupQueuesNothing) {
    const std::uint32_t dcim = folder(MTPRootHandle, "DCIM");
    file(dcim, "photo.jpg", 100);
    file(dcim, "fresh.jpg", 100);
    // Stop and Cancel All set the phase back at once. A phone that goes away is noticed only when
    // the walk next looks for it, so that case is not checked until the clock has settled.
    struct Case {
        const char *name;
        bool settleFirst; // the backup reaches the question before it is stopped
        bool idleAtOnce;
        std::function<void()> stop;
    };
    const Case cases[] = {
        {"Stop during the walk", false, true, [this] { model->cancel(); }},
        {"Cancel All during the walk", false, true, [this] { transfers_.cancelAll(std::nullopt); }},
        {"the phone gone during the walk", false, false, [this] { attached = false; }},
        {"Stop during the question", true, true, [this] { model->cancel(); }},
        {"Cancel All during the question", true, true, [this] { transfers_.cancelAll(std::nullopt); }},
    };
    for (const Case &test : cases) {
        attached = true;
        std::filesystem::remove_all(backup);
        // The clash is there so that the cases that settle first come to a halt at the question
        // instead of finishing.
        write(backup / "DCIM/photo.jpg", 50);
        model = makeModel();

        model->start();
        if (test.settleFirst)
            ManualClock::settle();
        test.stop();
        if (test.idleAtOnce)
            EXPECT_EQ(model->phase(), Phase::idle()) << test.name;
        ManualClock::settle();
        // If a question is still open, it is answered with Keep Both, the answer that would queue
        // the most. Even then the stopped backup must add nothing.
        if (!notices->openTitles().isEmpty())
            notices->answer(notices->openTitles().front(), 0);
        ManualClock::settle();

        // A phone that goes away during the walk ends as idle, not as failed; the failure is told
        // when a backup is started without its phone.
        EXPECT_EQ(model->phase(), Phase::idle()) << test.name;
        EXPECT_TRUE(transfers_.items().empty()) << test.name;
        EXPECT_EQ(PhotoSyncModel::scanning, 0) << test.name;
        EXPECT_EQ(transfers_.lookingAt(), std::nullopt) << test.name;
    }
}

TEST_F(PhotoSyncModelTest, StopReachesAPlanAwaitedElsewhereAndAModelThatGoesEndsItsScan) {
    file(folder(MTPRootHandle, "DCIM"), "photo.jpg", 100);
    model = makeModel();
    // The outer optional stays empty until the awaiting coroutine has run to its end, the inner
    // one is empty when it got no plan. The two levels tell "still waiting" from "stopped".
    std::optional<std::optional<CopyPlan>> outcome;
    // Awaited as copy on connect does, without keeping the model.
    auto await = [](PhotoSyncModel *model, std::optional<std::optional<CopyPlan>> &into) -> QCoro::Task<> {
        into = co_await model->plan();
    };
    // A QCoro task starts running when it is called and returns at its first wait, so the scan is
    // already counted on the next line.
    await(model.get(), outcome);
    EXPECT_EQ(PhotoSyncModel::scanning, 1);
    transfers_.cancelAll(PhoneTest::device->historyKey());
    ManualClock::settle();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, std::nullopt) << "copy on connect gets no plan after Cancel All";
    EXPECT_EQ(PhotoSyncModel::scanning, 0);

    // Emptied again, so that the check at the end proves the second wait has ended too.
    outcome.reset();
    await(model.get(), outcome);
    // The model is destroyed while its plan is still waiting for the phone. It leaves the scanning
    // count right here, before the coroutine goes on; the coroutine then has to end without
    // touching the model and still give its waiter an empty result.
    model.reset();
    EXPECT_EQ(PhotoSyncModel::scanning, 0);
    ManualClock::settle();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(*outcome, std::nullopt);
    EXPECT_EQ(transfers_.lookingAt(), std::nullopt);
}

TEST_F(PhotoSyncModelTest, AListingErrorPartWayStillCopiesWhatWasFoundAndShowsTheError) {
    const std::uint32_t dcim = folder(MTPRootHandle, "DCIM");
    const std::uint32_t first = folder(dcim, "A");
    file(first, "a.jpg", 100);
    const std::uint32_t second = folder(dcim, "B");
    file(second, "b.jpg", 100);
    file(folder(dcim, "C"), "c.jpg", 100);
    // The folders are walked as A, B, C. The refusal in B ends the walk, so a.jpg is kept from
    // before it and c.jpg is not reached.
    phone->faults().answerIn(second, mtpkit::MTPResponseCode::accessDenied);
    model = makeModel();

    model->start();
    ManualClock::settle();

    EXPECT_EQ(model->phase().kind, Phase::Kind::failed);
    EXPECT_FALSE(model->phase().message.isEmpty());
    EXPECT_EQ(targets(), std::vector<std::string>{"DCIM/A/a.jpg"});
    ASSERT_EQ(reports.jobs().size(), 1u);
    // The error travels inside the plan to the copy runs, so their report and the model's own line
    // tell the same thing.
    EXPECT_EQ(reports.jobs().front()->parts.front().plan.error, model->phase().message);
    EXPECT_EQ(PhotoSyncModel::scanning, 0);
}

TEST_F(PhotoSyncModelTest, ABackupOfNothingNewFinishesAndCountsWhatWasThere) {
    const std::uint32_t dcim = folder(MTPRootHandle, "DCIM");
    file(dcim, "a.jpg", 100);
    write(backup / "DCIM/a.jpg", 100);
    model = makeModel();
    model->start();
    ManualClock::settle();
    // Nothing is copied, no bytes, one file already here. The backup finishes without waiting for
    // any item.
    EXPECT_EQ(model->phase(), Phase::finished(0, 0, 1));
}

TEST_F(PhotoSyncModelTest, ThousandsOfPhotosShowTheirCountAtMostEveryThreeSeconds) {
    const std::uint32_t dcim = folder(MTPRootHandle, "DCIM");
    const std::vector<mtpkit::sim::GeneratedPhotos::Photo> photos =
        mtpkit::sim::GeneratedPhotos::add(*phone, internal, dcim, "DCIM", 3000, 3);
    // Takes photos 0, 2, 4 and so on: of 3000, 1500 are already here and 1500 are left to plan.
    for (std::size_t i = 0; i < photos.size(); i += 2)
        write(backup / photos[i].path, photos[i].size);
    model = makeModel();
    std::vector<long long> shown;
    QObject::connect(model.get(), &PhotoSyncModel::filesCheckedChanged,
                     [&] { shown.push_back(model->filesChecked()); });
    auto listed = [this] { return commandsOf(0x9805); };
    // Commands sent before the scan are taken off at the end, so that the limit applies to the
    // scan alone.
    const int before = listed();

    std::optional<CopyPlan> plan;
    // The model is passed as a shared pointer by value, so the coroutine keeps it alive across its
    // waits.
    auto await = [](std::shared_ptr<PhotoSyncModel> model, std::optional<CopyPlan> &into) -> QCoro::Task<> {
        into = co_await model->plan();
    };
    await(model, plan);
    // Each listing resumes the walk; let time pass between them.
    for (int step = 0; step < 10 && !plan; ++step) {
        // Time moves only when it is told to. Steps shorter than the three seconds between updates
        // make sure that some listings come too early to be shown.
        clock->advance(std::chrono::seconds(2));
        ManualClock::settle();
    }

    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->copies.size(), 1500u);
    EXPECT_EQ(plan->upToDate, 1500);
    // The first file is shown at once, so a long walk does not sit at zero until three seconds are
    // over.
    EXPECT_EQ(shown.front(), 1);
    EXPECT_LE(shown.size(), 5u);
    // The limit comes to 26 commands for 3000 photos, so names and sizes have to come with the
    // listings; a single question per photo would go far beyond it.
    EXPECT_LE(listed() - before, 5 * 5 + 1) << "a few property lists per folder, none per file";
}

TEST_F(PhotoSyncModelTest, AStoppedScanThatEndsLateLeavesTheNextBackupAlone) {
    const std::uint32_t dcim = folder(MTPRootHandle, "DCIM");
    file(dcim, "photo.jpg", 100);
    write(backup / "DCIM/photo.jpg", 50); // the second backup stops at the clash question
    model = makeModel();
    const std::shared_ptr<std::vector<Phase>> phases = phasesOf(*model);
    // The first backup's listing of the storage is still under way when it is stopped.
    phone->faults().hold(mtpkit::MTPOp::getObjectPropList);
    model->start();
    // Makes sure that the first listing has really reached the phone. Stopping before that would
    // leave nothing to come back late.
    ASSERT_TRUE(phone->faults().waitUntilHeld());
    model->cancel();
    model->start();
    // The first backup's answer arrives now, when the model is scanning again. The late walk has
    // to see that it is no longer the current one, and not go by the phase, which says scanning
    // for both.
    phone->faults().letGo();
    ManualClock::settle();

    // Had the late walk reported its own end, a further idle would stand in this list.
    EXPECT_EQ(*phases, (std::vector<Phase>{Phase::scanning(), Phase::idle(), Phase::scanning()}));
    // The first backup left the count when it was stopped. Leaving it a second time on its late
    // end would bring this to 0 while the second is still at work.
    EXPECT_EQ(PhotoSyncModel::scanning, 1) << "calm moments wait for the backup under way";
    ASSERT_EQ(notices->openTitles(), QStringList{"A different photo has the same name on your computer"});
    EXPECT_EQ(notices->notices().size(), 1u) << "only the backup under way asks";

    // Stop takes the question away with its backup.
    model->cancel();
    ManualClock::settle();
    EXPECT_TRUE(notices->openTitles().isEmpty());
    EXPECT_EQ(model->phase(), Phase::idle());
    EXPECT_EQ(PhotoSyncModel::scanning, 0);
}

TEST_F(PhotoSyncModelTest, SkippedClashesAreToldAndTheBackupIsNotRecorded) {
    const std::uint32_t dcim = folder(MTPRootHandle, "DCIM");
    file(dcim, "photo.jpg", 100);
    file(dcim, "fresh.jpg", 100);
    write(backup / "DCIM/photo.jpg", 50);
    model = makeModel();
    model->start();
    ManualClock::settle();
    notices->answer("A different photo has the same name on your computer", 2);
    ManualClock::settle();
    // One copy of 100 bytes, none already here, one clash left out. The phase is finished as soon
    // as the copies are handed over, while they still wait at the gate.
    EXPECT_EQ(model->phase(), Phase::finished(1, 100, 0, 1));
    attempt->finishAll(&ManualClock::settle);

    Phase copied = Phase::finished(1, 100, 0, 1);
    // The end of the copies changes this one field; the counts stay as they were.
    copied.copied = true;
    EXPECT_EQ(model->phase(), copied) << "its copy has ended, the clash is still told";
    EXPECT_EQ(backedUp(), std::nullopt) << "photo.jpg is not on this computer";
}

TEST_F(PhotoSyncModelTest, AnItemStandsForACopyOnlyWhenItWritesTheSameFile) {
    const std::uint32_t dcim = folder(MTPRootHandle, "DCIM");
    file(dcim, "a.jpg", 100);
    file(dcim, "b.jpg", 100);
    file(dcim, "c.jpg", 100);
    // Earlier, a.jpg was chosen by hand into Downloads, and a backup's copy of b.jpg is
    // still waiting its turn.
    const std::optional<CopyPlan> earlier = [&] {
        model = makeModel();
        return planned();
    }();
    ASSERT_TRUE(earlier);
    ASSERT_EQ(earlier->copies.size(), 3u);
    // Reads the same phone file as the planned copy of a.jpg but writes to another folder, so it
    // must not stand in for the backup's copy.
    const Item byHand = std::make_shared<TransferItem>(TransferItem::Direction::download,
                                                       PhoneTest::device->id(), "a.jpg", 100);
    byHand->setPhonePath(earlier->copies[0].phonePath);
    byHand->setDestinationFolder(xdg.home() / "Downloads");
    transfers_.add(byHand);
    earlier->copies[1].enqueue(transfers_);
    // Ends the scan that the hand-made plan left open. The two items queued above stay, as
    // stopping a model does not take back copies that are already in the transfers.
    model->cancel();

    model = makeModel();
    model->start();
    ManualClock::settle();

    // The four are a.jpg by hand, the earlier b.jpg, and this backup's own a.jpg and c.jpg. A
    // second b.jpg would make five.
    EXPECT_EQ(transfers_.items().size(), 4u) << "a.jpg and c.jpg are copied into the backup";
    EXPECT_EQ(transfers_.items().back()->exactDestination(), backup / "DCIM/c.jpg");
    attempt->finishAll(&ManualClock::settle);
    EXPECT_EQ(backedUp(), std::nullopt) << "b.jpg was left to an item not followed by this backup";
}

// Copy on connect queued the new photos; Back Up pressed meanwhile finds them all on their
// way and hands over nothing. Its line follows those copies to their end all the same, but
// whatever became of them, copy on connect's report tells it: the line counts none of them
// as its own, so that no copy is told twice and the line never tells another run's bytes.
TEST_F(PhotoSyncModelTest, ABackupFollowsTheCopiesItFindsOnTheirWayButCountsOnlyItsOwn) {
    const std::uint32_t dcim = folder(MTPRootHandle, "DCIM");
    file(dcim, "a.jpg", 100);
    file(dcim, "b.jpg", 100);
    // Nothing copied, no bytes and nothing already here: both photos show up in underWay alone,
    // and still do after their copies have ended.
    Phase leftTo = Phase::finished(0, 0, 0);
    leftTo.underWay = 2;
    Phase ended = leftTo;
    ended.copied = true;
    // `end` gets the two queued items and brings them to their end in the case's own way. An empty
    // report means that no notice may come.
    struct Case {
        const char *name;
        std::function<void(const std::vector<Item> &)> end;
        QString report; // copy on connect's
    };
    // Each photo has 100 bytes, so a report of 200 means both arrived, and 100 together with one
    // cancelled or failed file accounts for the other.
    const Case cases[] = {
        {"copied", [&](const std::vector<Item> &) { attempt->finishAll(&ManualClock::settle); },
         "200 bytes copied for Pixel 7."},
        {"one cancelled",
         [&](const std::vector<Item> &items) {
             transfers_.cancel(items[0]);
             ManualClock::settle();
             attempt->finishAll(&ManualClock::settle);
         },
         "100 bytes copied for Pixel 7. 1 file was cancelled in Transfers."},
        {"all cancelled",
         [&](const std::vector<Item> &items) {
             for (const Item &item : items)
                 transfers_.cancel(item);
         },
         {}},
        {"one failed",
         [&](const std::vector<Item> &items) {
             attempt->fail(*items[1], std::make_exception_ptr(std::runtime_error("Disk full")));
             attempt->finishAll(&ManualClock::settle);
         },
         "100 bytes copied for Pixel 7. 1 file couldn't be copied: Transfers lists it, and Retry All copies "
         "it "
         "again."},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        std::filesystem::remove_all(backup);
        transfers_.clearFinished(std::nullopt);
        const std::size_t told = notices->notices().size();
        attempt->holdAtGate();
        model = makeModel();
        const std::optional<CopyPlan> onConnect = planned();
        ASSERT_TRUE(onConnect);
        // Stops the model but keeps its plan, which the next line hands to the copy runs as copy
        // on connect would.
        model->cancel();
        reports.start({*onConnect}, *PhoneTest::device, false);
        ManualClock::settle();
        // Taken before the second backup starts, so that the case ends exactly the copies of the
        // first run.
        const std::vector<Item> queued = transfers_.items();
        ASSERT_EQ(queued.size(), 2u);

        model = makeModel();
        model->start();
        ManualClock::settle();
        EXPECT_EQ(transfers_.items().size(), 2u) << "nothing is queued twice";
        EXPECT_EQ(model->phase(), leftTo);

        test.end(queued);
        ManualClock::settle();
        // Under the manual clock no time passes by itself, so a second is added for a report that
        // waits on it.
        clock->advance(std::chrono::seconds(1));
        EXPECT_EQ(model->phase(), ended);
        QStringList reports;
        // Looks at this round's notices alone. Comparing the whole list also proves that the
        // second backup adds no report of its own.
        for (std::size_t index = told; index < notices->notices().size(); ++index)
            reports << notices->notices()[index].message;
        EXPECT_EQ(reports, test.report.isEmpty() ? QStringList() : QStringList{test.report});
        notices->closeAllOpen(&ManualClock::settle);
    }
}

// An earlier item that put a file here while the backup asked about a clash: the file is
// already on this computer, neither copied by this backup nor left to a copy under way.
TEST_F(PhotoSyncModelTest, AFileAnEarlierItemFinishedWhileTheBackupAskedIsAlreadyHere) {
    const std::uint32_t dcim = folder(MTPRootHandle, "DCIM");
    file(dcim, "a.jpg", 100);
    file(dcim, "clash.jpg", 100);
    write(backup / "DCIM/clash.jpg", 50);
    // Only the first planned file, a.jpg, is queued; the clash is left for the backup below to ask
    // about.
    const Item resumed = earlierCopy();
    ASSERT_TRUE(resumed);

    model = makeModel();
    model->start();
    ManualClock::settle();
    // The file is put in place before the item is let through, so it is on the disk when the item
    // counts as finished. The backup is still waiting for its answer and has planned a.jpg as a
    // file to copy.
    write(backup / "DCIM/a.jpg", 100);
    attempt->open(*resumed);
    ManualClock::settle();
    notices->answer("A different photo has the same name on your computer", 2);
    ManualClock::settle();

    EXPECT_EQ(transfers_.items().size(), 1u);
    // a.jpg is counted as already here and clash.jpg as left out. For that the hand-over has to
    // look at the disk again after the question, not rely on what the walk saw.
    EXPECT_EQ(model->phase(), Phase::finished(0, 0, 1, 1));
}

TEST_F(PhotoSyncModelTest, AFileItsEarlierItemFinishedAfterPlanningIsAlreadyHere) {
    file(folder(MTPRootHandle, "DCIM"), "a.jpg", 100);
    // The earlier backup's copy is still on its way while this backup plans.
    const Item resumed = earlierCopy();
    ASSERT_TRUE(resumed);
    model = makeModel();
    const std::optional<CopyPlan> plan = planned();
    ASSERT_TRUE(plan);
    // A copy on its way does not take the photo out of the plan: a plan goes by what is on the
    // disk, and a.jpg is not there yet.
    ASSERT_EQ(plan->copies.size(), 1u);

    write(backup / "DCIM/a.jpg", 100);
    attempt->open(*resumed);
    ManualClock::settle();
    // By now the plan is out of date: its one file has arrived. Starting it has to find the file
    // there and queue nothing.
    reports.start({*plan}, *PhoneTest::device, false);
    ManualClock::settle();

    EXPECT_EQ(transfers_.items().size(), 1u) << "not read again whole, nor failed as a clash";
    // The backup is recorded although it copied nothing itself, since all it planned is on this
    // computer.
    EXPECT_EQ(backedUp(), clock->now());
}

TEST_F(PhotoSyncModelTest, AFileTooLargeForTheDriveIsToldAndOnlyTheRestIsCounted) {
    const std::uint32_t dcim = folder(MTPRootHandle, "DCIM");
    file(dcim, "a.jpg", 100);
    // Shifting 5 by 30 gives 5 GiB, more than the 4 GiB less one byte that a FAT32 file can hold.
    // The ull suffix is needed because the result does not fit in 32 bits.
    phone->addFile(internal, dcim, "long.mp4", std::make_shared<mtpkit::sim::GeneratedContent>(5ull << 30));
    model = makeModel();
    // The folder Photos does not exist yet, so the drive and its file system have to be found from
    // the part of the path that does.
    model->setDestination(computer.tree / "media/user/Disk/Photos");
    const QString note = "1 file of 4 GB or more left out: “Disk” (FAT32) can't hold them.";

    model->start();
    ManualClock::settle();
    // The large file appears in the note alone: it is not among the clashes left out, and its size
    // is not in the 100 bytes.
    EXPECT_EQ(model->phase(), Phase::finished(1, 100, 0, 0, note));
    EXPECT_EQ(transfers_.items().size(), 1u);

    attempt->finishAll(&ManualClock::settle);
    clock->advance(std::chrono::seconds(1));
    ASSERT_FALSE(notices->notices().empty());
    const RecordingNoticePresenter::Record &report = notices->notices().back();
    EXPECT_EQ(report.title, "Photo backup finished with problems");
    EXPECT_TRUE(report.message.endsWith(" " + note)) << report.message.toStdString();
    // A file left out for its size is still not on this computer, so the backup counts as
    // incomplete.
    EXPECT_EQ(backedUp(), std::nullopt);
}

TEST_F(PhotoSyncModelTest, APhoneAwayIsToldAndTheSamePhoneBackIsBackedUp) {
    file(folder(MTPRootHandle, "DCIM"), "a.jpg", 100);
    model = makeModel();
    attached = false;
    model->start();
    ManualClock::settle();
    EXPECT_EQ(model->phase(), Phase::failed("The phone is not connected."));
    // The name is still known while the phone is away, so the failure can be shown with it.
    EXPECT_EQ(model->deviceName(), "Pixel 7");

    attached = true;
    // The same model is started again after its failure; it looks for the phone anew on each start
    // and does not keep the earlier result.
    model->start();
    ManualClock::settle();
    EXPECT_EQ(model->phase(), Phase::finished(1, 100, 0));
}

} // namespace corvane::test
