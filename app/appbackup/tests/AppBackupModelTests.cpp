/*
 * Runs app backups from simulated phones into a folder of the test's own home and checks which
 * copies get queued, where they go and how the model's phase ends. A test builds a phone tree,
 * lets a model look for apps, starts it, and settles the clock before it reads results. Scans meet
 * in shared state: the static count `AppBackupModel::scanning` and the transfer manager's queue
 * and progress line. Stops and unplugs are timed by a hook that fires when the phone is asked to
 * list a chosen folder, so they land in the middle of a scan.
 */
#include "AppBackupScene.h"

#include "app/appbackup/AppBackupModel.h"
#include "app/platform/Convert.h"
#include "app/platform/Defaults.h"
#include "app/platform/Folders.h"
#include "app/platform/MainActor.h"
#include "testsupport/app/QtPrinting.h"
#include "testsupport/phone/TwinNames.h"

#include "MTPKit/codec/MTPOp.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

using namespace corvane;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Phase = AppBackupModel::Phase;

namespace {

// A whole second, because `datedAsOnPhone` writes zero nanoseconds: a copy dated there matches the
// phone's date exactly.
const mtpkit::Date when = mtpkit::Date(std::chrono::seconds(1767000000));

// Reads in binary, byte for byte. A file that cannot be opened gives an empty string, so a missing
// copy shows up as wrong content, not as an error of its own.
std::string textOf(const fs::path &file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Whether a command lists the phone folder `handle`.
bool lists(const mtpkit::sim::ReceivedCommand &command, std::uint32_t handle) {
    // The two operations carry the folder in different places: first parameter for the property
    // list, third for the handles, after storage and format. The size checks come first because a
    // command may have fewer parameters.
    return (command.operation == mtpkit::MTPOp::getObjectPropList && !command.parameters.empty() &&
            command.parameters[0] == handle) ||
           (command.operation == mtpkit::MTPOp::getObjectHandles && command.parameters.size() > 2 &&
            command.parameters[2] == handle);
}

// The app backup of an old phone into a folder of this computer, with the real transfer
// manager copying what it queues.
class AppBackupModelTest : public ::testing::Test, public test::AppBackupScene {
protected:
    // Runs before the scene underneath is torn down, so copies still queued end while the transfer
    // manager and the phones they use exist.
    ~AppBackupModelTest() override { finishTransfers(); }

    // Takes the first storage and replaces the model's default destination with `backup`. A test
    // about default or saved destinations must build its model itself.
    std::shared_ptr<AppBackupModel> make(ConnectedDevice &device) {
        auto made = std::make_shared<AppBackupModel>(device, device.storages().front());
        made->setDestination(backup);
        return made;
    }
    // A model whose look-up has ended, ready for `start`. Each call makes a new one, so a second
    // backup in a test finds earlier copies on disk and not in the first model's memory.
    std::shared_ptr<AppBackupModel> lookedUp() {
        std::shared_ptr<AppBackupModel> made = make(phone);
        made->lookForApps();
        ManualClock::settle();
        return made;
    }
    // Phone paths in queue order. Finished items are still listed until `clearFinished` removes
    // them.
    QStringList queued() const {
        QStringList paths;
        for (const TransferManager::Item &item : transfers_.items())
            paths.append(item->phonePath());
        return paths;
    }
    // The model gives phone paths with the storage's name in front, so expected paths need it too.
    QString path(const QString &below) const { return storageName(phone) + '/' + below; }
    // A copy here dated as the phone's files are, as a finished copy of one is.
    void datedAsOnPhone(const fs::path &copy) const {
        const time_t seconds =
            std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
        // First the access time, then the modification time, each as seconds and nanoseconds.
        const timespec times[2] = {{seconds, 0}, {seconds, 0}};
        // A failed assertion leaves only this helper; the calling test goes on.
        ASSERT_EQ(::utimensat(AT_FDCWD, copy.c_str(), times, 0), 0);
    }
    // Each queued copy's file here, and whether it may replace what is there.
    std::vector<std::pair<fs::path, bool>> targets() const {
        // Every queued item must have an exact destination, since the optional is dereferenced
        // unchecked.
        std::vector<std::pair<fs::path, bool>> found;
        for (const TransferManager::Item &item : transfers_.items())
            found.emplace_back(*item->exactDestination(), item->mayReplace());
        return found;
    }
    // Calls `action` on the main thread when the phone is first asked to list `handle`.
    void whenListing(std::uint32_t handle, std::function<void()> action) {
        // Shared, because the handler is kept as a copyable `std::function` and an atomic cannot
        // be copied; all copies of the handler then see one flag.
        auto fired = std::make_shared<std::atomic<bool>>(false);
        // The folder is tested before the flag is set, so other commands do not use up the single
        // shot. Posting the action, instead of calling it here, keeps model calls on the main
        // thread and out of the phone's command handling.
        simulated(phone).onCommand([handle, action, fired](const mtpkit::sim::ReceivedCommand &command) {
            if (lists(command, handle) && !fired->exchange(true))
                MainActor::post(action);
        });
    }

    // "OLD1" is the key under which this phone's settings are saved and by which it is known again
    // after a replug. "Pixel 7" is only its name, which other phones in these tests share.
    ConnectedDevice &phone = plugIn("OLD1", "Pixel 7");
    fs::path backup = home() / "Backup";
    const QString wa = "Android/media/com.whatsapp/WhatsApp";
};

// The expected order is that of the app list, not that in which the folders are made. Signal's
// first place is a file, so its second is taken; Telegram's folder exists because a folder was
// made inside it.
TEST_F(AppBackupModelTest, FindTakesTheFirstPlaceOfEachFolderThatIsAFolder) {
    mtpkit::sim::AppPhoneTree phoneTree = tree(phone);
    phoneTree.folder("WhatsApp"); // the older place only
    phoneTree.folder("Android/media/com.whatsapp.w4b/WhatsApp Business");
    phoneTree.folder("WhatsApp Business"); // both places: the first wins
    phoneTree.file("Signal/Backups", "a file where the folder would be");
    phoneTree.folder("Signal"); // the second place of Signal
    phoneTree.folder("Music/Recordings");
    phoneTree.folder("Telegram/nested");
    phoneTree.folder("Unrelated/WhatsApp"); // not at the top level

    std::vector<AppBackupModel::Found> found;
    // The lambda captures nothing and takes references as parameters: a coroutine's frame keeps
    // its parameters, while captures would die with the temporary lambda at the end of this
    // statement. `phone` and `found` outlive the run.
    [](ConnectedDevice &device, std::vector<AppBackupModel::Found> &into) -> QCoro::Task<> {
        into = co_await AppBackupModel::find(device, device.storages().front());
    }(phone, found);
    // The coroutine may still be suspended when the call returns; `found` can be read only after
    // this.
    ManualClock::settle();

    QStringList seen;
    for (const AppBackupModel::Found &app : found)
        for (const AppBackupModel::Place &place : app.folders)
            seen.append(app.app.id + ": " + place.phonePath);
    EXPECT_EQ(seen,
              QStringList({"whatsapp: " + path("WhatsApp"),
                           "whatsapp-business: " + path("Android/media/com.whatsapp.w4b/WhatsApp Business"),
                           "signal: " + path("Signal"), "telegram: " + path("Telegram"),
                           "recordings: " + path("Music/Recordings")}));
}

struct CopiedCase {
    const char *what;
    // Size of the file on this computer; the phone's object is fixed at 1000 bytes.
    std::uint64_t macSize;
    // How far the local file's date lies after `when`; negative means before it.
    std::chrono::milliseconds macLater;
    bool phoneHasDate;
    bool copied;
};

class IsCopiedTest : public ::testing::TestWithParam<CopiedCase>, protected AppSandbox {};

TEST_P(IsCopiedTest, TheSameSizeAndADateLessThanTwoSecondsApart) {
    const fs::path file = xdg.home() / "file";
    test::AppBackupScene::write(file, std::string(GetParam().macSize, 'x'));
    const auto macDate = when + GetParam().macLater;
    // Nanoseconds keep the half seconds. With 1500 ms the file gets 1767000001 s and 500000000 ns,
    // with -1500 ms 1766999998 s and 500000000 ns. The plain division and remainder hold because
    // the dates lie after 1970.
    const auto sinceEpoch = std::chrono::duration_cast<std::chrono::nanoseconds>(macDate.time_since_epoch());
    const timespec times[2] = {
        {time_t(sinceEpoch.count() / 1000000000), long(sinceEpoch.count() % 1000000000)},
        {time_t(sinceEpoch.count() / 1000000000), long(sinceEpoch.count() % 1000000000)}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    mtpkit::MTPObject object;
    object.name = "file";
    object.size = 1000;
    if (GetParam().phoneHasDate)
        object.modified = when;
    EXPECT_EQ(AppBackupModel::isCopied(object, file), GetParam().copied);
}

// The limit itself is outside: 1.5 s apart still counts as copied, exactly 2 s does not, in either
// direction. Without a phone date the size alone decides, so even 90 s makes no difference, but a
// missing byte does.
INSTANTIATE_TEST_SUITE_P(Copies, IsCopiedTest,
                         ::testing::Values(CopiedCase{"same", 1000, 0ms, true, true},
                                           CopiedCase{"1.5 s later", 1000, 1500ms, true, true},
                                           CopiedCase{"1.5 s earlier", 1000, -1500ms, true, true},
                                           CopiedCase{"2 s later", 1000, 2000ms, true, false},
                                           CopiedCase{"2 s earlier", 1000, -2000ms, true, false},
                                           CopiedCase{"999 bytes", 999, 0ms, true, false},
                                           CopiedCase{"no phone date", 1000, 90s, false, true},
                                           CopiedCase{"no phone date, other size", 999, 0ms, false, false}),
                         [](const ::testing::TestParamInfo<CopiedCase> &info) {
                             // Test names may not hold spaces or dots: "1.5 s later" becomes
                             // "1_5_s_later". The names must stay distinct after this.
                             std::string name = info.param.what;
                             // The cast matters because `isalnum` is undefined for a negative
                             // `char`.
                             std::ranges::replace_if(
                                 name, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); },
                                 '_');
                             return name;
                         });

// A "/" kept in the name would split it into two folders, and a leading "." would make a hidden
// one, hence "a_b Apps" and "_. Apps".
TEST_F(AppBackupModelTest, ANewPhoneGetsEveryAppIntoAFolderNamedAfterItInDocuments) {
    struct Case {
        const char *model;
        const char *folder;
    };
    for (const Case &given :
         {Case{"Pixel 7", "Pixel 7 Apps"}, Case{"a/b", "a_b Apps"}, Case{".", "_. Apps"}}) {
        // Each phone gets an id of its own, so no saved settings apply and the model falls back to
        // its defaults.
        ConnectedDevice &device = plugIn(std::string("NEW") + given.model, given.model);
        const AppBackupModel model(device, device.storages().front());
        EXPECT_EQ(model.destination(), Folders::documents() / given.folder);
        EXPECT_FALSE(model.backUpOnConnect());
        EXPECT_EQ(model.phase(), Phase::looking());
    }
}

// A folder another phone backs up into is never this phone's default, also when that
// phone's saved choice cannot be read: the next free number is. The first phone keeps its
// folder.
TEST_F(AppBackupModelTest, ADefaultFolderAnotherPhoneBacksUpIntoIsNumbered) {
    const auto numbered = [](const char *suffix) {
        return Folders::documents() / ("Pixel 7 Apps" + std::string(suffix));
    };
    // Builds a new model on each call, because the default is worked out from the settings saved
    // at that moment.
    const auto defaultOf = [](ConnectedDevice &device) {
        return AppBackupModel(device, device.storages().front()).destination();
    };
    ConnectedDevice &second = plugIn("OLD2", "Pixel 7");
    // Saving is what claims "Pixel 7 Apps" for the first phone; until then the second phone would
    // get the same folder.
    AppBackupModel(phone, phone.storages().front()).save();
    EXPECT_EQ(defaultOf(phone), numbered("")) << "its own saved folder";
    EXPECT_EQ(defaultOf(second), numbered(" 2"));

    nlohmann::json stored = *Defaults::shared().value("appBackup");
    // An entry with a destination and nothing else does not read as full settings, yet its folder
    // still counts as taken. With "Pixel 7 Apps" held by the first phone and "Pixel 7 Apps 2/" by
    // this entry, the next free name is number 3. The trailing "/" must not make it look like
    // another folder.
    stored["BROKEN"] = {{"destination", Convert::fromPath(numbered(" 2/"))}};
    Defaults::shared().set("appBackup", stored);
    EXPECT_EQ(defaultOf(second), numbered(" 3"))
        << "a choice that cannot be read, its folder written with a /";
    EXPECT_EQ(defaultOf(phone), numbered(""));
}

// A backup stopped and started again at once: the stopped scan, ending later, leaves the
// phase and the scan count to the new one.
TEST_F(AppBackupModelTest, AStoppedScanLeavesTheModelToTheBackupStartedAfterIt) {
    tree(phone).whatsApp(mtpkit::sim::AppPhoneTree::whatsAppPlace, when);
    const std::uint32_t media =
        *simulated(phone).find(mtpkit::sim::PhoneStorage::internalID, (wa + "/Media").toStdString());
    std::shared_ptr<AppBackupModel> model = lookedUp();
    // Connected after the look-up, so only the phases of the backups are recorded.
    std::vector<Phase::Kind> phases;
    QObject::connect(model.get(), &AppBackupModel::phaseChanged, model.get(),
                     [&] { phases.push_back(model->phase().kind); });
    // Cancel and start follow each other in one main-thread call, so the first scan is still
    // unwinding when the second begins.
    whenListing(media, [this, model] {
        model->cancel();
        model->start(*this);
    });
    model->start(*this);
    ManualClock::settle();
    // The handler holds a share of the model. Dropping it here lets the model go with the test's
    // locals, among them `phases`, which the connected slot writes to.
    simulated(phone).onCommand({});
    using Kind = Phase::Kind;
    // The first scan gives scanning and, on cancel, ready; the second gives scanning and finished.
    // The late end of the first must add no entry, must not lower the count a second time and must
    // not queue its files: five items, not ten.
    EXPECT_EQ(phases, (std::vector<Kind>{Kind::scanning, Kind::ready, Kind::scanning, Kind::finished}));
    EXPECT_EQ(AppBackupModel::scanning, 0);
    EXPECT_EQ(transfers_.items().size(), 5u);
}

// While its phone is unplugged the model keeps the phone's name and says so when asked to
// back up; the same phone back (not another of its name) backs up again.
TEST_F(AppBackupModelTest, ABackupWhileThePhoneIsAwaySaysSoAndWorksOnceItIsBack) {
    tree(phone).whatsApp(mtpkit::sim::AppPhoneTree::whatsAppPlace, when);
    std::shared_ptr<AppBackupModel> model = lookedUp();
    unplug(phone);
    model->start(*this);
    EXPECT_EQ(model->phase(), Phase::failed("The phone is not connected."));
    EXPECT_EQ(model->phoneName(), "Pixel 7");
    // Same name, other id: the model must ignore this phone and stay without a device.
    model->reconnect(plugIn("OTHER", "Pixel 7"));
    EXPECT_EQ(model->device, nullptr) << "another phone of that name";

    // The id matches this time. Plugging in yields a new simulated phone with no files, so its
    // tree is built again.
    ConnectedDevice &back = plugIn("OLD1", "Pixel 7");
    tree(back).whatsApp(mtpkit::sim::AppPhoneTree::whatsAppPlace, when);
    model->reconnect(back);
    model->start(*this);
    ManualClock::settle();
    EXPECT_EQ(model->phase(), Phase::finished(5, 56, 0));
}

// Before a look-up the model cannot tell which chosen apps exist, so `save` keeps their ids as
// they are. After one, it writes only apps that were found and are enabled, and the id of an
// absent app is dropped.
TEST_F(AppBackupModelTest, SavedSettingsChooseTheAppsAndSaveKeepsWhatIsNotFound) {
    tree(phone).whatsApp(mtpkit::sim::AppPhoneTree::whatsAppPlace, when);
    tree(phone).signal(when);
    AppBackupSettings{"Internal shared storage", {"signal", "telegram"}, home() / "Saved", true, "Old"}.save(
        "OLD1");

    // Built directly, since `make` would overwrite the saved destination this test reads.
    std::shared_ptr<AppBackupModel> model = std::make_shared<AppBackupModel>(phone, phone.storages().front());
    EXPECT_EQ(model->destination(), home() / "Saved");
    EXPECT_TRUE(model->backUpOnConnect());
    model->save();
    EXPECT_EQ(AppBackupSettings::saved("OLD1")->apps, std::vector<QString>({"signal", "telegram"}))
        << "nothing found yet: the chosen ids stay";

    model->lookForApps();
    ManualClock::settle();
    ASSERT_EQ(model->found().size(), 2u);
    // WhatsApp is on the phone but not among the saved ids, so it is found switched off.
    EXPECT_FALSE(model->found()[0].enabled);
    EXPECT_TRUE(model->found()[1].enabled);
    EXPECT_EQ(model->phase(), Phase::ready());
    QStringList missing;
    for (const BackupApp &app : model->missing())
        missing.append(app.id);
    // Telegram is listed as missing although it was chosen: this follows what is on the phone, not
    // the choice.
    EXPECT_EQ(missing, QStringList({"whatsapp-business", "telegram", "recordings"}));

    model->save();
    EXPECT_EQ(AppBackupSettings::saved("OLD1")->apps, std::vector<QString>({"signal"}))
        << "telegram is not on the phone";
}

// A leading dot excludes a folder with its contents but not a file, so ".nomedia" is queued and
// nothing under ".Statuses" is.
TEST_F(AppBackupModelTest, BacksUpHiddenFilesButNoHiddenFolderAndSkipsWhatIsCopied) {
    tree(phone).whatsApp(mtpkit::sim::AppPhoneTree::whatsAppPlace, when);
    std::shared_ptr<AppBackupModel> model = lookedUp();
    model->start(*this);
    ManualClock::settle();

    EXPECT_EQ(queued(), QStringList({path(wa + "/Databases/msgstore.db.crypt14"),
                                     path(wa + "/Databases/msgstore-increment-1.db.crypt14"),
                                     path(wa + "/Databases/msgstore-increment-2.db.crypt14"),
                                     path(wa + "/Media/WhatsApp Voice Notes/PTT-20260101.opus"),
                                     path(wa + "/Media/.nomedia")}));
    // The numbers are files queued, bytes queued and files skipped as already copied.
    EXPECT_EQ(model->phase(), Phase::finished(5, 56, 0));
    EXPECT_EQ(AppBackupModel::scanning, 0);
    // The copies must be on disk with the phone's dates before the second backup, which compares
    // against them.
    finishTransfers();
    // Below the backup folder comes one folder per app and then the phone folder's own name, hence
    // "WhatsApp" twice.
    EXPECT_EQ(text(backup / "WhatsApp" / "WhatsApp" / "Databases" / "msgstore.db.crypt14"),
              "full chat backup");
    EXPECT_FALSE(fs::exists(backup / "WhatsApp" / "WhatsApp" / "Media" / ".Statuses"));

    std::shared_ptr<AppBackupModel> again = lookedUp();
    again->start(*this);
    ManualClock::settle();
    EXPECT_EQ(again->phase(), Phase::finished(0, 0, 5)) << "everything is up to date";
    // Still the first backup's five finished items; the second added none.
    EXPECT_EQ(transfers_.items().size(), 5u);
}

// Names that become one name here ("a<TAB>b.jpg" and "a_b.jpg") are two files: each is
// copied to a name of its own, and the next backup finds both there.
TEST_F(AppBackupModelTest, NamesThatBecomeOneHereAreEachBackedUpUnderANameOfTheirOwn) {
    const std::uint32_t folder = tree(phone).folder("Recordings");
    const fs::path local = backup / "Voice and Call Recordings" / "Recordings";
    for (const mtpkit::sim::TwinNames &twins : mtpkit::sim::TwinNames::all()) {
        SCOPED_TRACE(twins.what);
        // Copies of the previous pair would otherwise count as existing files and change the names
        // chosen for this one.
        fs::remove_all(backup);
        std::vector<std::uint32_t> files;
        for (const auto &[name, bytes] : twins.listed())
            files.push_back(
                simulated(phone).addFile(mtpkit::sim::PhoneStorage::internalID, folder, name, bytes, when));
        const std::uint64_t bytes = twins.twinBytes.size() + twins.plainBytes.size();

        std::shared_ptr<AppBackupModel> model = lookedUp();
        model->start(*this);
        ManualClock::settle();

        EXPECT_EQ(model->phase(), Phase::finished(2, bytes, 0));
        EXPECT_EQ(textOf(local / twins.twinHere), twins.twinBytes);
        EXPECT_EQ(textOf(local / twins.plainHere), twins.plainBytes);
        // A new model must match each phone file with its own copy from the disk alone. If the two
        // were mixed up, sizes or dates could differ and a copy would be queued again.
        model = lookedUp();
        model->start(*this);
        ManualClock::settle();
        EXPECT_EQ(model->phase(), Phase::finished(0, 0, 2));
        // The phone folder is shared by all rounds, so this pair's files and finished items go
        // before the next pair is added.
        for (const std::uint32_t file : files)
            simulated(phone).remove(file);
        transfers_.clearFinished(std::nullopt);
    }
}

// A copy planned where no file was is told never to replace one that appears there before
// it lands.
TEST_F(AppBackupModelTest, OnlyAChangedCopyMayBeReplaced) {
    tree(phone).file("Recordings/changed.m4a", "new bytes", when);
    tree(phone).file("Recordings/linked.m4a", "linked", when);
    tree(phone).file("Recordings/folder.m4a", "folder", when);
    const fs::path local = backup / "Voice and Call Recordings" / "Recordings";
    write(local / "changed.m4a", "old");
    write(home() / "someone's file", "someone's file");
    fs::create_symlink(home() / "someone's file", local / "linked.m4a");
    fs::create_directories(local / "folder.m4a");

    std::shared_ptr<AppBackupModel> model = lookedUp();
    model->start(*this);
    ManualClock::settle();

    EXPECT_EQ(queued(), QStringList({path("Recordings/changed.m4a"), path("Recordings/linked.m4a"),
                                     path("Recordings/folder.m4a")}));
    QStringList replacing;
    for (const TransferManager::Item &item : transfers_.items()) {
        if (item->mayReplace())
            replacing.append(item->name);
        EXPECT_EQ(item->exactDestination(), local / Convert::toPath(item->name));
    }
    EXPECT_EQ(replacing, QStringList({"changed.m4a"}));
    // "new bytes", "linked" and "folder" are 9 + 6 + 6 = 21 bytes. Blocked copies count too,
    // because the phase tells what was handed over, not what landed.
    EXPECT_EQ(model->phase(), Phase::finished(3, 21, 0));
}

// An earlier build kept a zero-width space in the names it saved: such a copy is still the
// backup's, kept up to date where it is; a file without one is copied under the safe name.
TEST_F(AppBackupModelTest, ACopySavedUnderAnEarlierNameIsKeptUpToDateWhereItIs) {
    for (const char *name : {"same\u200B.m4a", "changed\u200B.m4a", "new\u200B.m4a"})
        tree(phone).file(std::string("Recordings/") + name, "phone", when);
    const fs::path local = backup / "Voice and Call Recordings" / "Recordings";
    write(local / "same\u200B.m4a", "phone");
    // The size already matches; the date must as well, or the file would be queued as changed.
    datedAsOnPhone(local / "same\u200B.m4a");
    write(local / "changed\u200B.m4a", "old");

    std::shared_ptr<AppBackupModel> model = lookedUp();
    model->start(*this);
    ManualClock::settle();

    // "changed" differs in size, 3 bytes against 5, and is replaced under its old name. "new" has
    // no copy here, so the zero-width space turns into "_" and nothing may be replaced.
    EXPECT_EQ(targets(), (std::vector<std::pair<fs::path, bool>>{{local / "changed\u200B.m4a", true},
                                                                 {local / "new_.m4a", false}}));
    EXPECT_EQ(model->phase(), Phase::finished(2, 10, 1));
}

// An earlier build saved "a<U+200B>b.m4a" under that name beside the copy of "a_b.m4a": the
// file changed on the phone updates its own copy, never the other's.
TEST_F(AppBackupModelTest, ATwinsCopySavedByAnEarlierBuildIsUpdatedWhereItIsAndTheOtherLeftAlone) {
    tree(phone).file("Recordings/a\u200Bb.m4a", "changed", when);
    tree(phone).file("Recordings/a_b.m4a", "phone", when);
    const fs::path local = backup / "Voice and Call Recordings" / "Recordings";
    write(local / "a_b.m4a", "phone");
    datedAsOnPhone(local / "a_b.m4a");
    write(local / "a\u200Bb.m4a", "old");

    std::shared_ptr<AppBackupModel> model = lookedUp();
    model->start(*this);
    ManualClock::settle();

    EXPECT_EQ(targets(), (std::vector<std::pair<fs::path, bool>>{{local / "a\u200Bb.m4a", true}}));
    // Seven bytes of "changed" are queued; "a_b.m4a" matches in size and date and is the one
    // skipped.
    EXPECT_EQ(model->phase(), Phase::finished(1, 7, 1));
    EXPECT_EQ(textOf(local / "a_b.m4a"), "phone");
}

// Stop, and the phone's loss, end the backup as cancelled wherever they meet it: nothing
// is handed over, the progress line and the scan's registration go, and the count falls.
TEST_F(AppBackupModelTest, AStoppedBackupQueuesNothingWhereverTheStopMeetsIt) {
    tree(phone).whatsApp(mtpkit::sim::AppPhoneTree::whatsAppPlace, when);
    const std::uint32_t media =
        *simulated(phone).find(mtpkit::sim::PhoneStorage::internalID, (wa + "/Media").toStdString());
    struct Case {
        const char *what;
        std::function<std::uint32_t()> folder; // the folder whose listing the stop meets
        // Gets the scene and the model as arguments, because both the model and the way of
        // stopping change with each case.
        std::function<void(AppBackupModelTest &, AppBackupModel &)> stop;
        Phase after;
    };
    // Holds no file, so its listing adds nothing to the plan: a stop there must still discard what
    // was planned before it.
    const std::uint32_t empty = tree(phone).folder((wa + "/Z empty").toStdString());
    const std::vector<Case> cases{
        {"Stop during the walk", [&] { return media; },
         [](AppBackupModelTest &, AppBackupModel &model) { model.cancel(); }, Phase::ready()},
        {"Stop as the walk ends", [&] { return empty; },
         [](AppBackupModelTest &, AppBackupModel &model) { model.cancel(); }, Phase::ready()},
        {"a cancel-all", [&] { return media; },
         [](AppBackupModelTest &scene, AppBackupModel &) { scene.transfers_.cancelAll(std::nullopt); },
         Phase::ready()},
    };
    for (const Case &given : cases) {
        SCOPED_TRACE(given.what);
        std::shared_ptr<AppBackupModel> model = lookedUp();
        // Checks first that the scan is counted and its line is shown; without this the checks
        // after the stop would also pass for a scan that never began. `given` may be held by
        // reference because the action runs within this round.
        whenListing(given.folder(), [this, model, &given] {
            EXPECT_EQ(AppBackupModel::scanning, 1);
            EXPECT_EQ(transfers_.progress().looking, QString("Looking for new app files\u2026"));
            given.stop(*this, *model);
        });
        model->start(*this);
        ManualClock::settle();
        // The next round's look-up must not meet this round's handler, which also keeps the
        // stopped model alive.
        simulated(phone).onCommand({});
        EXPECT_TRUE(transfers_.items().empty());
        EXPECT_EQ(model->phase(), given.after);
        EXPECT_EQ(AppBackupModel::scanning, 0);
        EXPECT_EQ(transfers_.progress().looking, std::nullopt);
        EXPECT_EQ(model->found().size(), 1u) << "the apps found stay";
    }
}

// Losing the phone during a scan ends in ready, as a stop does. Failed with a message is for a
// backup asked for while the phone is already away.
TEST_F(AppBackupModelTest, APhoneUnpluggedDuringTheWalkEndsItAsCancelled) {
    tree(phone).whatsApp(mtpkit::sim::AppPhoneTree::whatsAppPlace, when);
    const std::uint32_t media =
        *simulated(phone).find(mtpkit::sim::PhoneStorage::internalID, (wa + "/Media").toStdString());
    std::shared_ptr<AppBackupModel> model = lookedUp();
    whenListing(media, [this] { unplug(phone); });
    model->start(*this);
    ManualClock::settle();
    EXPECT_TRUE(transfers_.items().empty());
    EXPECT_EQ(model->phase(), Phase::ready());
    EXPECT_EQ(AppBackupModel::scanning, 0);
}

// Both recordings folders belong to one app and are walked in turn. The first yields a file before
// the second turns out to be gone, and that file is still queued although the phase is failed.
TEST_F(AppBackupModelTest, AFolderRemovedAfterTheLookUpFailsTheBackupAfterHandingOverWhatWasPlanned) {
    tree(phone).recordings(when);
    const std::uint32_t music = tree(phone).folder("Music/Recordings");
    tree(phone).file("Music/Recordings/b.m4a", "b", when);
    std::shared_ptr<AppBackupModel> model = lookedUp();
    // Removed after the look-up, so the model still has the folder on its list and meets the loss
    // only during the walk.
    simulated(phone).remove(music);

    model->start(*this);
    ManualClock::settle();

    EXPECT_EQ(model->phase(),
              Phase::failed("\u201c" + path("Music/Recordings") + "\u201d is no longer on the phone"));
    EXPECT_EQ(queued(), QStringList({path("Recordings/Call with Ann.m4a")}));
    EXPECT_EQ(AppBackupModel::scanning, 0);
}

// Without a running application model a plan is still made: no progress line, no scan
// registration, no skipping of what is on its way.
TEST_F(AppBackupModelTest, PlanningOnConnectWorksWithoutTheApplicationAndFallsBackToTheFirstStorage) {
    tree(phone).recordings(when);
    tree(phone).signal(when);
    // No storage of the phone has this name, so the first one is used. Signal is on the phone but
    // not chosen, which leaves a single copy in the plan.
    const AppBackupSettings settings{"Removed SD card", {"recordings"}, backup, true, "Old"};
    settings.save("OLD1");
    AppModelLink::setModel(nullptr);
    std::optional<CopyPlan> plan;
    // Settings are taken by value, so the coroutine's frame owns them while it is suspended.
    [](ConnectedDevice &device, AppBackupSettings settings, std::optional<CopyPlan> &into) -> QCoro::Task<> {
        into = co_await AppBackupModel::planOnConnect(device, settings);
    }(phone, settings, plan);
    ManualClock::settle();
    // Put back before the assertions: a failed `ASSERT` leaves the test at once and would leave
    // the link empty for the teardown.
    AppModelLink::setModel(this);

    ASSERT_TRUE(plan);
    ASSERT_EQ(plan->copies.size(), 1u);
    EXPECT_EQ(plan->copies.front().phonePath, path("Recordings/Call with Ann.m4a"));
    EXPECT_EQ(plan->source, CopyPlan::Source::apps());
    EXPECT_EQ(plan->macFolder, backup);
    EXPECT_EQ(AppBackupModel::scanning, 0);
}

TEST_F(AppBackupModelTest, ACancelAllEndsAnOnConnectPlanWithNoAnswer) {
    tree(phone).whatsApp(mtpkit::sim::AppPhoneTree::whatsAppPlace, when);
    const std::uint32_t media =
        *simulated(phone).find(mtpkit::sim::PhoneStorage::internalID, (wa + "/Media").toStdString());
    whenListing(media, [this] { transfers_.cancelAll(std::nullopt); });
    // Two layers tell two outcomes apart: the outer one stays empty while the planning has not
    // ended, the inner one is empty when it ended without a plan.
    std::optional<std::optional<CopyPlan>> answer;
    [](ConnectedDevice &device, AppBackupSettings settings,
       std::optional<std::optional<CopyPlan>> &into) -> QCoro::Task<> {
        into = co_await AppBackupModel::planOnConnect(device, settings);
    }(phone, {"Internal shared storage", {"whatsapp"}, backup, true, "Old"}, answer);
    ManualClock::settle();

    ASSERT_TRUE(answer) << "the planning ended";
    EXPECT_EQ(*answer, std::nullopt);
    EXPECT_EQ(AppBackupModel::scanning, 0);
    EXPECT_EQ(transfers_.progress().looking, std::nullopt);
}

TEST_F(AppBackupModelTest, TwoModelsScanningCountTwoUntilBothEnd) {
    tree(phone).recordings(when);
    const std::uint32_t recordings =
        *simulated(phone).find(mtpkit::sim::PhoneStorage::internalID, "Recordings");
    std::shared_ptr<AppBackupModel> first = lookedUp();
    std::shared_ptr<AppBackupModel> second = lookedUp();
    int seen = 0;
    // Set after both look-ups, so only a scan can trigger it. The action is posted and runs once
    // both `start` calls have returned, when the count should be two.
    whenListing(recordings, [&seen] { seen = std::max(seen, AppBackupModel::scanning); });
    first->start(*this);
    second->start(*this);
    ManualClock::settle();
    EXPECT_EQ(seen, 2);
    EXPECT_EQ(AppBackupModel::scanning, 0);
    // Both scans find the same recording, but a file already on its way is not queued a second
    // time.
    EXPECT_EQ(transfers_.items().size(), 1u);
}

// A sheet closed with "Done" during a scan drops its hold on the model: the scan keeps it
// and still hands its plan over.
TEST_F(AppBackupModelTest, AModelLetGoDuringItsScanFinishesIt) {
    tree(phone).recordings(when);
    std::shared_ptr<AppBackupModel> model = lookedUp();
    // Becomes null when the model is destroyed and does not keep it alive, so it shows when the
    // scan lets go.
    const QPointer<AppBackupModel> watched = model.get();
    const std::uint32_t recordings =
        *simulated(phone).find(mtpkit::sim::PhoneStorage::internalID, "Recordings");
    whenListing(recordings, [&model] { model.reset(); });
    watched->start(*this);
    ManualClock::settle();
    // Proves the last outside hold was dropped during the scan; otherwise the test would show
    // nothing about the scan's own hold.
    EXPECT_EQ(model, nullptr);
    EXPECT_TRUE(watched.isNull()) << "gone once its scan ended";
    EXPECT_EQ(queued(), QStringList({path("Recordings/Call with Ann.m4a")}));
    EXPECT_EQ(AppBackupModel::scanning, 0);
}

} // namespace
