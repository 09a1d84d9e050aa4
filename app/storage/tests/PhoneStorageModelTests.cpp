/*
 * Checks how a phone's storage is walked and summed up, against a simulated phone. The first two
 * tests call the static naming rules directly with made-up paths. The fixture tests fill the phone
 * with files, run a model's walk until the clock settles, and then read its totals, folders,
 * largest files and error. Faults set on the simulated phone change what it lists, while backup
 * settings saved under the phone's history key, together with files on disk, decide which large
 * files count as copied here.
 */
#include "StorageScene.h"

#include "app/appbackup/AppBackupSettings.h"
#include "app/autocopy/PhotoBackupSettings.h"
#include "app/platform/MainActor.h"
#include "app/storage/PhoneStorageModel.h"
#include "testsupport/app/QtPrinting.h"
#include "testsupport/phone/TwinNames.h"

#include "MTPKit/codec/MTPOp.h"
#include "MTPKit/codec/MTPRootHandle.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace corvane;
namespace fs = std::filesystem;
using Category = PhoneStorageModel::Category;
using mtpkit::sim::PhoneStorage;

namespace {

// Handle, storage, parent and size are the same for every object, so cases differ only by name,
// format and path.
mtpkit::MTPObject named(const std::string &name, std::uint16_t format = 0x3000) {
    return {.handle = 1, .storageID = 1, .parent = 0, .name = name, .format = format, .size = 1};
}

class PhoneStorageTest : public ::testing::Test, public test::StorageScene {
protected:
    ~PhoneStorageTest() override {
        // The model goes first, then pending work runs out while the phone, which the base class
        // owns, still exists.
        storage.reset();
        ManualClock::settle();
    }

    // Each call replaces the model, so a reference from an earlier call must not be used after the
    // next one. Passing `as` lets a test pretend another capacity or free space.
    PhoneStorageModel &scanned(std::optional<mtpkit::MTPStorage> as = std::nullopt) {
        storage = std::make_shared<PhoneStorageModel>(phone, as.value_or(phone.storages().front()));
        storage->scan();
        ManualClock::settle();
        return *storage;
    }
    // One string for each folder, "name bytes/files", so a single comparison covers order, size
    // and count.
    QStringList folders() const {
        QStringList shown;
        for (const PhoneStorageModel::Folder &folder : storage->folders())
            shown << QStringLiteral("%1 %2/%3").arg(folder.name).arg(folder.bytes).arg(folder.files);
        return shown;
    }
    QStringList largest() const {
        QStringList shown;
        for (const PhoneStorageModel::BigFile &file : storage->largest())
            shown << file.path + (file.onMac ? " (on Mac)" : "");
        return shown;
    }

    ConnectedDevice &phone = plugIn("STORE1");
    std::shared_ptr<PhoneStorageModel> storage;
};

} // namespace

// The order of the rules shows where two could hold: a.jpg below WhatsApp is a chat file although
// its extension says photo. Chat folders match by exact case ("whatsapp/a.jpg" stays a photo) and
// only as a folder, so a file called "Signal" is other. Extensions match in either case.
TEST(PhoneStorageCategory, TheFirstRuleThatHoldsNamesTheKind) {
    const struct {
        const char *name;
        const char *path;
        Category kind;
    } cases[] = {
        {"a.jpg", "WhatsApp/Media/a.jpg", Category::chats},
        {"b.jpg", "Download/Telegram/b.jpg", Category::chats},
        {"a.jpg", "whatsapp/a.jpg", Category::photos},
        {"Signal", "Signal", Category::other},
        {"IMG.JPG", "DCIM/IMG.JPG", Category::photos},
        {"clip.MKV", "Movies/clip.MKV", Category::videos},
        {"Song.MP3", "Music/Song.MP3", Category::audio},
        {"report.pdf", "Documents/report.pdf", Category::documents},
        {"setup.APK", "Download/setup.APK", Category::apps},
        {"main.obb", "Android/obb/game/main.obb", Category::apps},
        {"notes", "notes", Category::other},
    };
    for (const auto &test : cases)
        EXPECT_EQ(PhoneStorageModel::category(named(test.name), test.path), test.kind) << test.path;
    // The one case whose format is not the default of named(), with a name that has no extension
    // to go by.
    EXPECT_EQ(PhoneStorageModel::category(named("raw", 0x3801), "DCIM/raw"), Category::photos);
}

// Below Android/media and Android/data the package folder names the group: a known app gets its
// own name, so its media and data add up together, and an unknown one keeps the three-part path.
// With no package folder, as for loose.txt, or elsewhere, the top folder stands.
TEST(PhoneStorageFolderName, AndroidsMediaAndDataFoldersCountByApp) {
    const struct {
        const char *top;
        const char *path;
        const char *name;
    } cases[] = {
        {"Android", "Android/media/com.whatsapp/WhatsApp/Media/a.jpg", "WhatsApp (in Android)"},
        {"Android", "Android/data/com.whatsapp/files/b.db", "WhatsApp (in Android)"},
        {"Android", "Android/media/com.example/x", "Android/media/com.example"},
        {"Android", "Android/data/com.example/cache/y", "Android/data/com.example"},
        {"Android", "Android/obb/game/main.obb", "Android"},
        {"Android", "Android/media/loose.txt", "Android"},
        {"DCIM", "DCIM/Camera/a.jpg", "DCIM"},
        {"(Top level)", "a.txt", "(Top level)"},
    };
    for (const auto &test : cases)
        EXPECT_EQ(PhoneStorageModel::folderName(test.top, test.path), test.name) << test.path;
}

TEST_F(PhoneStorageTest, TheWalkCountsEveryFileByKindAndTopFolder) {
    mtpkit::sim::AppPhoneTree files = tree(phone);
    files.file("top.txt", "1");
    files.file("DCIM/Camera/a.jpg", "22");
    files.file("DCIM/.thumbnails/t.jpg", "333");
    files.file("Android/media/com.whatsapp/WhatsApp/Media/v.opus", "4444");
    files.file("Android/data/com.whatsapp/files/k", "55555");
    files.file("Music/empty.mp3", "");
    PhoneStorageModel &model = scanned();
    EXPECT_FALSE(model.scanning());
    EXPECT_EQ(model.error(), std::nullopt);
    EXPECT_EQ(model.files(), 6);
    EXPECT_EQ(model.counted(), 15u);
    // Photos are 2 + 3 bytes, chats 4 + 5 and documents the single byte of top.txt. An empty file
    // still gives its kind an entry, here audio with 0.
    EXPECT_EQ(
        model.byCategory(),
        (std::map<Category, std::uint64_t>{
            {Category::photos, 5}, {Category::chats, 9}, {Category::audio, 0}, {Category::documents, 1}}));
    EXPECT_EQ(folders(),
              (QStringList{"WhatsApp (in Android) 9/2", "DCIM 5/2", "(Top level) 1/1", "Music 0/1"}));
    EXPECT_EQ(largest().front(), "Android/data/com.whatsapp/files/k");
    EXPECT_EQ(model.largest().size(), 6u);
}

TEST_F(PhoneStorageTest, OfEqualSizesTheFileWalkedFirstStaysAmongTheLargest) {
    const std::uint32_t folder = tree(phone).folder("F");
    // With big there are 22 files for a list of 20. The 21 equal ones compete for 19 places, so f0
    // to f18 stay and f19 and f20 drop out.
    for (int index = 0; index < 21; ++index)
        simulated(phone).addFile(PhoneStorage::internalID, folder, "f" + std::to_string(index),
                                 std::string(500, 'x'));
    simulated(phone).addFile(PhoneStorage::internalID, folder, "big", std::string(600, 'x'));
    scanned();
    QStringList expected{"F/big"};
    for (int index = 0; index < 19; ++index)
        expected << "F/f" + QString::number(index);
    EXPECT_EQ(largest(), expected);
}

TEST_F(PhoneStorageTest, UnseenIsTheUsedSpaceNoFileAccountsFor) {
    tree(phone).file("a.bin", std::string(50, 'a'));
    const mtpkit::MTPStorage real = phone.storages().front();
    // Unseen is capacity less free space less the 50 bytes counted: 1000 - 900 - 50 = 50. The
    // other rows would give zero or less, and must give 0 instead of wrapping round in unsigned
    // arithmetic, even where the free space exceeds the capacity.
    const struct {
        std::uint64_t capacity;
        std::uint64_t free;
        std::uint64_t unseen;
    } cases[] = {{1000, 900, 50}, {1000, 950, 0}, {1000, 980, 0}, {1000, 2000, 0}, {1000, 1000, 0}};
    for (const auto &test : cases) {
        mtpkit::MTPStorage as = real;
        as.capacity = test.capacity;
        as.freeSpace = test.free;
        EXPECT_EQ(scanned(as).unseen(), test.unseen) << test.capacity << " " << test.free;
    }
}

TEST_F(PhoneStorageTest, ARefusedFolderIsSkippedButARefusedRootEndsTheScan) {
    tree(phone).file("Open/a.txt", "aa");
    const std::uint32_t closed = tree(phone).folder("Android/data/com.private");
    tree(phone).file("Android/data/com.private/secret", "ssss");
    // Only the listing of this one folder is refused, so the file inside it is not counted and the
    // walk goes on to leave one file and one skipped folder.
    simulated(phone).faults().answerIn(closed, 0x2002);
    PhoneStorageModel &model = scanned();
    EXPECT_EQ(model.skippedFolders(), 1);
    EXPECT_EQ(model.error(), std::nullopt);
    EXPECT_EQ(model.files(), 1);

    simulated(phone).faults().answerIn(mtpkit::MTPRootHandle, 0x2002);
    // This call replaces the first model, so everything asked of `model` has to come before it.
    PhoneStorageModel &refused = scanned();
    EXPECT_FALSE(refused.scanning());
    ASSERT_TRUE(refused.error());
    EXPECT_FALSE(refused.error()->isEmpty());
    EXPECT_EQ(refused.files(), 0);
    EXPECT_EQ(refused.counted(), 0u);
    EXPECT_TRUE(refused.byCategory().empty());
    EXPECT_TRUE(refused.largest().empty());
}

TEST_F(PhoneStorageTest, CancellingKeepsWhatWasCountedWithoutAnError) {
    tree(phone).file("A/a.txt", "aa");
    const std::uint32_t second = tree(phone).folder("B");
    tree(phone).file("B/b.txt", "bbb");
    // Built by hand instead of through scanned(), because the command hook needs the model before
    // its walk starts.
    storage = std::make_shared<PhoneStorageModel>(phone, phone.storages().front());
    std::weak_ptr<PhoneStorageModel> weak = storage;
    auto fired = std::make_shared<std::atomic<bool>>(false);
    // The hook holds the model weakly, since it is kept by the phone and must not keep the model
    // alive.
    simulated(phone).onCommand([weak, second, fired](const mtpkit::sim::ReceivedCommand &command) {
        // Cancels once, when the phone is asked to list B, by which time A has been counted. The
        // exchange has to come last in the condition, or an unrelated command would use up the
        // single shot.
        if (command.operation == mtpkit::MTPOp::getObjectPropList && command.parameters[0] == second &&
            !fired->exchange(true))
            MainActor::post([weak] {
                if (const auto model = weak.lock())
                    model->cancel();
            });
    });
    storage->scan();
    ManualClock::settle();
    EXPECT_FALSE(storage->scanning());
    EXPECT_EQ(storage->error(), std::nullopt);
    EXPECT_EQ(storage->files(), 1);
    EXPECT_EQ(largest(), QStringList{"A/a.txt"});
}

TEST_F(PhoneStorageTest, AFolderListedInsideItselfIsEnteredOnce) {
    const std::uint32_t top = tree(phone).folder("A");
    const std::uint32_t inner = tree(phone).folder("A/B");
    const std::uint32_t file = tree(phone).file("A/B/c.txt", "cc");
    // B is made to list its own parent A, which would send an unguarded walk round A, B, A without
    // end. The file is put into that listing by hand too, and must still count once, as 2 bytes.
    simulated(phone).faults().listInside(inner, top);
    simulated(phone).faults().listInside(inner, file);
    PhoneStorageModel &model = scanned();
    EXPECT_EQ(model.files(), 1);
    EXPECT_EQ(model.counted(), 2u);
}

TEST_F(PhoneStorageTest, ALargeFileIsOnThisComputerWhereABackupOfThisPhoneCopiedIt) {
    tree(phone).file("DCIM/Camera/photo.jpg", "photo");
    tree(phone).file("Android/media/com.whatsapp/WhatsApp/Media/v.opus", "voice");
    tree(phone).file("Download/other.bin", "other");
    tree(phone).file("DCIM/zwsp\u200B.jpg", "saved");
    const fs::path photos = home() / "Photos";
    const fs::path apps = home() / "Apps";
    write(photos / "DCIM/Camera/photo.jpg", "photo");
    write(photos / "DCIM/zwsp\u200B.jpg", "saved"); // where an earlier build saved it
    write(apps / "WhatsApp/WhatsApp/Media/v.opus", "voice");
    write(photos / "Download/other.bin", "othe"); // another size

    // The folder is given as "dcim" while the phone has "DCIM", so the match must not depend on
    // case.
    const auto savePhotos = [&](const QString &storageName) {
        PhotoBackupSettings{storageName, {"dcim", "Download"}, Convert::fromPath(photos), false}.save(
            phone.historyKey());
    };
    savePhotos(storageName(phone));
    AppBackupSettings app;
    app.storage = "SD card"; // not compared
    app.apps = {"whatsapp"};
    app.destination = apps;
    app.save(phone.historyKey());
    scanned();
    QStringList expected{"DCIM/Camera/photo.jpg (on Mac)",
                         "Android/media/com.whatsapp/WhatsApp/Media/v.opus (on Mac)", "Download/other.bin",
                         "DCIM/zwsp\u200B.jpg (on Mac)"};
    // All four files are 5 bytes long, so their order among the largest depends on the walk alone.
    // Sorting both lists keeps that out of the test.
    std::ranges::sort(expected);
    QStringList shown = largest();
    std::ranges::sort(shown);
    EXPECT_EQ(shown, expected);

    // Overwrites the photo settings under the same key. The copy is still on disk, but the
    // settings now speak of another storage, so the mark must go.
    savePhotos("SD card");
    scanned();
    EXPECT_TRUE(largest().contains("DCIM/Camera/photo.jpg")) << "the photo backup of another storage";
}

// Names that become one name here ("a<TAB>b.jpg" and "a_b.jpg") are two files, each with a
// copy of its own, in a photo backup and in an app backup alike: with one copy here, only
// the file whose own copy it is shows as on this computer.
TEST_F(PhoneStorageTest, OfTwoFilesWhoseNamesBecomeOneHereOnlyTheOneWhoseCopyIsHereIsOnThisComputer) {
    const fs::path photos = home() / "Photos";
    const fs::path apps = home() / "Apps";
    PhotoBackupSettings{storageName(phone), {"DCIM"}, Convert::fromPath(photos), false}.save(
        phone.historyKey());
    AppBackupSettings app;
    app.apps = {"whatsapp"};
    app.destination = apps;
    app.save(phone.historyKey());
    const std::string media = "Android/media/com.whatsapp/WhatsApp/Media/";
    // Each pair is a place on the phone and the folder here that its backup copies into.
    const std::pair<std::string, fs::path> places[] = {{"DCIM/", photos / "DCIM"},
                                                       {media, apps / "WhatsApp/WhatsApp/Media"}};
    for (const mtpkit::sim::TwinNames &twins : mtpkit::sim::TwinNames::all())
        for (const bool twinCopied : {true, false}) {
            SCOPED_TRACE(twins.what +
                         (twinCopied ? ", the twin's copy here" : ", the plain one's copy here"));
            // A copy left from the previous round would make both names look copied.
            fs::remove_all(photos);
            fs::remove_all(apps);
            std::vector<std::uint32_t> files;
            QStringList expected;
            for (const auto &[phonePlace, here] : places) {
                for (const auto &[name, bytes] : twins.listed()) {
                    files.push_back(tree(phone).file(phonePlace + name, bytes));
                    // True for the twin when its copy is here, and for the plain name when it is
                    // not.
                    const bool copied = (name == twins.twin) == twinCopied;
                    expected << QString::fromStdString(phonePlace + name) + (copied ? " (on Mac)" : "");
                }
                write(here / (twinCopied ? twins.twinHere : twins.plainHere),
                      twinCopied ? twins.twinBytes : twins.plainBytes);
            }

            scanned();

            QStringList shown = largest();
            std::ranges::sort(shown);
            std::ranges::sort(expected);
            EXPECT_EQ(shown, expected);
            // Files left on the phone would show up among the next round's largest.
            for (const std::uint32_t file : files)
                simulated(phone).remove(file);
        }
}
