/*
 * Tests FreeUpSpaceModel against simulated phones and real files on disk, from the choice of
 * candidates to the deletion on the phone. A test puts a file on the phone and a copy under the
 * backup folder, saves the backup settings that make the model look there, and scans. Deletion
 * tests then alter a copy, the phone or its answers before or during the run, and compare what is
 * left on the phone with the reported phase. Scans and deletions run asynchronously, so
 * ManualClock::settle() has to come before their results are read.
 */
#include "StorageScene.h"

#include "app/appbackup/AppBackupSettings.h"
#include "app/appbackup/BackupApp.h"
#include "app/autocopy/PhotoBackupSettings.h"
#include "app/platform/MainActor.h"
#include "app/storage/FreeUpSpaceModel.h"
#include "app/transfers/TransferItem.h"
#include "testsupport/app/QtPrinting.h"
#include "testsupport/phone/MemoryContent.h"
#include "testsupport/phone/TwinNames.h"

#include "MTPKit/codec/MTPOp.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <map>

using namespace corvane;
namespace fs = std::filesystem;
using Phase = FreeUpSpaceModel::Phase;
using mtpkit::sim::PhoneStorage;

namespace {

// Older than every choice of days kept; the manual clock stands at 2026-01-01.
const mtpkit::Date old = mtpkit::Date(std::chrono::seconds(1760000000));
// Ages and cutoffs in the tests are reckoned from this value, so it has to stay equal to the time
// of the manual clock.
const mtpkit::Date now = mtpkit::Date(std::chrono::seconds(1767225600));

// Content that depends on both offset and seed. The values repeat only after 251 bytes, which does
// not divide 64 KiB, so blocks read from different offsets differ: with seed 'a' offset 0 holds
// 97, while offset 65536 holds 119.
std::string pattern(std::size_t size, char seed) {
    std::string text(size, '\0');
    for (std::size_t at = 0; at < size; ++at)
        text[at] = static_cast<char>((at * 31 + static_cast<unsigned char>(seed)) % 251);
    return text;
}

// Alters one byte of an existing file and leaves its size alone, so that only a comparison of
// content can notice. XOR with a nonzero value gives a different byte whatever was there before.
void changeByte(const fs::path &file, std::uint64_t offset) {
    std::fstream stream(file, std::ios::in | std::ios::out | std::ios::binary);
    stream.seekg(static_cast<std::streamoff>(offset));
    const char was = static_cast<char>(stream.get());
    // The read moved the file position one byte on, and a file stream needs a seek between reading
    // and writing anyway.
    stream.seekp(static_cast<std::streamoff>(offset));
    stream.put(static_cast<char>(was ^ 0x5A));
}

class FreeUpSpaceTest : public ::testing::Test, public test::StorageScene {
protected:
    // The model goes first and the work still queued is then run out, while the phones and folders
    // of the scene exist; the base classes are destroyed only after this body.
    ~FreeUpSpaceTest() override {
        freeUp.reset();
        ManualClock::settle();
    }

    // Saves a photo backup for `of`, or for the fixture's phone when it is null. The settings are
    // stored under the device's history key, so they count for that phone alone.
    void savePhotos(std::vector<QString> sources = {"DCIM"}, ConnectedDevice *of = nullptr) {
        ConnectedDevice &device = of ? *of : phone;
        PhotoBackupSettings{storageName(device), std::move(sources), Convert::fromPath(photos), false}.save(
            device.historyKey());
        // The folder has to exist even when a test saves no copy, since a missing one is reported
        // as unreachable instead of being searched.
        fs::create_directories(photos);
    }
    void saveApps(std::vector<QString> ids) {
        AppBackupSettings settings;
        settings.storage = storageName(phone);
        settings.apps = std::move(ids);
        // Copies of an app's files are expected in a folder with the app's title below this one,
        // such as Apps/WhatsApp.
        settings.destination = apps;
        settings.save(phone.historyKey());
        fs::create_directories(apps);
    }
    // A phone file at `path` and its photo backup copy.
    std::uint32_t backedUp(const std::string &path, const std::string &text, mtpkit::Date date = old,
                           ConnectedDevice *of = nullptr) {
        const std::uint32_t handle = tree(of ? *of : phone).file(path, text, date);
        // The copy gets the phone's path unchanged, with no cleaning of names. Tests whose copy
        // has another name here write it themselves.
        write(photos / path, text);
        return handle;
    }
    // Replaces `freeUp` with a new model that has finished its scan. A reference returned by an
    // earlier call must not be used after the next one, as its model may be gone; tests that scan
    // repeatedly go through `freeUp`.
    FreeUpSpaceModel &scanned(ConnectedDevice *of = nullptr) {
        freeUp = std::make_shared<FreeUpSpaceModel>(of ? *of : phone);
        freeUp->scan();
        ManualClock::settle();
        return *freeUp;
    }
    // Every candidate as "group id: phone name".
    QStringList candidates() const {
        // Keeps the order of the groups and of the candidates within them, so the comparisons in
        // the tests check order as well as content.
        QStringList names;
        for (const FreeUpSpaceModel::Group &group : freeUp->groups())
            for (const FreeUpSpaceModel::Candidate &candidate : group.candidates)
                names.append(group.id + ": " + Convert::toQString(candidate.object.name));
        return names;
    }
    void deleteChosen() {
        freeUp->deleteChosen();
        ManualClock::settle();
    }
    // Looks at the simulated phone itself, not at the model's list, so it shows whether a delete
    // really took place.
    bool onPhone(std::string_view path) {
        return simulated(phone).find(PhoneStorage::internalID, path).has_value();
    }
    // The partial reads the phone answered, as (offset, length).
    std::vector<std::pair<std::uint64_t, std::uint32_t>> partialReads() {
        // The 64-bit offset travels as two 32-bit parameters, low half first: parameters 1 and 2
        // are the offset and 3 is the length. Parameter 0 is the object's handle and is left out
        // here.
        std::vector<std::pair<std::uint64_t, std::uint32_t>> reads;
        for (const mtpkit::sim::ReceivedCommand &command : simulated(phone).commands())
            if (command.operation == mtpkit::MTPOp::getPartialObject64)
                reads.emplace_back(command.parameters[1] | (std::uint64_t{command.parameters[2]} << 32),
                                   command.parameters[3]);
        return reads;
    }

    // Plugged in while the fixture is built, after the StorageScene base it needs, so a test body
    // can use the phone at once.
    ConnectedDevice &phone = plugIn("FREE1");
    fs::path photos = home() / "Photos";
    fs::path apps = home() / "Apps";
    std::shared_ptr<FreeUpSpaceModel> freeUp;
};

} // namespace

TEST_F(FreeUpSpaceTest, KeptDaysReadOnlyAnOfferedWholeNumber) {
    // A whole number that is not offered (45), a number kept as text ("90") and a floating-point
    // 180.0 all fall back to 30; the type of the stored value counts as well as its amount.
    const std::pair<nlohmann::json, int> cases[] = {{45, 30},  {"90", 30},    {365, 365}, {7, 7},
                                                    {7.5, 30}, {nullptr, 30}, {true, 30}, {180.0, 30}};
    for (const auto &[stored, read] : cases) {
        defaults->set("freeUpKeepDays", stored);
        EXPECT_EQ(FreeUpSpaceModel(phone).keepDays(), read) << stored.dump();
    }
    defaults->remove("freeUpKeepDays");
    EXPECT_EQ(FreeUpSpaceModel(phone).keepDays(), 30);
}

TEST_F(FreeUpSpaceTest, ChoosingOtherDaysStoresThemAndScansAgain) {
    savePhotos();
    // Dated 2025-12-22. Keeping 30 days puts the cutoff at 2025-12-02, so the photo is too new;
    // keeping 7 days moves it to 2025-12-25 and the photo becomes a candidate.
    backedUp("DCIM/a.jpg", "aaaa", now - std::chrono::hours(24 * 10));
    FreeUpSpaceModel &model = scanned();
    EXPECT_TRUE(model.groups().empty()) << "ten days old is kept with 30 days";

    model.setKeepDays(30);
    EXPECT_EQ(model.phase(), Phase::ready()) << "the same value does not scan";
    // Choosing the default that is already in force must not write it to the settings either.
    EXPECT_EQ(defaults->value("freeUpKeepDays"), std::nullopt);

    model.setKeepDays(7);
    // Checked before settling: the phase changes within the call itself, before the new scan has
    // had a chance to run.
    EXPECT_EQ(model.phase(), Phase::scanning());
    EXPECT_EQ(defaults->integer("freeUpKeepDays"), 7);
    ManualClock::settle();
    EXPECT_EQ(model.phase(), Phase::ready());
    EXPECT_EQ(candidates(), QStringList{"photos: a.jpg"});
}

TEST_F(FreeUpSpaceTest, OnlyOldVisibleIdleFilesWithARegularCopyOfTheirSizeAreCandidates) {
    // Nearly all files here have a copy and fail on one condition each, so a condition that is
    // dropped shows up as an extra name in the list. Only `old.jpg` and `just before.jpg` meet
    // them all.
    savePhotos();
    // The cutoff is 2025-12-02. A file dated exactly then is kept and one dated a microsecond
    // earlier is offered, so the comparison is strict.
    const mtpkit::Date cutoff = now - std::chrono::hours(24 * 30);
    backedUp("DCIM/Camera/old.jpg", "old");
    backedUp("DCIM/Camera/at cutoff.jpg", "cut", cutoff);
    backedUp("DCIM/Camera/just before.jpg", "bef", cutoff - std::chrono::nanoseconds(1000));
    simulated(phone).clearDate(backedUp("DCIM/no date.jpg", "und"));
    backedUp("DCIM/.hidden.jpg", "hid");
    backedUp("DCIM/.thumbnails/t.jpg", "thm");
    backedUp("DCIM/pending.jpg", "pen");
    tree(phone).file("DCIM/other size.jpg", "12345", old);
    // Four bytes here against five on the phone: a copy of another size does not stand for the
    // photo.
    write(photos / "DCIM/other size.jpg", "1234");
    tree(phone).file("DCIM/folder.jpg", "fff", old);
    fs::create_directories(photos / "DCIM/folder.jpg");
    tree(phone).file("DCIM/link.jpg", "lnk", old);
    // The link leads to a file with the right size and bytes, so it is turned down for being a
    // link and not for what it holds.
    write(home() / "same.jpg", "lnk");
    fs::create_symlink(home() / "same.jpg", photos / "DCIM/link.jpg");
    tree(phone).file("DCIM/no copy.jpg", "nnn", old);
    const std::uint32_t dcim = *simulated(phone).find(PhoneStorage::internalID, "DCIM");
    // Added by handle, because the name is two dots and could not be written as part of a path. A
    // file of the same size lies under the cleaned name `_..`, and the photo is still not offered.
    simulated(phone).addFile(PhoneStorage::internalID, dcim, "..", "up", old);
    write(photos / "DCIM/_..", "up");

    auto item =
        std::make_shared<TransferItem>(TransferItem::Direction::download, phone.id(), "pending.jpg", 3);
    // The path, with the storage's name in front, ties the transfer to the phone file; that file
    // is then in use and must not be offered.
    item->setPhonePath(storageName(phone) + "/DCIM/pending.jpg");
    // Paused before the item is added, so that the transfer is still waiting when the scan looks
    // at it.
    transfers_.pause({phone.id()});
    transfers_.add(item);

    FreeUpSpaceModel &model = scanned();
    EXPECT_EQ(candidates(), (QStringList{"photos: old.jpg", "photos: just before.jpg"}));
    EXPECT_EQ(model.filesChecked(), 1) << "shown at the first file only, within 3 s";
    // Two candidates of three bytes each.
    EXPECT_EQ(model.chosenBytes(), 6u);
    transfers_.cancelAll(std::nullopt);
}

TEST_F(FreeUpSpaceTest, SourcesComeFromTheSavedBackupsOfThisPhone) {
    FreeUpSpaceModel &model = scanned();
    EXPECT_TRUE(model.nothingBackedUp());
    EXPECT_EQ(model.phase(), Phase::ready());
    EXPECT_TRUE(model.groups().empty());

    // Written in lower case on purpose: the saved source still has to match the phone's folder
    // `DCIM`.
    savePhotos({"dcim"});
    backedUp("DCIM/a.jpg", "a");
    backedUp("Pictures/b.jpg", "b"); // not a chosen source
    saveApps({"whatsapp", "recordings"});
    tree(phone).file("Android/media/com.whatsapp/WhatsApp/Media/WhatsApp Images/w.jpg", "w", old);
    // The app's folder takes the place of the phone's `Android/media/com.whatsapp`, and the rest
    // of the path is kept, which is why WhatsApp appears twice.
    write(apps / "WhatsApp/WhatsApp/Media/WhatsApp Images/w.jpg", "w");
    tree(phone).file("Android/media/com.whatsapp/WhatsApp/Databases/msgstore.db.crypt14", "db", old);
    write(apps / "WhatsApp/WhatsApp/Databases/msgstore.db.crypt14", "db"); // not a freeable folder
    tree(phone).file("Recordings/r.m4a", "r", old);
    write(apps / "Voice and Call Recordings/Recordings/r.m4a", "r");
    tree(phone).file("Signal/Backups/s.backup", "s", old); // Signal not chosen
    write(apps / "Signal/Signal/Backups/s.backup", "s");

    scanned();
    EXPECT_FALSE(freeUp->nothingBackedUp());
    EXPECT_EQ(candidates(), (QStringList{"photos: a.jpg", "whatsapp: w.jpg", "recordings: r.m4a"}));
    QStringList titles;
    for (const FreeUpSpaceModel::Group &group : freeUp->groups())
        titles << group.title + " (" + group.symbol + ")";
    // The symbol is taken from the last entry of the app table, so this expects the recordings to
    // stay last there.
    EXPECT_EQ(titles,
              (QStringList{"Photos and Videos (photo.on.rectangle.angled)", "WhatsApp Media (message)",
                           "Voice and Call Recordings (" + BackupApp::all().back().symbol + ")"}));

    // With one destination gone only its own group drops out; the apps are still searched and
    // offered. The next step removes the other destination too.
    fs::remove_all(photos);
    scanned();
    EXPECT_EQ(freeUp->unreachable(), std::vector<QString>{"Back Up Photos"});
    EXPECT_EQ(candidates(), (QStringList{"whatsapp: w.jpg", "recordings: r.m4a"}));
    fs::remove_all(apps);
    scanned();
    EXPECT_EQ(freeUp->unreachable(), (std::vector<QString>{"Back Up Photos", "Back Up Apps"}));
    EXPECT_TRUE(freeUp->groups().empty());
}

TEST_F(FreeUpSpaceTest, ABackupFolderThatCannotBeLookedAtIsUnreachable) {
    struct Case {
        const char *name;
        std::function<fs::path()> make;
    };
    const fs::path base = home() / "odd";
    fs::create_directories(base);
    // Three ways in which looking at the folder gives an error rather than a plain "not there".
    // The scan has to end as ready and name the backup as unreachable, not fail or throw.
    const std::vector<Case> cases = {
        {"a link loop",
         [&] {
             fs::create_symlink(base / "loop", base / "loop");
             return base / "loop" / "Photos";
         }},
        {"a path through a regular file",
         [&] {
             write(base / "file", "x");
             return base / "file" / "Photos";
         }},
        {"a folder that cannot be entered",
         [&] {
             fs::create_directories(base / "closed" / "Photos");
             fs::permissions(base / "closed", fs::perms::none);
             return base / "closed" / "Photos";
         }},
    };
    savePhotos();
    backedUp("DCIM/a.jpg", "a");
    for (const Case &test : cases) {
        if (std::string_view(test.name) == "a folder that cannot be entered" && ::geteuid() == 0)
            continue; // root enters every folder
        // Overwrites the settings saved above, so the good copy under `photos` is no longer where
        // the model looks.
        PhotoBackupSettings{storageName(phone), {"DCIM"}, Convert::fromPath(test.make()), false}.save(
            phone.historyKey());
        scanned();
        EXPECT_EQ(freeUp->phase(), Phase::ready()) << test.name;
        EXPECT_EQ(freeUp->unreachable(), std::vector<QString>{"Back Up Photos"}) << test.name;
    }
    std::error_code ignored;
    // Gives the folder its permissions back so that it can be entered and removed again. The error
    // is ignored because the folder was never made when the test runs as root.
    fs::permissions(base / "closed", fs::perms::owner_all, ignored);
}

TEST_F(FreeUpSpaceTest, AStalledDiskHoldsTheRunsButNotTheMainThread) {
    savePhotos();
    backedUp("DCIM/a.jpg", pattern(1000, 'a'));
    // The test hands the model a queue of its own for disk work, so it can block that queue
    // without touching anything else.
    const auto disk = std::make_shared<mtpkit::SerialQueue>("Test.Disk");
    freeUp = std::make_shared<FreeUpSpaceModel>(phone, disk);
    // Holds the disk's queue until released, as a drive that does not answer would.
    const auto stall = [&disk] {
        auto release = std::make_shared<std::promise<void>>();
        // A shared future can be copied along with the closure that waits on it. The wait blocks
        // the queue's thread, not the main thread, until the caller sets the promise.
        disk->post([held = release->get_future().share()] { held.wait(); });
        return release;
    };
    // Gives the main thread a few turns of its event loop. Settling would not do here, as the run
    // cannot finish while the disk is blocked.
    const auto turn = [] {
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
    };

    auto release = stall();
    freeUp->scan();
    turn();
    EXPECT_EQ(freeUp->phase(), Phase::scanning());
    release->set_value();
    ManualClock::settle();
    ASSERT_EQ(candidates(), QStringList{"photos: a.jpg"});

    release = stall();
    freeUp->deleteChosen();
    turn();
    EXPECT_EQ(freeUp->phase(), Phase::deleting());
    // The copy has not been compared yet, so nothing may have been deleted from the phone.
    EXPECT_TRUE(onPhone("DCIM/a.jpg"));
    release->set_value();
    ManualClock::settle();
    EXPECT_FALSE(onPhone("DCIM/a.jpg"));
    // The phase carries the files deleted, their bytes and the files kept, in that order.
    EXPECT_EQ(freeUp->phase(), Phase::finished(1, 1000, 0));
}

TEST_F(FreeUpSpaceTest, PhoneNamesAreLookedUpHereOnlyAsCleanedNames) {
    // A raw join of "sub/../.." would look for the copy of x.jpg at Photos/x.jpg.
    savePhotos();
    const std::uint32_t dcim = tree(phone).folder("DCIM");
    // One folder whose name contains slashes, not a chain of folders. Joined raw,
    // `Photos/DCIM/sub/../../x.jpg` would lead to the decoy written below.
    const std::uint32_t sub = simulated(phone).addFolder(PhoneStorage::internalID, dcim, "sub/../..");
    simulated(phone).addFile(PhoneStorage::internalID, sub, "x.jpg", "xx", old);
    write(photos / "x.jpg", "xx");
    FreeUpSpaceModel &model = scanned();
    EXPECT_TRUE(model.groups().empty());

    // Each slash in the phone's name becomes an underscore here, so `sub/../..` is looked up as
    // `sub_.._..`.
    write(photos / "DCIM/sub_.._.." / "x.jpg", "xx");
    scanned();
    ASSERT_EQ(candidates(), QStringList{"photos: x.jpg"});
    EXPECT_EQ(freeUp->groups().front().candidates.front().mac, photos / "DCIM/sub_.._../x.jpg");
}

// An earlier build kept a zero-width space in the names it saved: such a copy still
// stands for its photo, and is the one checked before the photo goes.
TEST_F(FreeUpSpaceTest, ACopySavedUnderAnEarlierNameIsCountedAndChecked) {
    savePhotos();
    backedUp("DCIM/zwsp\u200B.jpg", "zz");
    backedUp("DCIM/changed\u200B.jpg", "cc");
    FreeUpSpaceModel &model = scanned();
    ASSERT_EQ(candidates(), (QStringList{"photos: zwsp\u200B.jpg", "photos: changed\u200B.jpg"}));
    EXPECT_EQ(model.groups().front().candidates.front().mac, photos / "DCIM/zwsp\u200B.jpg");

    // The size is unchanged and the scan is over, so only the comparison before deletion can tell.
    // That the photo stays shows that the copy under the earlier name was really read.
    changeByte(photos / "DCIM/changed\u200B.jpg", 0);
    deleteChosen();

    EXPECT_FALSE(onPhone("DCIM/zwsp\u200B.jpg"));
    EXPECT_TRUE(onPhone("DCIM/changed\u200B.jpg"));
}

// Names that become one name here ("a<TAB>b.jpg" and "a_b.jpg") are two photos, each with a
// copy of its own: with one copy here, only the photo whose own copy it is may go.
TEST_F(FreeUpSpaceTest, OfTwoPhotosWhoseNamesBecomeOneHereOnlyTheOneWhoseCopyIsHereIsOffered) {
    savePhotos();
    const std::uint32_t dcim = tree(phone).folder("DCIM");
    for (const mtpkit::sim::TwinNames &twins : mtpkit::sim::TwinNames::all())
        for (const bool twinCopied : {true, false}) {
            SCOPED_TRACE(twins.what +
                         (twinCopied ? ", the twin's copy here" : ", the plain one's copy here"));
            // Clears the copy of the round before; it could otherwise stand for a photo of this
            // round.
            fs::remove_all(photos);
            std::map<std::string, std::uint32_t> files;
            // Both photos are listed together on the phone, as the name each one gets here depends
            // on the other being there.
            for (const auto &[name, bytes] : twins.listed())
                files[name] = simulated(phone).addFile(PhoneStorage::internalID, dcim, name, bytes, old);
            const std::string copied = twinCopied ? twins.twin : twins.plain;
            const std::string kept = twinCopied ? twins.plain : twins.twin;
            write(photos / "DCIM" / (twinCopied ? twins.twinHere : twins.plainHere),
                  twinCopied ? twins.twinBytes : twins.plainBytes);

            scanned();
            ASSERT_EQ(candidates(), QStringList{"photos: " + QString::fromStdString(copied)});
            deleteChosen();

            EXPECT_FALSE(onPhone("DCIM/" + copied));
            EXPECT_TRUE(onPhone("DCIM/" + kept));
            // The other photo was deleted by the model, so this leaves DCIM empty for the next
            // pair of names.
            simulated(phone).remove(files[kept]);
        }
}

TEST_F(FreeUpSpaceTest, AListingErrorFailsTheScanAndKeepsTheGroupsFound) {
    savePhotos();
    backedUp("DCIM/a.jpg", "a");
    saveApps({"whatsapp"});
    const std::uint32_t media = tree(phone).folder("Android/media/com.whatsapp/WhatsApp/Media");
    tree(phone).file("Android/media/com.whatsapp/WhatsApp/Media/w.jpg", "w", old);
    write(apps / "WhatsApp/WhatsApp/Media/w.jpg", "w");
    // Only the listing of this one folder fails. The photos are searched before it, so their group
    // is complete by then and has to survive the failure.
    simulated(phone).faults().answerIn(media, 0x2002);
    FreeUpSpaceModel &model = scanned();
    EXPECT_EQ(model.phase().kind, Phase::Kind::failed);
    EXPECT_FALSE(model.phase().message.isEmpty());
    EXPECT_EQ(candidates(), QStringList{"photos: a.jpg"});
}

TEST_F(FreeUpSpaceTest, AFolderListedInsideItselfIsWalkedOnce) {
    savePhotos();
    const std::uint32_t dcim = tree(phone).folder("DCIM");
    const std::uint32_t sub = tree(phone).folder("DCIM/sub");
    backedUp("DCIM/sub/a.jpg", "a");
    // The subfolder lists its parent and itself as children. A walk that did not remember the
    // folders it had entered would go round without end or offer `a.jpg` more than once.
    simulated(phone).faults().listInside(sub, dcim);
    simulated(phone).faults().listInside(sub, sub);
    scanned();
    EXPECT_EQ(candidates(), QStringList{"photos: a.jpg"});
}

TEST_F(FreeUpSpaceTest, SettingEnabledChoosesGroups) {
    savePhotos();
    backedUp("DCIM/a.jpg", "aa");
    saveApps({"recordings"});
    tree(phone).file("Recordings/r.m4a", "rrr", old);
    write(apps / "Voice and Call Recordings/Recordings/r.m4a", "rrr");
    FreeUpSpaceModel &model = scanned();
    // Groups start out chosen: two bytes of photos and three of recordings.
    EXPECT_EQ(model.chosenBytes(), 5u);
    // An id that no group has is ignored and leaves both files chosen.
    model.setEnabled("unknown", false);
    EXPECT_EQ(model.chosen().size(), 2u);
    model.setEnabled("photos", false);
    EXPECT_EQ(model.chosenBytes(), 3u);
    model.setEnabled("recordings", false);
    EXPECT_TRUE(model.chosen().empty());
    EXPECT_EQ(model.chosenBytes(), 0u);
}

// --- Deletion ---

TEST_F(FreeUpSpaceTest, OnlyFilesWhoseCopyStillMatchesAreDeleted) {
    // The changes in `befalls` come after the scan, so all files start as candidates and the check
    // just before deletion has to notice what happened to the copy.
    savePhotos();
    struct Case {
        std::string name;
        std::size_t size;
        std::function<void(const fs::path &copy)> befalls;
        bool deleted;
    };
    // Longer than two blocks of 64 KiB, so head and tail are separate: bytes 0 to 65535 and 134464
    // to 199999. The cases hit the first byte of the head and both ends of the tail. At 100000
    // bytes the two blocks overlap, and byte 50000 lies in both.
    const std::size_t big = 200000;
    const std::vector<Case> cases = {
        {"intact.jpg", big, [](const fs::path &) {}, true},
        {"empty.jpg", 0, [](const fs::path &) {}, true},
        {"exactly 64 KiB.jpg", 65536, [](const fs::path &) {}, true},
        {"first byte.jpg", big, [](const fs::path &copy) { changeByte(copy, 0); }, false},
        {"last byte.jpg", big, [&](const fs::path &copy) { changeByte(copy, big - 1); }, false},
        {"64 KiB from the end.jpg", big, [&](const fs::path &copy) { changeByte(copy, big - 65536); }, false},
        {"middle of a small file.jpg", 100000, [](const fs::path &copy) { changeByte(copy, 50000); }, false},
        {"truncated.jpg", big, [&](const fs::path &copy) { fs::resize_file(copy, big - 1); }, false},
        {"grown.jpg", big, [&](const fs::path &copy) { fs::resize_file(copy, big + 1); }, false},
        {"removed.jpg", big, [](const fs::path &copy) { fs::remove(copy); }, false},
        {"link.jpg", big,
         [&](const fs::path &copy) {
             fs::rename(copy, home() / "identical.jpg");
             fs::create_symlink(home() / "identical.jpg", copy);
         },
         false},
        {"folder.jpg", big,
         [](const fs::path &copy) {
             fs::remove(copy);
             fs::create_directory(copy);
         },
         false},
        {"fifo.jpg", big,
         [](const fs::path &copy) {
             fs::remove(copy);
             // Opening a FIFO for reading can block until a writer comes, so a check that did not
             // look at the kind of file first could hang the run here.
             ASSERT_EQ(::mkfifo(copy.c_str(), 0600), 0);
         },
         false},
        {"touched during the read.jpg", big, [](const fs::path &) {}, false},
    };
    std::uint32_t touchedHandle = 0;
    char seed = 'a';
    for (const Case &test : cases) {
        // A new seed for each file gives them different content, so a mix-up between copies would
        // not pass the comparison.
        const std::uint32_t handle = backedUp("DCIM/" + test.name, pattern(test.size, seed++));
        if (test.name.starts_with("touched"))
            touchedHandle = handle;
    }
    const fs::path touched = photos / "DCIM/touched during the read.jpg";
    // Set only after the loop, since the handle is captured by value. When the phone is asked for
    // this file's bytes, the copy gets new times but keeps its content; a copy that changes while
    // it is compared no longer counts as a match.
    simulated(phone).onCommand([touchedHandle, touched](const mtpkit::sim::ReceivedCommand &command) {
        if (command.operation == mtpkit::MTPOp::getPartialObject64 && command.parameters[0] == touchedHandle)
            ::utimensat(AT_FDCWD, touched.c_str(), nullptr, 0);
    });

    FreeUpSpaceModel &model = scanned();
    ASSERT_EQ(model.chosen().size(), cases.size());
    for (const Case &test : cases)
        test.befalls(photos / "DCIM" / test.name);
    deleteChosen();

    int deleted = 0;
    std::uint64_t bytes = 0;
    for (const Case &test : cases) {
        EXPECT_EQ(onPhone("DCIM/" + test.name), !test.deleted) << test.name;
        deleted += test.deleted;
        bytes += test.deleted ? test.size : 0;
    }
    // Of the 14 files 3 go, with 200000 + 0 + 65536 = 265536 bytes, and 11 are kept.
    EXPECT_EQ(model.phase(), Phase::finished(deleted, bytes, static_cast<int>(cases.size()) - deleted));
    EXPECT_EQ(model.deletedCount(), deleted);
    // Kept files stay in the list, so they can still be chosen for another run.
    EXPECT_EQ(model.chosen().size(), cases.size() - static_cast<std::size_t>(deleted));
    EXPECT_EQ(refreshed, std::vector<std::uint64_t>{phone.id()});
}

TEST_F(FreeUpSpaceTest, TheHeadAndTailAreReadOnceEach) {
    savePhotos();
    const std::uint32_t exact = backedUp("DCIM/a.jpg", pattern(65536, 'a'));
    const std::uint32_t over = backedUp("DCIM/b.jpg", pattern(65537, 'b'));
    scanned();
    deleteChosen();
    // A file of 65536 bytes is covered by its head, so there is one read. With one byte more the
    // tail is read too, from offset 1, even though it overlaps the head almost entirely.
    EXPECT_EQ(partialReads(),
              (std::vector<std::pair<std::uint64_t, std::uint32_t>>{{0, 65536}, {0, 65536}, {1, 65536}}));
    EXPECT_FALSE(simulated(phone).object(exact));
    EXPECT_FALSE(simulated(phone).object(over));
}

TEST_F(FreeUpSpaceTest, APhoneFileChangedAfterItsCheckStays) {
    savePhotos();
    const std::uint32_t handle = backedUp("DCIM/edited.jpg", pattern(1000, 'e'));
    backedUp("DCIM/same.jpg", pattern(1000, 's'));
    mtpkit::sim::SimulatedPhone &device = simulated(phone);
    // The bytes still equal the copy's, so the comparison itself passes. Only a fresh look at the
    // phone file after it, at the date in this case, can keep the edited photo.
    device.onCommand([&device, handle](const mtpkit::sim::ReceivedCommand &command) {
        // Edited on the phone while its bytes are compared: same size, new date.
        if (command.operation == mtpkit::MTPOp::getPartialObject64 && command.parameters[0] == handle)
            device.replaceContent(handle, std::make_shared<mtpkit::sim::MemoryContent>(pattern(1000, 'e')),
                                  now);
    });
    FreeUpSpaceModel &model = scanned();
    deleteChosen();
    EXPECT_TRUE(onPhone("DCIM/edited.jpg"));
    EXPECT_FALSE(onPhone("DCIM/same.jpg"));
    EXPECT_EQ(model.phase(), Phase::finished(1, 1000, 1));
}

TEST_F(FreeUpSpaceTest, WithoutPartialReadsOnlyEmptyFilesGo) {
    mtpkit::sim::PhoneIdentity identity;
    identity.serial = "NOPARTIAL";
    // With both partial reads gone the model has no way to compare part of a file. An empty file
    // has no bytes to compare and its size is enough, so it may still go.
    identity.remove(mtpkit::MTPOp::getPartialObject64);
    identity.remove(mtpkit::MTPOp::getPartialObject);
    ConnectedDevice &plain = plugInAs(identity);
    savePhotos({"DCIM"}, &plain);
    backedUp("DCIM/empty.jpg", "", old, &plain);
    backedUp("DCIM/full.jpg", "full", old, &plain);
    FreeUpSpaceModel &model = scanned(&plain);
    freeUp->deleteChosen();
    ManualClock::settle();
    EXPECT_EQ(model.phase(), Phase::finished(1, 0, 1));
    EXPECT_TRUE(simulated(plain).find(PhoneStorage::internalID, "DCIM/full.jpg"));
    EXPECT_FALSE(simulated(plain).find(PhoneStorage::internalID, "DCIM/empty.jpg"));
}

TEST_F(FreeUpSpaceTest, AFailedDeleteStopsTheRunAndTheDeletedFilesLeaveTheList) {
    savePhotos();
    for (const char *name : {"1.jpg", "2.jpg", "3.jpg", "4.jpg"})
        backedUp(std::string("DCIM/") + name, name);
    FreeUpSpaceModel &model = scanned();
    // The first two deletes go through and the third is answered with an error, which matches the
    // "2 files" in the message.
    simulated(phone).faults().answer(mtpkit::MTPOp::deleteObject, 0x2002, 1, 2);
    deleteChosen();
    EXPECT_EQ(model.phase().kind, Phase::Kind::failed);
    EXPECT_TRUE(model.phase().message.startsWith("Stopped after 2 files: "))
        << model.phase().message.toStdString();
    // The run ends at the error: `3.jpg` failed and `4.jpg` was not reached, and both remain
    // candidates. The two deleted files have left the list even though the run failed.
    EXPECT_EQ(candidates(), (QStringList{"photos: 3.jpg", "photos: 4.jpg"}));
    EXPECT_TRUE(onPhone("DCIM/3.jpg"));
    EXPECT_TRUE(onPhone("DCIM/4.jpg"));
    EXPECT_EQ(refreshed, std::vector<std::uint64_t>{phone.id()});
}

TEST_F(FreeUpSpaceTest, StopEndsTheRunWithWhatItDeleted) {
    savePhotos();
    for (const char *name : {"1.jpg", "2.jpg", "3.jpg"})
        backedUp(std::string("DCIM/") + name, name);
    saveApps({"recordings"});
    tree(phone).file("Recordings/r.m4a", "rrr", old);
    write(apps / "Voice and Call Recordings/Recordings/r.m4a", "rrr");
    FreeUpSpaceModel &model = scanned();
    // Counted where the phone answers commands, which need not be the main thread; for the same
    // reason the cancel is posted to the main thread and not called directly.
    auto deletes = std::make_shared<std::atomic<int>>(0);
    std::weak_ptr<FreeUpSpaceModel> weak = freeUp;
    simulated(phone).onCommand([deletes, weak](const mtpkit::sim::ReceivedCommand &command) {
        // The cancel is posted while the second delete is being answered, so that delete still
        // completes and counts.
        if (command.operation == mtpkit::MTPOp::deleteObject && ++*deletes == 2)
            MainActor::post([weak] {
                if (const auto model = weak.lock())
                    model->cancel();
            });
    });
    deleteChosen();
    // Two files of five bytes, since each holds its own name. Files the run did not get to, here
    // also those of the next group, are not counted as kept.
    EXPECT_EQ(model.phase(), Phase::finished(2, 10, 0));
    EXPECT_EQ(candidates(), (QStringList{"photos: 3.jpg", "recordings: r.m4a"}));
    EXPECT_TRUE(onPhone("DCIM/3.jpg"));
    EXPECT_EQ(refreshed, std::vector<std::uint64_t>{phone.id()});
}

TEST_F(FreeUpSpaceTest, AnEmptyChoiceFinishesAtOnceAndStillRefreshes) {
    savePhotos();
    backedUp("DCIM/a.jpg", "a");
    FreeUpSpaceModel &model = scanned();
    model.setEnabled("photos", false);
    // The run has nothing to do but still goes through its normal end: a finished phase with zeros
    // and one refresh of the phone.
    deleteChosen();
    EXPECT_EQ(model.phase(), Phase::finished(0, 0, 0));
    EXPECT_TRUE(onPhone("DCIM/a.jpg"));
    EXPECT_EQ(refreshed, std::vector<std::uint64_t>{phone.id()});
}
