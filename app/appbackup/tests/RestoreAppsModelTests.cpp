/*
 * Drives a restore of app backups from folders on this computer to a simulated phone, from
 * choosing the backup to reading the files that arrive. A test saves settings or writes a backup
 * folder, builds a model, lets its background read end, calls start() and then checks the phase,
 * the transfer queue and the phone's files. Work moves on only when the test waits for it:
 * ManualClock::settle() lets reads and walks end, and finishTransfers() runs what was queued. The
 * tests share the scene's home folder, its transfer manager and one plugged-in phone, "NEW1". Two
 * tests also make the backup themselves with AppBackupModel, so both directions are checked
 * against one another.
 */
#include "AppBackupScene.h"

#include "app/appbackup/AppBackupModel.h"
#include "app/appbackup/AppBackupSettings.h"
#include "app/appbackup/RestoreAppsModel.h"
#include "app/autocopy/BackupStatus.h"
#include "app/phones/Prefs.h"
#include "app/platform/Folders.h"
#include "app/platform/MainActor.h"
#include "testsupport/app/QtPrinting.h"

#include "MTPKit/codec/MTPOp.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>

using namespace corvane;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Phase = RestoreAppsModel::Phase;
using Backup = RestoreAppsModel::Backup;

namespace {

// A fixed modification date, 2025-12-29 09:20 UTC, for files put on the simulated old phones.
const mtpkit::Date when = mtpkit::Date(std::chrono::seconds(1767000000));

// Restoring app backups of this computer onto a new phone, with the real transfer manager.
class RestoreAppsModelTest : public ::testing::Test, public test::AppBackupScene {
protected:
    // Runs in the destructor's body, so queued transfers end while the fixture's members and the
    // scene below them still exist.
    ~RestoreAppsModelTest() override { finishTransfers(); }

    // Leaves what an earlier backup would: settings saved under the phone's key and the folder
    // they point to. The folder has to be made, since a saved backup whose folder is missing is
    // not offered.
    void saveBackup(const QString &key, const QString &phoneName, const fs::path &folder) {
        fs::create_directories(folder);
        AppBackupSettings{"Internal shared storage", {"whatsapp"}, folder, false, phoneName}.save(key);
    }
    // A model whose chosen backup has been read.
    std::shared_ptr<RestoreAppsModel> make(ConnectedDevice *phone = nullptr) {
        // Without an argument the target is the fixture's own phone; the tests that plug in more
        // phones pass theirs.
        ConnectedDevice &target = phone ? *phone : newPhone;
        auto made = std::make_shared<RestoreAppsModel>(target, target.storages().front());
        // The read started for the backup chosen at construction ends here, so callers can look at
        // available() or call start() at once.
        ManualClock::settle();
        return made;
    }
    // Chooses a folder as the person does and waits for its read.
    static void add(RestoreAppsModel &model, const fs::path &folder) {
        model.add(folder);
        ManualClock::settle();
    }
    // The backups' names in the order the picker offers them, so one comparison checks both
    // wording and order.
    static QStringList names(const std::vector<Backup> &backups) {
        QStringList list;
        for (const Backup &backup : backups)
            list.append(backup.name);
        return list;
    }
    // One line for each app offered, such as "telegram 1 files 1 bytes", with " off" at the end
    // once the app is switched off. The order is the model's own.
    static QStringList counted(const RestoreAppsModel &model) {
        QStringList list;
        for (const RestoreAppsModel::Available &app : model.available())
            list.append(QString("%1 %2 files %3 bytes%4")
                            .arg(app.app.id)
                            .arg(app.files)
                            .arg(app.bytes)
                            .arg(app.enabled ? "" : " off"));
        return list;
    }
    // Phone paths of everything in the transfer manager, in queue order. Ended transfers stay
    // listed, as the count in the last test of this file relies on.
    QStringList queued() const {
        QStringList paths;
        for (const TransferManager::Item &item : transfers_.items())
            paths.append(item->phonePath());
        return paths;
    }
    // Queue entries start with the storage's name, so paths below it get that in front before they
    // are compared.
    QString path(const QString &below) const { return storageName(newPhone) + '/' + below; }

    // Plugged in while the members are initialised, after the scene's base is ready, so every test
    // starts with this phone connected.
    ConnectedDevice &newPhone = plugIn("NEW1", "Pixel 9");
    // Only a path: the folder exists once a test writes into it, and the model knows of it once it
    // is saved or added.
    fs::path backup = home() / "Old Apps";
    const fs::path whatsApp = backup / "WhatsApp" / "WhatsApp";
};

// With nothing saved there is no choice at all, not an empty one: backup() is nullopt. Later the
// first backup offered is chosen by itself.
TEST_F(RestoreAppsModelTest, OtherPhonesBackupsAreOfferedFirstAndMissingFoldersNotAtAll) {
    EXPECT_TRUE(make()->backups().empty());
    EXPECT_EQ(make()->backup(), std::nullopt);
    EXPECT_TRUE(make()->available().empty());

    // Three records, three outcomes: the plugged-in phone's own backup goes last and is marked,
    // one without a phone name is called by its folder, and one whose folder is removed again is
    // dropped.
    saveBackup("NEW1", "Pixel 9", home() / "New Apps");
    saveBackup("OLD1", "", home() / "Old Apps");
    saveBackup("GONE", "Gone phone", home() / "Gone Apps");
    fs::remove(home() / "Gone Apps");
    const std::shared_ptr<RestoreAppsModel> model = make();
    EXPECT_EQ(names(model->backups()), QStringList({"Old Apps", "Pixel 9 (this phone)"}));
    EXPECT_EQ(model->backup(), model->backups().front());

    // The folder is already listed as "Old Apps", the name an added folder would get, so the list
    // stays at two.
    model->add(home() / "Old Apps");
    EXPECT_EQ(model->backups().size(), 2u) << "listed under the same name";
    // This folder is listed too, but as "Pixel 9 (this phone)", so adding it makes a third entry
    // under the folder's name and chooses it. The trailing slash must not leave that name empty,
    // as the last component of such a path is.
    model->add(home() / "New Apps/");
    EXPECT_EQ(names(model->backups()), QStringList({"Old Apps", "Pixel 9 (this phone)", "New Apps"}));
    EXPECT_EQ(model->backup()->name, "New Apps");
}

// Sizes are kept tiny so the sums can be checked by hand: WhatsApp has 5 + 0 bytes in two files,
// Telegram one hidden file of 1 byte. Signal holds nothing but empty folders and is not offered.
TEST_F(RestoreAppsModelTest, ABackupOffersTheAppsItHoldsFilesOf) {
    write(whatsApp / "Databases" / "msgstore.db.crypt14", "12345");
    write(whatsApp / "Media" / ".nomedia", "");
    fs::create_directories(backup / "Signal" / "Signal" / "empty" / "emptier");
    write(backup / "Telegram" / "Telegram" / ".hidden", "h");
    write(backup / "Voice and Call Recordings" / "Sound Recorder" / "a.m4a", "abc");
    write(backup / "Voice and Call Recordings" / "Music Recordings" / "b.m4a", "ab");
    // A link to Telegram's folder inside the recordings. Following it would count .hidden as well
    // and give 3 files and 6 bytes instead of the 2 files and 3 + 2 = 5 bytes expected below.
    fs::create_symlink(backup / "Telegram", backup / "Voice and Call Recordings" / "Recordings");
    const std::shared_ptr<RestoreAppsModel> model = make();
    // Calls the model directly, not the fixture's add(), which would wait for the read and hide
    // the state checked next.
    model->add(backup);
    EXPECT_TRUE(model->reading()) << "read away from the main thread";
    EXPECT_TRUE(model->available().empty());
    ManualClock::settle();
    EXPECT_FALSE(model->reading());
    EXPECT_EQ(counted(*model), QStringList({"whatsapp 2 files 5 bytes", "telegram 1 files 1 bytes",
                                            "recordings 2 files 5 bytes"}));

    model->setEnabled("telegram", false);
    // Signal is not in the list, so this has to pass without adding or changing an entry.
    model->setEnabled("signal", false);
    model->setBackup(model->backup());
    EXPECT_FALSE(model->reading());
    EXPECT_EQ(counted(*model)[1], "telegram 1 files 1 bytes off") << "the same backup keeps the toggles";
    // Choosing nothing empties the list at once, with no read to wait for. It also forgets the
    // toggles, so the same folder chosen again below counts as another backup.
    model->setBackup(std::nullopt);
    EXPECT_FALSE(model->reading());
    EXPECT_TRUE(model->available().empty());
    model->setBackup(model->backups().front());
    ManualClock::settle();
    EXPECT_EQ(counted(*model)[1], "telegram 1 files 1 bytes") << "another backup switches every app on";

    // Only the backup chosen last fills the list, whichever read ends last.
    fs::create_directories(home() / "Empty");
    // No settle() between these calls: the read of the full backup is still wanted when the empty
    // folder replaces it. A late result of the first read would show up as apps in a list that
    // must stay empty.
    model->setBackup(std::nullopt);
    model->setBackup(model->backups().front());
    model->add(home() / "Empty");
    ManualClock::settle();
    EXPECT_FALSE(model->reading());
    EXPECT_TRUE(model->available().empty());
}

// The new phone already holds some of the files: those of the same size count as on the
// phone, other namesakes are left alone, and nothing of ours (a partial download, the
// older chat increment) goes to the phone.
TEST_F(RestoreAppsModelTest, RestoresOnlyWhatThePhoneLacksAndReplacesNothing) {
    write(whatsApp / "Databases" / "msgstore.db.crypt14", "full");
    write(whatsApp / "Databases" / "msgstore-increment-1.db.crypt14", "older");
    // Both files were just written, so their times say nothing reliable. Setting the increment an
    // hour before the full backup makes it the older one, which the restore leaves out.
    fs::last_write_time(whatsApp / "Databases" / "msgstore-increment-1.db.crypt14",
                        fs::last_write_time(whatsApp / "Databases" / "msgstore.db.crypt14") - 1h);
    write(whatsApp / "Databases" / ".x.db.0123456789abcdef0123456789abcdef.corvane-part", "partial");
    write(whatsApp / "Media" / "same.jpg", "12345");
    write(whatsApp / "Media" / "other.jpg", "12345");
    write(whatsApp / "Media" / "new.jpg", "new");
    const std::string media = "Android/media/com.whatsapp/WhatsApp/Media";
    // Same length as the backup's "12345" but other text: size alone decides that a file is
    // already on the phone. The next file has 3 bytes against 5, so it is a namesake that must be
    // neither replaced nor counted as restored.
    tree(newPhone).file(media + "/same.jpg", "abcde");
    tree(newPhone).file(media + "/other.jpg", "abc");

    const std::shared_ptr<RestoreAppsModel> model = make();
    add(*model, backup);
    model->start(*this);
    ManualClock::settle();

    const QString wa = "Android/media/com.whatsapp/WhatsApp";
    EXPECT_EQ(queued(),
              QStringList({path(wa + "/Databases/msgstore.db.crypt14"), path(wa + "/Media/new.jpg")}));
    // Two files are handed over, "full" and "new", 4 + 3 = 7 bytes. The two ones are same.jpg,
    // counted as on the phone, and other.jpg, left alone. The phase is finished before
    // finishTransfers() is called, so it tells what was queued, not what has arrived.
    EXPECT_EQ(model->phase(), Phase::finished(2, 7, 1, 1)) << "other.jpg is left as it was";
    EXPECT_EQ(browsersRefreshed, 1) << "the phone's browsers show the folders made";
    finishTransfers();
    EXPECT_EQ(phoneText(newPhone, (wa + "/Media/new.jpg").toStdString()), "new");
    EXPECT_EQ(phoneText(newPhone, (wa + "/Media/other.jpg").toStdString()), "abc");
    // Still the phone's own text, which shows the file was not sent again with the backup's
    // "12345".
    EXPECT_EQ(phoneText(newPhone, (wa + "/Media/same.jpg").toStdString()), "abcde");
}

// Saved backup folders that cannot be examined count as absent: Restore Apps opens with
// the others.
TEST_F(RestoreAppsModelTest, SavedFoldersThatCannotBeExaminedAreLeftOut) {
    saveBackup("OLD1", "Old phone", backup);
    // The link's target is its own name, so resolving it never ends and the system reports an
    // error instead of a missing file.
    fs::create_symlink("loop", home() / "loop");
    write(home() / "file", "x");
    fs::create_directories(home() / "shut" / "inside");
    // Shut only after the inner folder is made. What lies inside can then not even be looked up by
    // an ordinary user.
    fs::permissions(home() / "shut", fs::perms::none);
    struct Case {
        const char *what;
        fs::path folder;
        bool enteredByRoot; // root enters a folder whatever its permissions say
    };
    for (const Case &given : {Case{"a link loop", home() / "loop", true},
                              Case{"a folder below a link loop", home() / "loop" / "Apps", true},
                              Case{"a name too long", home() / std::string(300, 'a'), true},
                              Case{"a path through a file", home() / "file" / "Apps", true},
                              Case{"a folder that cannot be entered", home() / "shut" / "inside", false}}) {
        // For root the folder below "shut" can be examined and would rightly be offered, so that
        // case says nothing there.
        if (!given.enteredByRoot && ::geteuid() == 0)
            continue;
        SCOPED_TRACE(given.what);
        // Saved directly, because saveBackup() would first try to create the folder, which these
        // paths do not allow. The same key is used each time, so a case replaces the one before
        // it.
        AppBackupSettings{"Internal shared storage", {"whatsapp"}, given.folder, false, "Unseen"}.save(
            "GONE");
        std::shared_ptr<RestoreAppsModel> model;
        // The saved folders are looked at while the model is built, so an error that escapes would
        // come out of make(). The variable is declared outside to outlive the macro's statement.
        EXPECT_NO_THROW(model = make());
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(names(model->backups()), QStringList({"Old phone"}));
    }
    // Gives the rights back so that the folder can be entered, and so removed, again.
    fs::permissions(home() / "shut", fs::perms::owner_all);
}

// The picker tells the phones apart by what is known of them: this phone's own backup is
// marked as its own, a phone's nickname stands for the name it had, and others of one name
// go by when each was last backed up, else by their folders.
TEST_F(RestoreAppsModelTest, EachBackupIsNamedSoItsPhoneIsKnown) {
    // The status is shared by the whole process, so it is cleared before this test and again at
    // its end to keep backup times from leaking into others.
    BackupStatus::resetShared();
    const mtpkit::Date now = Clock::shared().now();
    const struct {
        const char *key;
        const char *phoneName;
        std::optional<mtpkit::Date> backedUp;
    } saved[] = {
        {"NEW1", "Pixel 7", now},          {"OLD1", "Pixel 7", now - 72h},
        {"OLD2", "Pixel 7", now - 24h},    {"OLD3", "Galaxy S21", std::nullopt},
        {"OLD4", "Pixel 6", std::nullopt}, {"OLD5", "Pixel 6", std::nullopt},
    };
    for (const auto &phone : saved) {
        saveBackup(phone.key, phone.phoneName, home() / (std::string(phone.key) + " Apps"));
        // Phones without a time get no record at all, which is what makes the two named Pixel 6
        // fall back to their folders.
        if (phone.backedUp)
            BackupStatus::shared().record(BackupStatus::Kind::apps, phone.key, *phone.backedUp);
    }
    Prefs::setNickname("Mum's phone", "OLD3");

    // Three saved phones are called Pixel 7. The one with this phone's key is marked and goes
    // last; the other two differ by age, 72 hours giving "3 days ago" and 24 hours "yesterday".
    // The name comes from the saved settings: the phone plugged in as NEW1 is a Pixel 9.
    EXPECT_EQ(names(make()->backups()),
              QStringList({"Pixel 7, backed up 3 days ago", "Pixel 7, backed up yesterday", "Mum's phone",
                           "Pixel 6 (OLD4 Apps)", "Pixel 6 (OLD5 Apps)", "Pixel 7 (this phone)"}));
    BackupStatus::resetShared();
}

// Two old phones of one model: each backs up into a folder of its own, the first keeping the
// name it always had, and each restores onto a new phone exactly what it held.
TEST_F(RestoreAppsModelTest, TwoPhonesOfOneNameEachRestoreTheirOwnBackup) {
    const std::string chats = "Android/media/com.whatsapp/WhatsApp/Databases/msgstore.db.crypt14";
    // Texts of different length, so a mix-up of the two backups shows in the byte counts as well
    // as in the content.
    const std::vector<std::string> held{"the first phone's chats", "the second phone's chats, longer"};
    std::vector<ConnectedDevice *> olds{&plugIn("OLD1", "Pixel 7"), &plugIn("OLD2", "Pixel 7")};
    for (std::size_t index = 0; index < olds.size(); ++index) {
        tree(*olds[index]).file(chats, held[index], when);
        // No destination is set here: the model has to pick a folder by itself, and the second
        // phone must not get the one the first already uses.
        const auto backUp = std::make_shared<AppBackupModel>(*olds[index], olds[index]->storages().front());
        backUp->lookForApps();
        ManualClock::settle();
        backUp->start(*this);
        ManualClock::settle();
        finishTransfers();
        EXPECT_EQ(backUp->phase(), AppBackupModel::Phase::finished(1, held[index].size(), 0));
    }
    EXPECT_EQ(AppBackupSettings::saved("OLD1")->destination, Folders::documents() / "Pixel 7 Apps");
    EXPECT_EQ(AppBackupSettings::saved("OLD2")->destination, Folders::documents() / "Pixel 7 Apps 2");

    const std::vector<Backup> backups = make()->backups();
    EXPECT_EQ(names(backups), QStringList({"Pixel 7, backed up today (Pixel 7 Apps)",
                                           "Pixel 7, backed up today (Pixel 7 Apps 2)"}))
        << "backed up the same day, they are told apart by folder";
    for (std::size_t index = 0; index < backups.size(); ++index) {
        // Index 0 gives "NEW2" and index 1 "NEW3", so neither meets the fixture's "NEW1".
        ConnectedDevice &target = plugIn("NEW" + std::to_string(index + 2), "Pixel 9");
        const std::shared_ptr<RestoreAppsModel> model = make(&target);
        // A new model starts with the first backup offered, so the second phone's backup has to be
        // chosen explicitly. The entry comes from another model's list, which works because it
        // describes the backup itself.
        model->setBackup(backups[index]);
        ManualClock::settle();
        model->start(*this);
        ManualClock::settle();
        finishTransfers();
        EXPECT_EQ(phoneText(target, chats), held[index]);
    }
}

// While its phone is unplugged the model keeps the phone's name and says so when asked to
// restore; the same phone back (not another of its name) restores again.
TEST_F(RestoreAppsModelTest, ARestoreWhileThePhoneIsAwaySaysSoAndWorksOnceItIsBack) {
    write(whatsApp / "Databases" / "msgstore.db.crypt14", "full");
    saveBackup("OLD1", "Old phone", backup);
    const std::shared_ptr<RestoreAppsModel> model = make();
    unplug(newPhone);
    // No settle() is needed: without a phone the restore fails within the call.
    model->start(*this);
    EXPECT_EQ(model->phase(), Phase::failed("The phone is not connected."));
    EXPECT_EQ(model->phoneName(), "Pixel 9");
    // The key tells phones apart, not the name: "OTHER" is a Pixel 9 too, yet the model stays
    // without a device.
    model->reconnect(plugIn("OTHER", "Pixel 9"));
    EXPECT_EQ(model->device, nullptr) << "another phone of that name";

    ConnectedDevice &back = plugIn("NEW1", "Pixel 9");
    // The backup chosen before the phone left is still chosen and read, so start() can follow
    // directly.
    model->reconnect(back);
    model->start(*this);
    ManualClock::settle();
    finishTransfers();
    EXPECT_EQ(model->phase(), Phase::finished(1, 4, 0));
    EXPECT_EQ(phoneText(back, "Android/media/com.whatsapp/WhatsApp/Databases/msgstore.db.crypt14"), "full");
}

// A restore stopped and started again at once: the stopped one, ending later, leaves the
// phase to the new one.
TEST_F(RestoreAppsModelTest, AStoppedRestoreLeavesTheModelToTheOneStartedAfterIt) {
    write(whatsApp / "Databases" / "msgstore.db.crypt14", "full");
    write(backup / "Voice and Call Recordings" / "Sound Recorder" / "a.m4a", "abc");
    const std::shared_ptr<RestoreAppsModel> model = make();
    add(*model, backup);
    // Connected only after the backup is read, so the list holds nothing but the phases of the two
    // restores.
    std::vector<Phase::Kind> phases;
    QObject::connect(model.get(), &RestoreAppsModel::phaseChanged, model.get(),
                     [&] { phases.push_back(model->phase().kind); });
    mtpkit::sim::SimulatedPhone &phone = simulated(newPhone);
    // Shared by the handler's copies and atomic, since commands need not arrive on the main
    // thread; the model itself is touched only in what is posted there.
    auto fired = std::make_shared<std::atomic<bool>>(false);
    // The phone keeps the handler, and a strong pointer in it would keep the model alive with it.
    const std::weak_ptr<RestoreAppsModel> weak = model;
    // The first listing command shows that the walk has reached the phone. exchange(true) returns
    // the old value, so only that command posts the stop and restart; the second restore's own
    // listings do not set off another.
    phone.onCommand([this, weak, fired](const mtpkit::sim::ReceivedCommand &command) {
        if ((command.operation == mtpkit::MTPOp::getObjectPropList ||
             command.operation == mtpkit::MTPOp::getObjectHandles) &&
            !fired->exchange(true))
            MainActor::post([this, weak] {
                if (const std::shared_ptr<RestoreAppsModel> again = weak.lock()) {
                    // Both calls run in one posted block, so the stopped walk cannot report to the
                    // main thread between them.
                    again->cancel();
                    again->start(*this);
                }
            });
    });
    model->start(*this);
    ManualClock::settle();
    phone.onCommand({});
    using Kind = Phase::Kind;
    // The first scan, the stop, the second scan and its end. If the stopped restore still set the
    // phase, there would be a further entry or another order.
    EXPECT_EQ(phases, (std::vector<Kind>{Kind::scanning, Kind::choosing, Kind::scanning, Kind::finished}));
    EXPECT_EQ(model->phase(), Phase::finished(2, 7, 0));
}

TEST_F(RestoreAppsModelTest, WithEveryAppOffAnEmptyPlanIsHandedOver) {
    write(whatsApp / "a", "a");
    const std::shared_ptr<RestoreAppsModel> model = make();
    model->start(*this);
    // Starting without a backup does nothing; the phase does not become failed.
    EXPECT_EQ(model->phase(), Phase::choosing()) << "no backup chosen";
    add(*model, backup);
    model->setEnabled("whatsapp", false);
    // An unknown id is ignored: it neither adds an app nor gives the restore something to do.
    model->setEnabled("no-such-app", true);
    model->start(*this);
    ManualClock::settle();
    // Unlike a start with no backup, this runs to its end and reports zeros.
    EXPECT_EQ(model->phase(), Phase::finished(0, 0, 0));
    EXPECT_TRUE(transfers_.items().empty());
}

// A stop that meets the walk, and one that comes as its last phone call is answered (past
// every check of the walk), both end the restore with nothing handed over.
TEST_F(RestoreAppsModelTest, StopHandsNothingOverEvenAsTheWalkEnds) {
    write(whatsApp / "Databases" / "msgstore.db.crypt14", "full");
    write(backup / "Voice and Call Recordings" / "Sound Recorder" / "a.m4a", "abc");
    // An empty folder sorted after the recording. Making it on the phone is the last call of the
    // walk, which the second round needs as its moment to stop.
    fs::create_directories(backup / "Voice and Call Recordings" / "Sound Recorder" / "zz");
    mtpkit::sim::SimulatedPhone &phone = simulated(newPhone);
    for (const bool atTheEnd : {false, true}) {
        SCOPED_TRACE(atTheEnd ? "racing the end of the walk" : "during the walk");
        const std::shared_ptr<RestoreAppsModel> model = make();
        add(*model, backup);
        const std::weak_ptr<RestoreAppsModel> weak = model;
        auto fired = std::make_shared<std::atomic<int>>(0);
        phone.onCommand([&phone, weak, fired, atTheEnd](const mtpkit::sim::ReceivedCommand &command) {
            const bool listing = command.operation == mtpkit::MTPOp::getObjectPropList ||
                                 command.operation == mtpkit::MTPOp::getObjectHandles;
            // The last call: making the empty folder in the recorder's folder, after which
            // nothing is listed.
            const std::optional<std::uint32_t> recorder =
                phone.find(mtpkit::sim::PhoneStorage::internalID, "MIUI/sound_recorder");
            // During the walk the second listing command is the moment; the counter goes up on
            // listings only. At the end it is the creation of an object whose parent, the second
            // parameter, is the recorder's folder. That folder is looked up anew for each command,
            // since it exists only once the restore has made it.
            const bool due = atTheEnd
                                 ? command.operation == mtpkit::MTPOp::sendObjectInfo && recorder &&
                                       command.parameters.size() > 1 && command.parameters[1] == *recorder
                                 : listing && ++*fired == 2;
            // In the late round the counter is raised here instead, so just the first match posts
            // a stop. In the early round the left side already holds and the counter is left
            // alone.
            if (due && (!atTheEnd || ++*fired == 1))
                MainActor::post([weak] {
                    if (const std::shared_ptr<RestoreAppsModel> stopped = weak.lock())
                        stopped->cancel();
                });
        });
        model->start(*this);
        ManualClock::settle();
        phone.onCommand({});
        EXPECT_EQ(model->phase(), Phase::choosing());
        EXPECT_TRUE(transfers_.items().empty());
        // Shows that the handler met the commands it waits for; otherwise a walk without them
        // could pass unnoticed.
        EXPECT_GE(*fired, 1);
    }
}

// Backing up an old phone twice and restoring onto a new one, through the real transfers.
TEST_F(RestoreAppsModelTest, BackUpTwiceThenRestoreOntoANewPhone) {
    ConnectedDevice &oldPhone = plugIn("OLD1", "Pixel 7");
    tree(oldPhone).whatsApp(mtpkit::sim::AppPhoneTree::olderWhatsAppPlace, when);
    tree(oldPhone).recordings(when);
    for (int round = 0; round < 2; ++round) {
        const auto backUp = std::make_shared<AppBackupModel>(oldPhone, oldPhone.storages().front());
        // Both rounds write into one folder, so the second finds the six files of the first and
        // has nothing to copy: finished(0, 0, 6).
        backUp->setDestination(backup);
        backUp->lookForApps();
        ManualClock::settle();
        backUp->start(*this);
        ManualClock::settle();
        finishTransfers();
        EXPECT_EQ(backUp->phase(), round == 0 ? AppBackupModel::Phase::finished(6, 65, 0)
                                              : AppBackupModel::Phase::finished(0, 0, 6));
    }
    // The backup's transfers stay in the manager's list, so the restore's share is measured from
    // this count.
    const std::size_t backedUp = transfers_.items().size();

    const std::shared_ptr<RestoreAppsModel> model = make();
    ASSERT_EQ(model->backups().size(), 1u);
    EXPECT_EQ(model->backups().front().name, "Pixel 7");
    model->start(*this);
    ManualClock::settle();
    finishTransfers();

    const std::string wa = "Android/media/com.whatsapp/WhatsApp";
    // Of the six files and 65 bytes backed up, one increment of 15 bytes stays behind, leaving 5
    // files and 50 bytes.
    EXPECT_EQ(model->phase(), Phase::finished(5, 50, 0)) << "not the older increment";
    EXPECT_EQ(transfers_.items().size(), backedUp + 5);
    EXPECT_EQ(phoneText(newPhone, wa + "/Databases/msgstore.db.crypt14"), "full chat backup");
    // phoneText() gives "(none)" for a file that is not there, while the empty .nomedia below
    // gives "": that one did arrive.
    EXPECT_EQ(phoneText(newPhone, wa + "/Databases/msgstore-increment-1.db.crypt14"), "(none)");
    EXPECT_EQ(phoneText(newPhone, wa + "/Media/.nomedia"), "");
    EXPECT_EQ(phoneText(newPhone, "Recordings/Call with Ann.m4a"), "recording");
}

} // namespace
