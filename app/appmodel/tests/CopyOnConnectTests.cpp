// What copies when a phone connects, and the reminder of a stale backup that follows: the
// app model with the real transfer manager (its copies held at a gate) and simulated
// phones, the photo backup, the app backup and the folder pairs planned as the user set
// them.
#include "AppModelFixture.h"

#include "app/appbackup/AppBackupSettings.h"
#include "app/autocopy/BackupStatus.h"
#include "app/autocopy/PhotoBackupSettings.h"
#include "app/phones/ShownName.h"
#include "app/platform/Convert.h"
#include "app/platform/Format.h"
#include "app/transfers/TransferItem.h"
#include "testsupport/app/TimeZone.h"

#include "MTPKit/codec/MTPRootHandle.h"

#include <filesystem>
#include <fstream>

namespace corvane::test {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using mtpkit::sim::PhoneStorage;
using BackupKind = BackupStatus::Kind;

const QString storageName = "Internal shared storage";
constexpr std::chrono::seconds twoWeeks{1'209'600};

class CopyOnConnect : public AppModelTest {
protected:
    CopyOnConnect() { BackupStatus::resetShared(); }
    ~CopyOnConnect() override { BackupStatus::resetShared(); }

    void SetUp() override {
        start();
        // A window shows: the phones stay open however long the test's clock runs.
        model->setHasVisibleWindow(true);
    }
    void TearDown() override {
        // Questions and reports still open, or waiting their turn, would outlive the model.
        attempt->finishAll(&ManualClock::settle);
        for (int round = 0; round < 10; ++round) {
            for (const QString &title : notices->openTitles())
                notices->answer(title, 1);
            clock->advance(300ms);
        }
        AppModelTest::TearDown();
    }

    // A phone whose DCIM/Camera holds these photos, 1000 bytes each.
    Phone phoneWithPhotos(const std::vector<std::string> &names, std::string serial = "SERIAL1") {
        // Named after its serial, so that each phone's notices have titles of their own.
        Phone phone = makePhone(serial, serial);
        const std::uint32_t dcim = phone->addFolder(PhoneStorage::internalID, mtpkit::MTPRootHandle, "DCIM");
        const std::uint32_t camera = phone->addFolder(PhoneStorage::internalID, dcim, "Camera");
        for (const std::string &name : names)
            phone->addFile(PhoneStorage::internalID, camera, name, std::string(1000, 'p'));
        return phone;
    }

    void savePhotoBackup(const QString &key, bool onConnect, const QString &storage = storageName) const {
        PhotoBackupSettings{storage, {"DCIM"}, Convert::fromPath(photos), onConnect}.save(key);
    }
    void saveAppBackup(const QString &key, bool onConnect) const {
        AppBackupSettings{storageName, {}, apps, onConnect, "Pixel 7"}.save(key);
    }
    // A file of this computer already in the backup folder, as a copy of a phone photo.
    void putInBackup(const std::string &name, std::size_t size) const {
        fs::create_directories(photos / "DCIM" / "Camera");
        std::ofstream(photos / "DCIM" / "Camera" / name) << std::string(size, 'm');
    }

    // The notices asked with this title.
    std::vector<RecordingNoticePresenter::Record> asked(const QString &title) const {
        std::vector<RecordingNoticePresenter::Record> found;
        for (const RecordingNoticePresenter::Record &record : notices->notices())
            if (record.title == title)
                found.push_back(record);
        return found;
    }
    static QString question(const ConnectedDevice &device) { return shownName(device) + " is connected"; }
    static QString reminder(const ConnectedDevice &device) {
        return shownName(device) + " isn't backed up recently";
    }

    std::vector<QString> queuedPaths() const {
        std::vector<QString> paths;
        for (const std::shared_ptr<TransferItem> &item : model->transfers().items()) {
            EXPECT_TRUE(item->inCopyRun());
            paths.push_back(item->phonePath());
        }
        return paths;
    }

    // The phone connects again, as when it is plugged in anew.
    void connectAgain(ConnectedDevice &device) {
        model->copyReports().forgetConnection(device.id());
        model->copyReports().phoneConnected(device);
        ManualClock::settle();
    }

    TimeZone zone{"CET-1CEST,M3.5.0,M10.5.0/3"};
    const fs::path photos = xdg.home() / "Photos";
    const fs::path apps = xdg.home() / "Apps";
};

TEST_F(CopyOnConnect, AsksOnceWithEveryPlanAndCopiesWhenTheUserAgrees) {
    savePhotoBackup("SERIAL1", true);
    ConnectedDevice &device = plugIn(phoneWithPhotos({"a.jpg", "b.mp4"}));

    const std::vector<RecordingNoticePresenter::Record> shown = asked(question(device));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].message,
              Format::bytes(2000) + " of new and changed files to copy. Nothing is deleted on either side.");
    EXPECT_EQ(shown[0].buttons, (QStringList{"Copy 2 Files", "Not Now"}));
    EXPECT_EQ(shown[0].style, Notice::Style::info);
    EXPECT_EQ(shown[0].rows,
              (std::vector<Notice::Row>{{"photo.on.rectangle.angled", "Back Up Photos", "1 photo, 1 video",
                                         false, false, Format::bytes(2000)}}));
    EXPECT_TRUE(model->transfers().items().empty()) << "nothing starts before the answer";

    // The same connection reported again, while the question is open, and after.
    model->copyReports().phoneConnected(device);
    ManualClock::settle();
    notices->answer(question(device), 0);
    ManualClock::settle();
    model->copyReports().phoneConnected(device);
    ManualClock::settle();

    EXPECT_EQ(asked(question(device)).size(), 1u);
    EXPECT_EQ(queuedPaths(),
              (std::vector<QString>{storageName + "/DCIM/Camera/a.jpg", storageName + "/DCIM/Camera/b.mp4"}));
}

// Asked notices wait their turn: whenever each shows, it is about its own phone, and so is
// the report of the copies the second phone's offer starts.
TEST_F(CopyOnConnect, EachPhonesOfferAndReportAreAboutThatPhone) {
    savePhotoBackup("SERIAL1", true);
    savePhotoBackup("SERIAL2", true);
    ConnectedDevice &first = plugIn(phoneWithPhotos({"a.jpg"}));
    ConnectedDevice &second = plugIn(phoneWithPhotos({"b.jpg"}, "SERIAL2"));
    ASSERT_EQ(notices->openTitles(), QStringList{question(first)});
    notices->answer(question(first), 1);
    clock->advance(300ms);
    ASSERT_EQ(notices->openTitles(), QStringList{question(second)});
    notices->answer(question(second), 0);
    ManualClock::settle();
    attempt->finishAll(&ManualClock::settle);
    clock->advance(300ms);

    std::vector<std::pair<QString, std::optional<QString>>> about;
    for (const RecordingNoticePresenter::Record &record : notices->notices())
        about.emplace_back(record.title, record.phone);
    EXPECT_EQ(about, (std::vector<std::pair<QString, std::optional<QString>>>{
                         {question(first), "SERIAL1"},
                         {question(second), "SERIAL2"},
                         {"Photo backup finished", "SERIAL2"},
                     }));
}

TEST_F(CopyOnConnect, CopiesWithoutAskingWhenTheUserSaidSo) {
    defaults->set("copyWithoutAsking", true);
    savePhotoBackup("SERIAL1", true);
    ConnectedDevice &device = plugIn(phoneWithPhotos({"a.jpg"}));

    EXPECT_TRUE(asked(question(device)).empty());
    EXPECT_EQ(queuedPaths(), (std::vector<QString>{storageName + "/DCIM/Camera/a.jpg"}));
}

TEST_F(CopyOnConnect, NothingStartsWithoutAYes) {
    struct Case {
        const char *name;
        int answer;
        bool unplugFirst;
    };
    for (const Case &each :
         {Case{"Not Now", 1, false}, Case{"closed", -1, false}, Case{"unplugged while asked", 0, true}}) {
        SCOPED_TRACE(each.name);
        const std::string serial = std::string("S") + each.name;
        savePhotoBackup(QString::fromStdString(serial), true);
        const Phone phone = phoneWithPhotos({"a.jpg"}, serial);
        ConnectedDevice &device = plugIn(phone);
        const QString title = question(device);
        ASSERT_EQ(asked(title).size(), 1u);
        if (each.unplugFirst) {
            unplug(phone);
            ManualClock::settle();
            EXPECT_FALSE(notices->openTitles().contains(title)) << "the offer went with its connection";
        } else {
            notices->answer(title, each.answer);
        }
        ManualClock::settle();
        EXPECT_TRUE(model->transfers().items().empty());
        EXPECT_FALSE(BackupStatus::shared().last(BackupKind::photos, QString::fromStdString(serial)));
        if (!each.unplugFirst)
            unplug(phone);
    }
}

TEST_F(CopyOnConnect, TheOfferGoesWithItsConnectionAndComesOncePerConnection) {
    savePhotoBackup("SERIAL1", true);
    const Phone phone = phoneWithPhotos({"a.jpg"});
    ConnectedDevice &device = plugIn(phone);
    const QString title = question(device);
    ASSERT_EQ(notices->openTitles(), QStringList{title});

    // Ejected and reconnected, the phone keeps its connection: it is not asked again.
    notices->answer(title, 1);
    ManualClock::settle();
    model->eject(device);
    ManualClock::settle();
    model->reconnect(model->ejected().front());
    ManualClock::settle();
    EXPECT_EQ(asked(title).size(), 1u);

    // Unplugged while asked, the old connection's offer closes; the new one asks anew.
    unplug(phone);
    plugIn(phone);
    ASSERT_EQ(asked(title).size(), 2u);
    unplug(phone);
    ManualClock::settle();
    EXPECT_TRUE(notices->openTitles().isEmpty());
    plugIn(phone);
    EXPECT_EQ(asked(title).size(), 3u);
    notices->answer(title, 0);
    ManualClock::settle();
    EXPECT_EQ(queuedPaths().size(), 1u) << "the copy offered by the open connection starts";
}

// Copies still queued from before (resuming after the phone's return) are no new work: the
// offer counts only what it would queue.
TEST_F(CopyOnConnect, TheOfferLeavesOutCopiesAlreadyQueued) {
    savePhotoBackup("SERIAL1", true);
    const Phone phone = phoneWithPhotos({"a.jpg", "b.jpg"});
    ConnectedDevice &device = plugIn(phone);
    notices->answer(question(device), 0);
    ManualClock::settle();
    ASSERT_EQ(queuedPaths().size(), 2u);

    connectAgain(device);
    EXPECT_EQ(asked(question(device)).size(), 1u) << "everything is on its way: nothing to ask";

    const std::uint32_t camera = phone->find(PhoneStorage::internalID, "DCIM/Camera").value();
    phone->addFile(PhoneStorage::internalID, camera, "c.jpg", std::string(1000, 'p'));
    connectAgain(device);
    const std::vector<RecordingNoticePresenter::Record> shown = asked(question(device));
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].message,
              Format::bytes(1000) + " of new and changed files to copy. Nothing is deleted on either side.");
    EXPECT_EQ(shown[1].buttons, (QStringList{"Copy 1 File", "Not Now"}));
    EXPECT_EQ(shown[1].rows.front().detail, "1 photo");
    notices->answer(question(device), 0);
    ManualClock::settle();
    EXPECT_EQ(queuedPaths().size(), 3u) << "nothing is queued twice";
}

TEST_F(CopyOnConnect, ShowsEachPlanAsARowAndCountsOnlyWhatCopies) {
    // One photo is in the backup already, one differs from the file holding its name.
    putInBackup("same.jpg", 1000);
    putInBackup("clash.jpg", 5);
    const Phone phone = phoneWithPhotos({"same.jpg", "clash.jpg", "new.jpg"});
    ConnectedDevice &first = plugIn(phone);
    // Two pairs: one copies, the other fails, as its folder on this computer is gone.
    fs::create_directories(xdg.home() / "Pair");
    for (const char *pair : {"Pair", "Gone"})
        model->folderSync().add({QUuid::createUuid(), storageName + "/DCIM/Camera",
                                 Convert::fromPath(xdg.home() / pair), SyncFolder::Direction::toMac, true,
                                 std::nullopt},
                                first);
    savePhotoBackup("SERIAL1", true);
    EXPECT_TRUE(asked(question(first)).empty()) << "nothing was set when it connected";

    unplug(phone);
    ConnectedDevice &device = plugIn(phone);
    const std::vector<RecordingNoticePresenter::Record> shown = asked(question(device));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].rows,
              (std::vector<Notice::Row>{
                  {"photo.on.rectangle.angled", "Back Up Photos", "1 photo, 1 skipped (same name)", false,
                   false, Format::bytes(1000)},
                  {"arrow.down.circle", "Camera → Computer", "3 files", false, false, Format::bytes(3000)},
                  {"arrow.down.circle", "Camera → Computer",
                   "The folder “~/Gone” on this computer isn't there. If it's on an "
                   "external drive, connect the drive.",
                   true, false, std::nullopt}}));
    EXPECT_EQ(shown[0].buttons.front(), "Copy 4 Files");
    notices->answer(question(device), 0);
    ManualClock::settle();
    EXPECT_EQ(queuedPaths().size(), 4u);
}

// A backup folder on a drive that isn't connected: the offer says so in its row and counts
// only what can copy; with nothing else to copy, only the problem is told.
TEST_F(CopyOnConnect, APlanItsDriveCannotTakeIsToldInTheOfferAndNotCounted) {
    const QString away = "/media/CorvaneTestDrive/Photos";
    const QString problem = "“CorvaneTestDrive” isn't connected.";
    PhotoBackupSettings{storageName, {"DCIM"}, away, true}.save("SERIAL1");
    const Phone phone = phoneWithPhotos({"a.jpg", "b.jpg"});
    ConnectedDevice &alone = plugIn(phone);
    EXPECT_TRUE(asked(question(alone)).empty()) << "no offer of what cannot run";
    ASSERT_EQ(asked("Some copies couldn't start").size(), 1u);
    EXPECT_EQ(asked("Some copies couldn't start")[0].rows.at(0).detail, problem);
    notices->answer("Some copies couldn't start", 0);

    fs::create_directories(xdg.home() / "Pair");
    model->folderSync().add({QUuid::createUuid(), storageName + "/DCIM/Camera",
                             Convert::fromPath(xdg.home() / "Pair"), SyncFolder::Direction::toMac, true,
                             std::nullopt},
                            alone);
    unplug(phone);
    ConnectedDevice &device = plugIn(phone);
    const std::vector<RecordingNoticePresenter::Record> shown = asked(question(device));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].rows,
              (std::vector<Notice::Row>{
                  {"photo.on.rectangle.angled", "Back Up Photos", problem, true, false, std::nullopt},
                  {"arrow.down.circle", "Camera → Computer", "2 files", false, false, Format::bytes(2000)}}));
    EXPECT_EQ(shown[0].message,
              Format::bytes(2000) + " of new and changed files to copy. Nothing is deleted on either side.");
    EXPECT_EQ(shown[0].buttons.front(), "Copy 2 Files");
    notices->answer(question(device), 0);
    ManualClock::settle();
    EXPECT_EQ(queuedPaths().size(), 2u);
    EXPECT_EQ(asked("Some copies couldn't start").size(), 1u) << "told once, in the offer";
}

// A pair whose folder lies inside a drive that was pulled out, though the phone has a new
// file for it: its planning fails, as the folder cannot be looked at, and nothing else
// copies. Nothing is offered, but the drive's words say why its copies couldn't start,
// asked first or not.
TEST_F(CopyOnConnect, APairInsideAPulledDriveIsToldThoughNothingElseCopies) {
    const QString title = "Some copies couldn't start";
    for (const bool withoutAsking : {false, true}) {
        SCOPED_TRACE(withoutAsking ? "copying without asking" : "asking first");
        defaults->set("copyWithoutAsking", withoutAsking);
        const Phone phone = phoneWithPhotos({"new.jpg"}, withoutAsking ? "SWITHOUT" : "SASKING");
        model->folderSync().add({QUuid::createUuid(), storageName + "/DCIM/Camera",
                                 "/media/CorvaneTestDrive/Phone", SyncFolder::Direction::toMac, true,
                                 std::nullopt},
                                plugIn(phone));
        unplug(phone);
        const std::size_t told = asked(title).size();
        ConnectedDevice &device = plugIn(phone);

        EXPECT_TRUE(asked(question(device)).empty()) << "nothing to offer";
        ASSERT_EQ(asked(title).size(), told + 1);
        EXPECT_EQ(
            asked(title).back().rows,
            (std::vector<Notice::Row>{{"arrow.down.circle", "Camera → Computer",
                                       "“CorvaneTestDrive” isn't connected.", true, false, std::nullopt}}));
        EXPECT_EQ(asked(title).back().phone, device.historyKey());
        notices->answer(title, 0);
        ManualClock::settle();
        EXPECT_TRUE(model->transfers().items().empty());
        unplug(phone);
    }
}

TEST_F(CopyOnConnect, PlansTheSavedStorageOrTheFirst) {
    // A memory card the settings name is not in the phone: its first storage is planned.
    savePhotoBackup("SERIAL1", true, "SD card");
    ConnectedDevice &device = plugIn(phoneWithPhotos({"a.jpg"}));
    ASSERT_EQ(asked(question(device)).size(), 1u);
    EXPECT_EQ(asked(question(device))[0].rows.at(0).detail, "1 photo");
}

TEST_F(CopyOnConnect, EverythingUpToDateAsksNothing) {
    putInBackup("a.jpg", 1000);
    savePhotoBackup("SERIAL1", true);
    ConnectedDevice &device = plugIn(phoneWithPhotos({"a.jpg"}));
    EXPECT_TRUE(asked(question(device)).empty());
    EXPECT_TRUE(model->transfers().items().empty());
}

TEST_F(CopyOnConnect, CancelAllWhileItPlansQueuesNothing) {
    defaults->set("copyWithoutAsking", true);
    const Phone phone = phoneWithPhotos({"a.jpg", "b.jpg"});
    ConnectedDevice &device = plugIn(phone);
    savePhotoBackup("SERIAL1", true);
    // A pair, planned after the photos, is not planned at all.
    fs::create_directories(xdg.home() / "Pair");
    model->folderSync().add({QUuid::createUuid(), storageName + "/DCIM/Camera",
                             Convert::fromPath(xdg.home() / "Pair"), SyncFolder::Direction::toMac, true,
                             std::nullopt},
                            device);
    // The photo backup's first listing is held while the user cancels everything.
    phone->faults().hold(mtpkit::MTPOp::getObjectPropList);
    model->copyReports().forgetConnection(device.id());
    model->copyReports().phoneConnected(device);
    ASSERT_TRUE(phone->faults().waitUntilHeld());
    model->transfers().cancelAll(std::nullopt);
    phone->faults().letGo();
    ManualClock::settle();

    EXPECT_TRUE(model->transfers().items().empty());
}

// --- The reminder ---

TEST_F(CopyOnConnect, RemindsOfABackupOlderThanTwoWeeksNotMadeOnConnect) {
    struct Case {
        const char *name;
        std::optional<std::chrono::seconds> age; // of the last photo backup
        bool onConnect;
        bool reminded;
    };
    const Case cases[] = {{"exactly two weeks", twoWeeks, false, false},
                          {"a second more", twoWeeks + 1s, false, true},
                          {"backed up on connect", twoWeeks * 10, true, false},
                          {"never backed up", std::nullopt, false, false}};
    int serial = 0;
    for (const Case &each : cases) {
        SCOPED_TRACE(each.name);
        const QString key = QString("R%1").arg(++serial);
        savePhotoBackup(key, each.onConnect);
        if (each.age)
            BackupStatus::shared().record(BackupKind::photos, key, clock->now() - *each.age);
        // Up to date, so that a backup on connect asks nothing itself.
        putInBackup("a.jpg", 1000);
        const Phone phone = phoneWithPhotos({"a.jpg"}, key.toStdString());
        ConnectedDevice &device = plugIn(phone);
        EXPECT_EQ(asked(reminder(device)).size(), each.reminded ? 1u : 0u);
        for (const QString &title : notices->openTitles())
            notices->answer(title, 1);
        unplug(phone);
    }
}

TEST_F(CopyOnConnect, RemindsOfBothKindsInOneNoticeAtMostOnceADay) {
    savePhotoBackup("SERIAL1", false);
    saveAppBackup("SERIAL1", false);
    const mtpkit::Date photosDate = clock->now() - twoWeeks - 1h;
    BackupStatus::shared().record(BackupKind::photos, "SERIAL1", photosDate);
    BackupStatus::shared().record(BackupKind::apps, "SERIAL1", photosDate - 24h * 3);
    const Phone phone = phoneWithPhotos({});
    ConnectedDevice &device = plugIn(phone);

    const std::vector<RecordingNoticePresenter::Record> shown = asked(reminder(device));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].message, "Copy what's new since its last backup to this computer now?");
    EXPECT_EQ(shown[0].buttons, (QStringList{"Back Up Now", "Not Now"}));
    EXPECT_EQ(shown[0].style, Notice::Style::warning);
    const auto capitalised = [](QString text) {
        text[0] = text[0].toUpper();
        return text;
    };
    EXPECT_EQ(shown[0].rows, (std::vector<Notice::Row>{
                                 {"photo.on.rectangle.angled", "Photos",
                                  capitalised(BackupStatus::shared().summary(BackupKind::photos, "SERIAL1")),
                                  true, false, std::nullopt},
                                 {"apps.iphone", "Apps",
                                  capitalised(BackupStatus::shared().summary(BackupKind::apps, "SERIAL1")),
                                  true, false, std::nullopt}}));
    EXPECT_TRUE(shown[0].rows[0].detail.startsWith("Backed up ")) << shown[0].rows[0].detail.toStdString();
    notices->answer(reminder(device), 1);
    ManualClock::settle();

    clock->advance(2h);
    connectAgain(device);
    EXPECT_EQ(asked(reminder(device)).size(), 1u) << "not again on the same day";
    clock->advance(22h);
    connectAgain(device);
    EXPECT_EQ(asked(reminder(device)).size(), 2u);
    notices->answer(reminder(device), 1);
    ManualClock::settle();
    EXPECT_TRUE(model->transfers().items().empty()) << "Not Now copies nothing";

    // After a restart of the application the first connection reminds again.
    BackupStatus::resetShared();
    connectAgain(device);
    EXPECT_EQ(asked(reminder(device)).size(), 3u);
}

TEST_F(CopyOnConnect, BackUpNowCopiesWhatIsNewOrRecordsTheBackup) {
    savePhotoBackup("SERIAL1", false, "SD card");
    BackupStatus::shared().record(BackupKind::photos, "SERIAL1", clock->now() - twoWeeks * 2);
    putInBackup("old.jpg", 1000);
    const Phone phone = phoneWithPhotos({"old.jpg", "new.jpg"});
    ConnectedDevice &device = plugIn(phone);
    notices->answer(reminder(device), 0);
    ManualClock::settle();
    EXPECT_EQ(queuedPaths(), (std::vector<QString>{storageName + "/DCIM/Camera/new.jpg"}))
        << "the phone's first storage stands for a storage it does not have";

    // Everything on this computer already: the backup is recorded as made now.
    attempt->finishAll(&ManualClock::settle);
    model->transfers().clearFinished(std::nullopt);
    for (const QString &title : notices->openTitles())
        notices->answer(title, 0); // the report
    BackupStatus::shared().record(BackupKind::photos, "SERIAL1", clock->now() - twoWeeks * 2);
    putInBackup("new.jpg", 1000);
    clock->advance(25h);
    connectAgain(device);
    notices->answer(reminder(device), 0);
    ManualClock::settle();
    EXPECT_EQ(BackupStatus::shared().summary(BackupKind::photos, "SERIAL1"), "backed up today");
}

TEST_F(CopyOnConnect, TheKindsShownAreThoseWithSavedSettings) {
    EXPECT_TRUE(BackupStatus::kinds("K").empty());
    saveAppBackup("K", false);
    EXPECT_EQ(BackupStatus::kinds("K"), std::vector{BackupKind::apps});
    savePhotoBackup("K", true);
    EXPECT_EQ(BackupStatus::kinds("K"), (std::vector{BackupKind::photos, BackupKind::apps}));
}

} // namespace

} // namespace corvane::test
