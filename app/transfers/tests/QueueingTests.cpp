/*
 * Checks how downloads and uploads are named, planned and brought to an end. The naming tests call
 * the manager's static functions directly, while the others copy between a simulated phone and a
 * real temporary folder. Queueing and transferring go on after the call that starts them, so a
 * test lets the work settle before it looks at the items, the phone or the disk. Where an item has
 * to stay queued, the device is paused before the item is added.
 */
#include "CopyFixture.h"

#include "app/platform/MainActor.h"
#include "app/transfers/LocalName.h"
#include "app/transfers/TakenNames.h"
#include "app/transfers/TransferError.h"

#include "MTPKit/runtime/CancellationError.h"

#include <gmock/gmock.h>

#include "testsupport/app/PrivateMountNamespace.h"

#include <sys/mount.h>
#include <sys/stat.h>

using namespace corvane;
using namespace corvane::test;
using ::testing::ElementsAre;

namespace {

using QueueingTest = CopyTest;

// One row of the naming table: the name asked for, the names already present, and the name that
// must come out.
struct NameCase {
    const char *proposed;
    std::vector<const char *> taken;
    const char *expected;
};

TEST(UniqueName, CleansThenNumbersFromOneAmongNamesAsThePhoneComparesThem) {
    const std::vector<NameCase> cases = {
        {"a/b", {}, "a_b"},
        {"", {}, "_"},
        {"..", {}, "_.."},
        {".", {}, "_."},
        {"photo.jpg", {"photo.jpg"}, "photo (1).jpg"},
        {"photo.jpg", {"photo.jpg", "photo (1).jpg"}, "photo (2).jpg"},
        {"archive.tar.gz", {"archive.tar.gz"}, "archive.tar (1).gz"},
        {"README", {"README"}, "README (1)"},
        {".hidden", {".hidden"}, ".hidden (1)"},
        {"caf\u00e9.txt", {"cafe\u0301.txt"}, "caf\u00e9 (1).txt"},
        // The phone's shared storage ignores case: one name in two letter cases is taken.
        {"Photo.jpg", {"photo.jpg"}, "Photo (1).jpg"},
        {"img_0016.jpg", {"IMG_0016.jpg", "IMG_0016 (1).JPG"}, "img_0016 (2).jpg"},
        {"UP", {"up"}, "UP (1)"},
        {"CAF\u00c9.txt", {"cafe\u0301.txt"}, "CAF\u00c9 (1).txt"},
        {"Photo.jpg", {"photo.jpeg"}, "Photo.jpg"},
    };
    for (const NameCase &test : cases) {
        std::set<QString> taken;
        for (const char *name : test.taken)
            taken.insert(QString::fromUtf8(name));
        EXPECT_EQ(TransferManager::uniqueName(QString::fromUtf8(test.proposed), taken),
                  QString::fromUtf8(test.expected))
            << test.proposed;
    }
}

TEST(UniqueName, ALongNameStaysWithinThePhonesLimitWhenNumbered) {
    const QString name = QString(300, QChar(0x00e9)) + ".jpg";
    // The inner call gives the shortened name, which is then passed as taken. The outer call must
    // therefore number it, and has to cut the stem further so that " (1)" and ".jpg" still fit in
    // 255 UTF-16 units.
    const QString picked = TransferManager::uniqueName(name, {TransferManager::uniqueName(name, {})});
    EXPECT_LE(picked.size(), 255);
    EXPECT_TRUE(picked.endsWith(" (1).jpg"));
}

// Shared by countedFold and the test below, which sets it to zero before each phase it measures.
int folds = 0;

// Folds as LocalName does and counts the call, so the test can measure work done inside
// TakenNames.
QString countedFold(const QString &name) {
    ++folds;
    return LocalName::caseless(name);
}

TEST(UniqueName, PickingNamesForAWholeFolderFoldsEachNameOnce) {
    // A folder of 1,000 names, then 1,000 picks of which every other is taken in other
    // letter case: each name is folded as it joins and as it is looked up, never again.
    folds = 0;
    std::set<QString> listed;
    for (int index = 0; index < 1000; ++index)
        listed.insert(QStringLiteral("IMG_%1.jpg").arg(index));
    TakenNames taken(listed, &countedFold);
    EXPECT_EQ(folds, 1000);
    folds = 0;
    int numbered = 0;
    for (int index = 0; index < 1000; ++index) {
        // Even picks differ from a listed name only in letter case and must be numbered; odd picks
        // are new and come back unchanged. That makes 500 of each.
        const QString proposed = index % 2 == 0 ? QStringLiteral("img_%1.JPG").arg(index)
                                                : QStringLiteral("new_%1.jpg").arg(index);
        const QString picked = TransferManager::uniqueName(proposed, taken);
        numbered += picked != proposed;
        // The caller records the pick itself; uniqueName only looks names up, so without this a
        // later pick could be given the same name.
        taken.add(picked);
    }
    EXPECT_EQ(numbered, 500);
    // The proposal, the numbered name tried for a taken one, and the name picked.
    EXPECT_EQ(folds, 1000 + 500 + 1000);
}

TEST(UniqueURL, TakesTheFirstFreeNumberedNameAndCountsADanglingLinkAsTaken) {
    QTemporaryDir temporary;
    const fs::path folder = Convert::toPath(temporary.path());
    EXPECT_EQ(TransferManager::uniqueURL(folder, "a/b.jpg"), folder / "a_b.jpg");
    std::ofstream(folder / "IMG_0001.jpg") << "x";
    EXPECT_EQ(TransferManager::uniqueURL(folder, "IMG_0001.jpg"), folder / "IMG_0001 (1).jpg");
    // A link to nothing still holds its name: placing a file there would fail.
    fs::create_symlink(folder / "nowhere", folder / "IMG_0001 (1).jpg");
    // The target "nowhere" was never created, so an existence check that follows links would
    // wrongly report "IMG_0001 (1).jpg" as free.
    EXPECT_EQ(TransferManager::uniqueURL(folder, "IMG_0001.jpg"), folder / "IMG_0001 (2).jpg");
}

TEST(UniqueURL, ANameTooLongForTheFileSystemIsCutKeepingItsExtension) {
    QTemporaryDir temporary;
    const fs::path folder = Convert::toPath(temporary.path());
    // The limit here is in bytes, not characters: 200 times "é" is only 200 characters but 400
    // bytes in UTF-8, so the stem has to be cut.
    const fs::path picked = TransferManager::uniqueURL(folder, QString(200, QChar(0x00e9)) + ".jpg");
    EXPECT_LE(picked.filename().string().size(), 255u);
    EXPECT_EQ(picked.extension(), ".jpg");
}

TEST_F(QueueingTest, AnEmptyListQueuesNothing) {
    manager->enqueueDownloads({}, device(), here, [](const mtpkit::MTPObject &) { return QString(); });
    ManualClock::settle();
    EXPECT_TRUE(manager->items().empty());
}

TEST_F(QueueingTest, PhoneNamesBecomeOneCleanNameInTheChosenFolder) {
    struct Case {
        // A std::string, because one of the names holds a zero byte that a plain C string would
        // end at.
        std::string phoneName;
        std::string itemName;
    };
    // The phone refuses such names itself, so they are planted as they would be listed.
    const std::vector<Case> cases = {
        {"a/b", "a_b"}, {"..", "_.."}, {".", "_."}, {"", "_"}, {std::string("a\0b", 3), "a_b"}};
    for (const Case &test : cases) {
        // Only this copy of the listing entry is renamed. The phone still holds plain.txt, so the
        // content arrives whatever the name says.
        mtpkit::MTPObject object = objectOf(addFile("plain.txt", "abc"));
        object.name = test.phoneName;
        manager->enqueueDownloads({object}, device(), here,
                                  [this](const mtpkit::MTPObject &) { return storageName(); });
        ManualClock::settle();
        ASSERT_FALSE(manager->items().empty());
        const Item item = manager->items().back();
        EXPECT_EQ(item->name.toStdString(), test.itemName) << test.phoneName;
        // The phone path keeps the name exactly as listed; only the item's own name is cleaned.
        EXPECT_EQ(item->phonePath(), storageName() + "/" + Convert::toQString(test.phoneName));
        ASSERT_TRUE(item->resultURL());
        // A name such as ".." must not lead out of the chosen folder. The file name is not
        // compared, since two of the cases clean to "a_b" in the same folder.
        EXPECT_EQ(item->resultURL()->parent_path(), here);
        EXPECT_EQ(read(*item->resultURL()), "abc");
    }
}

TEST_F(QueueingTest, APhoneFolderBecomesAFreeFolderWithItsFilesQueuedDepthFirst) {
    const std::uint32_t dcim = phone->addFolder(storage, mtpkit::MTPRootHandle, "DCIM");
    const std::uint32_t camera = phone->addFolder(storage, dcim, "Camera");
    addFile("b.jpg", "bb", camera);
    addFile("a.jpg", "a", dcim);
    addFile(".hidden", "h", dcim);
    // With "DCIM" and "DCIM (1)" both present, the download has to land in "DCIM (2)". Only the
    // top folder is renumbered; "Camera" inside it keeps its name.
    fs::create_directory(here / "DCIM");
    fs::create_directory(here / "DCIM (1)");

    download(dcim, here);

    std::vector<QString> paths;
    for (const Item &item : manager->items())
        paths.push_back(item->phonePath());
    const QString root = storageName() + "/DCIM";
    // Camera was added to DCIM first, so its file comes before the files beside it. Hidden files
    // are included, whereas an uploaded folder leaves them out.
    EXPECT_THAT(paths, ElementsAre(root + "/Camera/b.jpg", root + "/a.jpg", root + "/.hidden"));
    EXPECT_EQ(read(here / "DCIM (2)" / "Camera" / "b.jpg"), "bb");
    EXPECT_EQ(read(here / "DCIM (2)" / ".hidden"), "h");
}

TEST_F(QueueingTest, AFolderThatCannotBeMadeIsListedAsOneFailedItemAndTheNextObjectIsStillPlanned) {
    RUN_IN_PRIVATE_MOUNT_NAMESPACE();
    const std::uint32_t folder = phone->addFolder(storage, mtpkit::MTPRootHandle, "Music");
    const std::uint32_t file = addFile("song.mp3", "la");
    const fs::path readOnly = here / "locked";
    fs::create_directory(readOnly);
    // A read-only mount refuses writes even to root, which permission bits would not, and it
    // yields the exact error text compared below.
    ASSERT_EQ(::mount("tmpfs", readOnly.c_str(), "tmpfs", MS_RDONLY, nullptr), 0);

    manager->enqueueDownloads({objectOf(folder), objectOf(file)}, device(), readOnly,
                              [this](const mtpkit::MTPObject &) { return storageName(); });
    ManualClock::settle();

    ASSERT_EQ(manager->items().size(), 2u);
    EXPECT_EQ(manager->items()[0]->name, "Music");
    EXPECT_EQ(stateName(manager->items()[0]->state()), "failed: Read-only file system");
    // The file itself cannot be written there either: the run fails with the same error.
    EXPECT_EQ(stateName(manager->items()[1]->state()), "failed: Read-only file system");
    // The folder's item never ran a transfer of its own, yet it is reported as finished just like
    // the file's.
    EXPECT_EQ(finished.size(), 2u);
    ::umount(readOnly.c_str());
}

TEST_F(QueueingTest, AMissingDownloadFolderIsMadeAndAFileInItsPlaceFailsTheItem) {
    const std::uint32_t file = addFile("song.mp3", "la");
    // Neither "new" nor "deeper" exists, so more than one level has to be made.
    const Item made = download(file, here / "new" / "deeper");
    EXPECT_EQ(stateName(made->state()), "completed");
    write(here / "plain", "not a folder");
    const Item blocked = download(file, here / "plain");
    EXPECT_EQ(blocked->state().kind, State::Kind::failed);
    // The failed download must leave the file that stood in the folder's place untouched.
    EXPECT_EQ(read(here / "plain"), "not a folder");
}

TEST_F(QueueingTest, DownloadReturnsTheFileOnceItIsInPlace) {
    const std::uint32_t file = addFile("note.txt", "hello");
    std::optional<fs::path> result;
    // A QCoro task starts when called and runs to its first wait, so run() can return before the
    // result is set. The captures live in the lambda object and not in the coroutine, so the
    // lambda must stay a named local that outlives the wait.
    auto run = [&]() -> QCoro::Task<> {
        result = co_await manager->download(objectOf(file), device(), here, storageName());
    };
    run();
    ManualClock::settle();
    clock->advance(std::chrono::seconds(1));
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, here / "note.txt");
    EXPECT_EQ(read(*result), "hello");
}

TEST_F(QueueingTest, DownloadOfAFolderWaitsForEveryFileAndThrowsTheFirstFailure) {
    const std::uint32_t folder = phone->addFolder(storage, mtpkit::MTPRootHandle, "Docs");
    addFile("one.txt", "1", folder);
    const std::uint32_t gone = addFile("two.txt", "2", folder);
    const std::uint32_t empty = phone->addFolder(storage, mtpkit::MTPRootHandle, "Empty");
    // The handler is called for each command, so it looks the file up first and removes it only
    // once. The removal comes after the folder was planned, which makes the second item fail
    // during its run and not drop out of the plan.
    phone->onCommand([&](const mtpkit::sim::ReceivedCommand &command) {
        // The second file vanishes once the first is being read.
        if (command.operation == 0x95C1 || command.operation == 0x1009)
            if (phone->object(gone))
                phone->remove(gone);
    });

    std::optional<QString> failure;
    auto run = [&](mtpkit::MTPObject object) -> QCoro::Task<> {
        try {
            co_await manager->download(object, device(), here, storageName());
        } catch (const TransferError &error) {
            failure = error.description();
        }
    };
    run(objectOf(folder));
    ManualClock::settle();
    clock->advance(std::chrono::seconds(1));
    ASSERT_TRUE(failure);
    EXPECT_FALSE(failure->isEmpty());
    // The failure of the second file does not undo the first, which stays in place.
    EXPECT_EQ(read(here / "Docs" / "one.txt"), "1");

    std::optional<fs::path> folderMade;
    auto runEmpty = [&]() -> QCoro::Task<> {
        folderMade = co_await manager->download(objectOf(empty), device(), here, storageName());
    };
    runEmpty();
    ManualClock::settle();
    // An empty folder has no files to wait for, but it is still made and its path returned.
    EXPECT_EQ(folderMade, here / "Empty");
}

TEST_F(QueueingTest, AStoppedDownloadWaitEndsCancelledAndLeavesTheItemsQueued) {
    const std::uint32_t file = addFile("note.txt", "hello");
    // A paused device never starts the item, so the wait can end only through the stop request.
    manager->pause({deviceID()});
    std::stop_source stop;
    bool cancelled = false;
    auto run = [&]() -> QCoro::Task<> {
        try {
            co_await manager->download(objectOf(file), device(), here, storageName(), stop.get_token());
        } catch (const mtpkit::CancellationError &) {
            cancelled = true;
        }
    };
    run();
    // Lets the download queue its item and begin waiting, so that the stop reaches a wait already
    // under way.
    ManualClock::settle();
    stop.request_stop();
    ManualClock::settle();
    EXPECT_TRUE(cancelled);
    // Stopping ends the caller's wait only; the item stays with the manager and is not cancelled.
    EXPECT_EQ(stateName(manager->items().back()->state()), "queued");
}

// --- Uploads ---

TEST_F(QueueingTest, UploadsGetNamesFreeInThePhoneFolderAndAmongEachOther) {
    write(here / "photo.jpg", "p");
    fs::create_directory(here / "other");
    write(here / "other" / "photo.jpg", "q");
    addFile("photo.jpg", "old");
    addFile("photo (1).jpg", "older");

    // The last argument lists the names already in the phone folder. Both sources are called
    // photo.jpg, so the second must also avoid the name just given to the first: "photo (2).jpg"
    // is followed by "photo (3).jpg".
    manager->enqueueUploads({here / "photo.jpg", here / "other" / "photo.jpg"}, device(), storage,
                            mtpkit::MTPRootHandle, storageName(), {"photo.jpg", "photo (1).jpg"});
    ManualClock::settle();

    std::vector<QString> names;
    for (const Item &item : manager->items())
        names.push_back(item->name);
    EXPECT_THAT(names, ElementsAre("photo (2).jpg", "photo (3).jpg"));
    EXPECT_THAT(phoneNames(), ElementsAre("photo.jpg", "photo (1).jpg", "photo (2).jpg", "photo (3).jpg"));
    EXPECT_EQ(manager->items()[0]->phonePath(), storageName() + "/photo (2).jpg");
}

TEST_F(QueueingTest, AnUploadOfManyFilesLetsTheEventLoopRunWhileItIsPlanned) {
    std::vector<fs::path> files;
    for (int index = 0; index < 1000; ++index) {
        files.push_back(here / ("IMG_" + std::to_string(index) + ".jpg"));
        write(files.back(), "x");
    }
    // Nothing is sent while the device is paused, so the item count reflects planning alone.
    manager->pause({deviceID()});
    std::optional<std::size_t> plannedAtTheFirstTurn;
    // Posted before the upload is queued, so it runs at the first turn of the event loop. Seeing 0
    // items would mean planning had not begun by then, and seeing all 1,000 that it had held the
    // loop until it was finished.
    MainActor::post([&] { plannedAtTheFirstTurn = manager->items().size(); });

    manager->enqueueUploads(files, device(), storage, mtpkit::MTPRootHandle, storageName(), {});
    ManualClock::settle();

    ASSERT_TRUE(plannedAtTheFirstTurn);
    EXPECT_GT(*plannedAtTheFirstTurn, 0u);
    EXPECT_LT(*plannedAtTheFirstTurn, files.size()) << "the whole plan ran before the window had a turn";
    EXPECT_EQ(manager->items().size(), files.size());
}

TEST_F(QueueingTest, AFolderIsMadeOnThePhoneThenItsVisibleEntriesGoInCodePointOrder) {
    const fs::path folder = here / "Trip";
    fs::create_directory(folder);
    // Each file holds its own name as content, so a renamed upload can be traced back to its
    // source.
    for (const char *name : {"b.txt", "B.txt", "a.txt", ".hidden", "é.txt", "éa.txt"})
        write(folder / name, name);
    fs::create_directory(folder / "empty");
    std::vector<std::uint32_t> refreshed;
    std::vector<mtpkit::MTPObject> made;
    // Called for folders made on the phone as well as for files sent; the parent it reports is the
    // folder whose listing has changed.
    transferHost.onUploadFinished = [&](std::uint64_t, std::uint32_t, std::uint32_t parent,
                                        const std::optional<mtpkit::MTPObject> &object) {
        refreshed.push_back(parent);
        ASSERT_TRUE(object) << "each says what it made";
        made.push_back(*object);
    };

    manager->enqueueUploads({folder}, device(), storage, mtpkit::MTPRootHandle, storageName(), {});
    ManualClock::settle();

    // Folders do not become items here: "Trip" and "empty" are made on the phone, but only the
    // five files are listed. Capital "B" sorts before the small letters, so B.txt claims the name
    // first and b.txt is the one numbered.
    std::vector<QString> names;
    for (const Item &item : manager->items())
        names.push_back(item->name);
    // Composed, "é" sorts as one code point: "é.txt" before "éa.txt".
    // The phone takes b.txt for B.txt, so it goes under a name of its own.
    EXPECT_THAT(names, ElementsAre("B.txt", "a.txt", "b (1).txt", "é.txt", "éa.txt"));
    const std::optional<std::uint32_t> trip = phone->find(storage, "Trip");
    ASSERT_TRUE(trip);
    EXPECT_TRUE(phone->find(storage, "Trip/empty"));
    EXPECT_FALSE(phone->find(storage, "Trip/.hidden"));
    EXPECT_EQ(manager->items()[0]->phonePath(), storageName() + "/Trip/B.txt");
    // Each new folder refreshes the folder that holds it, before its files are sent.
    EXPECT_EQ(refreshed.front(), mtpkit::MTPRootHandle);
    // The subfolder and the five files.
    EXPECT_EQ(std::count(refreshed.begin(), refreshed.end(), *trip), 6);
    for (const mtpkit::MTPObject &object : made) {
        const std::optional<mtpkit::sim::PhoneObject> there = phone->object(object.handle);
        ASSERT_TRUE(there);
        EXPECT_EQ(there->name, object.name);
        EXPECT_EQ(object.isFolder(), object.name == "Trip" || object.name == "empty") << object.name;
    }
    for (const Item &item : manager->items())
        EXPECT_EQ(item->state().kind, State::Kind::completed) << item->name.toStdString();
    const std::optional<std::uint32_t> small = phone->find(storage, "Trip/b (1).txt");
    ASSERT_TRUE(small);
    const std::vector<std::uint8_t> bytes = phone->bytes(*small);
    // The content shows that the numbered file came from the local b.txt and did not swap places
    // with B.txt.
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "b.txt");
}

TEST_F(QueueingTest, OnlyWhatReadsAsARegularFileIsQueuedAndLinksAreNeverFollowedIntoFolders) {
    const fs::path folder = here / "Mixed";
    fs::create_directory(folder);
    write(folder / "file.txt", "data");
    // Opening a pipe for reading normally blocks until something writes to it, so it has to be
    // recognised by its type and not by trying to read it.
    ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
    fs::create_symlink(folder / "file.txt", folder / "link to file");
    fs::create_symlink(here, folder / "link to folder");
    // This link points at the folder that contains it; a walk that followed it would descend
    // without end.
    fs::create_symlink(folder, folder / "loop");
    fs::create_symlink(folder / "missing", folder / "dangling");

    manager->enqueueUploads({folder}, device(), storage, mtpkit::MTPRootHandle, storageName(), {});
    ManualClock::settle();

    std::map<QString, QString> outcomes;
    for (const Item &item : manager->items())
        outcomes[item->name] = stateName(item->state());
    const auto notRegular = [](const QString &name) {
        return "failed: “" + name + "” is not a regular file, so it was not uploaded";
    };
    // A link to a regular file is uploaded under the link's own name. Everything else that is
    // refused still gets a failed item, so the user can see what was left out.
    EXPECT_EQ(outcomes, (std::map<QString, QString>{{"dangling", notRegular("dangling")},
                                                    {"file.txt", "completed"},
                                                    {"link to file", "completed"},
                                                    {"link to folder", notRegular("link to folder")},
                                                    {"loop", notRegular("loop")},
                                                    {"pipe", notRegular("pipe")}}));
    const std::optional<std::uint32_t> linked = phone->find(storage, "Mixed/link to file");
    ASSERT_TRUE(linked);
    EXPECT_EQ(phone->bytes(*linked), std::vector<std::uint8_t>({'d', 'a', 't', 'a'}));
}

TEST_F(QueueingTest, AFileReplacedByAPipeBeforeItsTurnFailsWithoutOpeningIt) {
    write(here / "later.txt", "soon");
    // The pause lets the file be planned while it is still regular and swapped before its run, so
    // the check at planning time cannot catch it; the type has to be checked again when the run
    // starts.
    manager->pause({deviceID()});
    manager->enqueueUploads({here / "later.txt"}, device(), storage, mtpkit::MTPRootHandle, storageName(),
                            {});
    ManualClock::settle();
    fs::remove(here / "later.txt");
    ASSERT_EQ(::mkfifo((here / "later.txt").c_str(), 0600), 0);

    manager->resume({deviceID()});
    ManualClock::settle();

    EXPECT_EQ(stateName(manager->items().back()->state()),
              "failed: “later.txt” is not a regular file, so it was not uploaded");
    // The failure comes before anything is created on the phone, so no empty file is left there.
    EXPECT_FALSE(phone->find(storage, "later.txt"));
}

TEST_F(QueueingTest, AFileThatIsGoneFailsItsUploadWithTheSystemsError) {
    // A path given directly that does not exist reports the system's error, unlike the dangling
    // link found inside a folder above, which is reported as not a regular file.
    manager->enqueueUploads({here / "nothing.txt"}, device(), storage, mtpkit::MTPRootHandle, storageName(),
                            {});
    ManualClock::settle();
    EXPECT_EQ(stateName(manager->items().back()->state()), "failed: No such file or directory");
}

} // namespace
