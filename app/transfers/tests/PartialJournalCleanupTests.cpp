/*
 * Tests the clean-up that a new run makes of partial files which earlier runs left behind. A test
 * makes a real file in a JournalScene, writes a journal entry for it, often with the file or the
 * entry altered, and starts cleanOrphans(). The report then says for each judged entry whether the
 * file was deleted, the entry dropped, or the entry kept for a later run. The main tables compare
 * snapshots of the scene to show that no other file was touched, and the journal is read back to
 * see which entries stay.
 */
#include "app/platform/MainActor.h"
#include "app/transfers/tests/JournalScene.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;
using Entry = PartialJournal::Entry;
using Outcome = PartialJournal::Outcome;
using Reason = PartialJournal::Reason;

namespace corvane {
// GoogleTest finds this printer by argument-dependent lookup, so it has to stay in the namespace
// of Outcome. Both tables are indexed by enum value: their order must follow the enumerators, and
// a new reason needs its text at the matching place. A dropped malformed entry prints as
// dropped(malformed); an outcome without a reason prints its kind alone.
void PrintTo(const PartialJournal::Outcome &outcome, std::ostream *out) {
    static const char *const reasons[] = {"malformed",    "badName",
                                          "notOwnedName", "duplicate",
                                          "rootGone",     "rootNotAFolder",
                                          "wrongVolume",  "volumeUnverifiable",
                                          "missing",      "mismatch",
                                          "notLasting",   "removeFailed",
                                          "volumeAway",   "otherInstanceRunning",
                                          "expired"};
    static const char *const kinds[] = {"dropped", "kept", "deleted"};
    *out << kinds[static_cast<int>(outcome.kind)];
    if (outcome.reason)
        *out << "(" << reasons[static_cast<int>(*outcome.reason)] << ")";
}
} // namespace corvane

namespace {

constexpr double day = 24 * 60 * 60;

// Runs the clean-up of a new run over the journal file as it stands.
PartialJournal::CleanupReport cleanUp(JournalScene &scene, QUuid session = QUuid::createUuid()) {
    auto journal = scene.journal(session);
    std::optional<PartialJournal::CleanupReport> report;
    journal->cleanOrphans([&](const PartialJournal::CleanupReport &r) { report = r; });
    // Called for its wait: the callback runs on another thread and writes to report, a local that
    // must not be read or go out of scope before that.
    journal->lastReport();
    EXPECT_TRUE(report);
    return report.value_or(PartialJournal::CleanupReport{});
}

// A partial file owned by `owner`, with the entry an earlier run wrote for it.
struct Leftover {
    Leftover(JournalScene &scene, const fs::path &folder, const std::string &fileName = "a.jpg",
             QUuid owner = QUuid::createUuid())
        : owner(owner), path(scene.makeFile(folder / JournalScene::partialName(fileName, owner))),
          entry(JournalScene::entryFor(path, owner)) {}

    // The file is made first because the entry is taken from it, so path must stay declared before
    // entry. Nothing here removes the file, which therefore outlives the Leftover.
    QUuid owner;
    fs::path path;
    Entry entry;
};

// Swaps another file in under the same name, so the name still fits the entry while the inode
// number does not.
void replaceWithNewFile(const fs::path &path) {
    // Made before the old one goes, so it cannot get the old inode number.
    mtpkit::test::TemporaryFolder::write(path.string() + ".new", "12345");
    fs::rename(path.string() + ".new", path);
}

} // namespace

TEST(PartialJournalCleanup, DeletesOnlyTheFileThatIsStillTheOneRecorded) {
    struct Case {
        const char *what;
        std::function<void(JournalScene &, Leftover &)> arrange;
        Outcome outcome;
    };
    // Moves the case to another folder by making a second file there for the same owner. The first
    // one stays in downloads with no entry of its own, and the snapshots check that it is left as
    // it was.
    const auto under = [](const char *folder) {
        return
            [folder](JournalScene &s, Leftover &l) { l = Leftover(s, s.folder / folder, "a.jpg", l.owner); };
    };
    // A partial file may have grown since its entry was written but not shrunk, so one byte more
    // in the entry is a mismatch. Boot times less than a second apart count as one boot: 0.9 s off
    // is still deleted, while 1 s off is another boot, where a volume known only by device number
    // cannot be verified. The process's own ID does not count as another running instance, but its
    // parent's does.
    const Case cases[] = {
        {"the recorded file", [](JournalScene &, Leftover &) {}, Outcome::deleted()},
        {"grown since it was noted",
         [](JournalScene &, Leftover &l) { std::ofstream(l.path, std::ios::app) << "more"; },
         Outcome::deleted()},
        {"written by this process's ID", [](JournalScene &, Leftover &l) { l.entry.pid = ::getpid(); },
         Outcome::deleted()},
        {"a boot time less than a second off", [](JournalScene &, Leftover &l) { l.entry.boot += 0.9; },
         Outcome::deleted()},
        {"smaller than recorded", [](JournalScene &, Leftover &l) { l.entry.size += 1; },
         Outcome::dropped(Reason::mismatch)},
        {"with a second link",
         [](JournalScene &, Leftover &l) { fs::create_hard_link(l.path, l.path.string() + "2"); },
         Outcome::dropped(Reason::mismatch)},
        {"replaced by another file", [](JournalScene &, Leftover &l) { replaceWithNewFile(l.path); },
         Outcome::dropped(Reason::mismatch)},
        {"replaced by a link to it",
         [](JournalScene &, Leftover &l) {
             // The recorded file keeps its inode under the new name, so following the link would
             // find a match. The link itself is what has to be judged.
             fs::rename(l.path, l.path.string() + ".kept");
             fs::create_symlink(l.path.filename().string() + ".kept", l.path);
         },
         Outcome::dropped(Reason::mismatch)},
        {"on another device this boot", [](JournalScene &, Leftover &l) { l.entry.device += 1; },
         Outcome::dropped(Reason::mismatch)},
        {"gone", [](JournalScene &, Leftover &l) { fs::remove(l.path); }, Outcome::dropped(Reason::missing)},
        {"a device-numbered volume of another boot", [](JournalScene &, Leftover &l) { l.entry.boot += 1; },
         Outcome::dropped(Reason::volumeUnverifiable)},
        {"another volume now", [](JournalScene &, Leftover &l) { l.entry.volume = "uuid:1234-ABCD"; },
         Outcome::dropped(Reason::wrongVolume)},
        {"another volume mounted where a drive was",
         [&](JournalScene &s, Leftover &l) {
             // Where drives are mounted, a strange volume only means that another drive is there
             // now, so the entry is kept. The same mismatch in downloads, one row up, drops it.
             under("media/user/Disk/DCIM")(s, l);
             l.entry.volume = "uuid:1234-ABCD";
         },
         Outcome::kept(Reason::wrongVolume)},
        {"on a drive that is away",
         [&](JournalScene &s, Leftover &l) {
             // Taking away the whole mount folder stands for an unmounted drive. The entry is
             // kept, since the file may come back with the drive.
             under("media/user/Disk/DCIM")(s, l);
             fs::remove_all(s.folder / "media/user/Disk");
         },
         Outcome::kept(Reason::volumeAway)},
        {"on a drive mounted by hand that is away",
         [&](JournalScene &s, Leftover &l) {
             under("media/Stick/DCIM")(s, l);
             fs::remove_all(s.folder / "media/Stick");
         },
         Outcome::kept(Reason::volumeAway)},
        {"in a folder that is gone",
         [&](JournalScene &s, Leftover &l) {
             // Downloads is no place for mounts, so a folder missing there is taken as gone and
             // the entry is dropped.
             under("downloads/sub")(s, l);
             fs::remove_all(s.folder / "downloads/sub");
         },
         Outcome::dropped(Reason::rootGone)},
        {"in a folder that became a file",
         [&](JournalScene &s, Leftover &l) {
             under("downloads/sub")(s, l);
             fs::remove_all(s.folder / "downloads/sub");
             mtpkit::test::TemporaryFolder::write(s.folder / "downloads/sub", "");
         },
         Outcome::dropped(Reason::rootGone)},
        {"in a folder that became a link",
         [&](JournalScene &s, Leftover &l) {
             // The recorded file still exists and can be reached through the link, but a root that
             // is now a link is not followed.
             under("downloads/sub")(s, l);
             fs::rename(s.folder / "downloads/sub", s.folder / "downloads/moved");
             fs::create_directory_symlink("moved", s.folder / "downloads/sub");
         },
         Outcome::dropped(Reason::rootNotAFolder)},
        {"behind a loop of links",
         [&](JournalScene &s, Leftover &l) {
             fs::create_symlink("loop", s.folder / "loop");
             l.entry.root = JournalScene::realPath(s.folder.path()) + "/loop/sub";
         },
         Outcome::dropped(Reason::rootNotAFolder)},
        {"written by a process that still runs",
         [](JournalScene &, Leftover &l) { l.entry.pid = ::getppid(); },
         Outcome::kept(Reason::otherInstanceRunning)},
    };
    for (const Case &c : cases) {
        JournalScene scene;
        Leftover leftover(scene, scene.folder / "downloads");
        c.arrange(scene, leftover);
        scene.writeJournal(std::vector{leftover.entry});
        // Taken after the case is arranged, so that only the clean-up's own changes can show up as
        // a difference.
        const auto before = scene.folder.snapshot();

        const PartialJournal::CleanupReport report = cleanUp(scene);
        EXPECT_EQ(report.outcomes, std::vector{c.outcome}) << c.what;
        EXPECT_FALSE(report.onMainThread);
        auto expected = before;
        if (c.outcome == Outcome::deleted()) {
            expected.erase(leftover.path.lexically_relative(scene.folder.path()).string());
            EXPECT_EQ(report.deleted(), 1u);
        }
        auto after = scene.folder.snapshot();
        // The journal itself is rewritten when an entry leaves it.
        for (auto *files : {&expected, &after})
            files->erase("journal/Partial Downloads.json");
        EXPECT_EQ(after, expected) << c.what;
        // Deleted and dropped entries both leave the journal; only a kept one is there for the
        // next run to judge again.
        const bool stays = c.outcome.kind == Outcome::Kind::kept;
        EXPECT_EQ(scene.readJournal().at("entries").size(), stays ? 1u : 0u) << c.what;
    }
}

TEST(PartialJournalCleanup, AnEntryThatIsNotProvablyOursTouchesNoFile) {
    struct Case {
        const char *what;
        std::function<void(Entry &)> change;
        Reason reason;
    };
    const std::string victimName = "victim" + JournalScene::partialName("a.jpg", QUuid());
    // The root with /../downloads and the name with ../downloads/ both still lead to the real
    // file, yet are refused for their text. 34 characters and two braces make 36, the usual length
    // of a UUID, so a length check would not catch that owner. The strings with NUL are given an
    // explicit length because a plain literal would end there. 1020 more bytes are enough to pass
    // 1024, since the name already has more than four.
    const Case cases[] = {
        {"schema 2", [](Entry &e) { e.schema = 2; }, Reason::malformed},
        {"an owner that is no UUID", [](Entry &e) { e.owner = "not-a-uuid"; }, Reason::malformed},
        {"an owner in braces", [](Entry &e) { e.owner = "{" + e.owner.substr(0, 34) + "}"; },
         Reason::malformed},
        {"a relative folder", [](Entry &e) { e.root = "downloads"; }, Reason::malformed},
        {"a folder with NUL", [](Entry &e) { e.root += std::string("\0x", 2); }, Reason::malformed},
        {"a folder that climbs out", [](Entry &e) { e.root += "/../downloads"; }, Reason::malformed},
        {"a folder with an empty component", [](Entry &e) { e.root.insert(1, "/"); }, Reason::malformed},
        {"no volume", [](Entry &e) { e.volume.clear(); }, Reason::malformed},
        {"an empty name", [](Entry &e) { e.name.clear(); }, Reason::badName},
        {"the name ..", [](Entry &e) { e.name = ".."; }, Reason::badName},
        {"a name that climbs out", [](Entry &e) { e.name = "../downloads/" + e.name; }, Reason::badName},
        {"a name with NUL", [](Entry &e) { e.name.insert(2, std::string(1, '\0')); }, Reason::badName},
        {"a name over 1024 bytes", [](Entry &e) { e.name.insert(1, std::string(1020, 'x')); },
         Reason::badName},
        {"not a partial-file name", [](Entry &e) { e.name = "a.jpg"; }, Reason::notOwnedName},
        {"another owner's name", [](Entry &e) { e.owner = JournalScene::uuidText(QUuid::createUuid()); },
         Reason::notOwnedName},
        {"a token the name lacks", [](Entry &e) { e.token = "0123456789abcdef"; }, Reason::notOwnedName},
        {"an inode number that does not last",
         [](Entry &e) { e.inode |= mtpkit::PartialIdentity::notLastingInodeBit; }, Reason::notLasting},
    };
    for (const Case &c : cases) {
        JournalScene scene;
        Leftover leftover(scene, scene.folder / "downloads");
        // Starts from an entry whose file would be deleted, so the refusal can only come from the
        // one change.
        Entry entry = leftover.entry;
        c.change(entry);
        scene.writeJournal(std::vector{entry});
        const auto before = scene.folder.snapshot();
        EXPECT_EQ(cleanUp(scene).outcomes, std::vector{Outcome::dropped(c.reason)}) << c.what;
        EXPECT_TRUE(fs::exists(leftover.path)) << c.what;
        auto after = scene.folder.snapshot();
        after.erase("journal/Partial Downloads.json");
        auto expected = before;
        expected.erase("journal/Partial Downloads.json");
        EXPECT_EQ(after, expected) << c.what;
    }
}

TEST(PartialJournalCleanup, ATokenInTheNameMustBeTheEntrysToken) {
    JournalScene scene;
    const QUuid owner = QUuid::createUuid();
    const std::string token = "0123456789abcdef";
    const fs::path withToken =
        scene.makeFile(scene.folder / "downloads" / JournalScene::partialName("a.jpg", owner, token));
    Entry matching = JournalScene::entryFor(withToken, owner, token);
    Entry lacking = matching;
    // The same file with its token forgotten: a token in the name that the entry does not mention
    // is refused like a wrong one.
    lacking.token.reset();
    lacking.session = JournalScene::uuidText(QUuid::createUuid());
    Entry other = matching;
    other.token = "fedcba9876543210";
    for (const Entry &entry : {lacking, other}) {
        scene.writeJournal(std::vector{entry});
        EXPECT_EQ(cleanUp(scene).outcomes, std::vector{Outcome::dropped(Reason::notOwnedName)});
    }
    // Comes last because it deletes the file. That it succeeds also shows that the two refusals
    // left the file in place.
    scene.writeJournal(std::vector{matching});
    EXPECT_EQ(cleanUp(scene).outcomes, std::vector{Outcome::deleted()});
}

TEST(PartialJournalCleanup, NamesThatMayBeOneFileAreDroppedWithoutDeleting) {
    JournalScene scene;
    const QUuid owner = QUuid::createUuid();
    const fs::path downloads = scene.folder / "downloads";
    // Letter case, then composition: precomposed é against e with a combining accent.
    const Leftover upper(scene, downloads, "A.jpg", owner);
    const Leftover lower(scene, downloads, "a.jpg", owner);
    const Leftover composed(scene, downloads, "\xc3\xa9.jpg", owner);
    const Leftover decomposed(scene, downloads, "e\xcc\x81.jpg", owner);
    const Leftover alone(scene, downloads, "b.jpg", owner);
    scene.writeJournal(std::vector{upper.entry, lower.entry, composed.entry, decomposed.entry, alone.entry});
    const auto report = cleanUp(scene);
    // Both halves of a pair are dropped, as they could name one file on a volume that ignores case
    // or composition. Here they are separate files, and all four stay.
    const Outcome duplicate = Outcome::dropped(Reason::duplicate);
    EXPECT_EQ(report.outcomes, (std::vector{duplicate, duplicate, duplicate, duplicate, Outcome::deleted()}));
    for (const Leftover *kept : {&upper, &lower, &composed, &decomposed})
        EXPECT_TRUE(fs::exists(kept->path)) << kept->path;
    EXPECT_FALSE(fs::exists(alone.path));
}

TEST(PartialJournalCleanup, AnEarlierEntrySharingThisRunsFileIsDroppedAndThisRunsStays) {
    JournalScene scene;
    const QUuid session = QUuid::createUuid();
    const Leftover earlier(scene, scene.folder / "downloads");
    // A copy that differs only in its session, so two entries name one file. The report lists only
    // the earlier one; the entry of the current run is not judged, and its claim keeps the file
    // from being deleted.
    Entry current = earlier.entry;
    current.session = JournalScene::uuidText(session);
    scene.writeJournal(std::vector{earlier.entry, current});
    EXPECT_EQ(cleanUp(scene, session).outcomes, std::vector{Outcome::dropped(Reason::duplicate)});
    EXPECT_TRUE(fs::exists(earlier.path));
    EXPECT_EQ(scene.readJournal().at("entries"), json::array({JournalScene::jsonOf(current)}));
}

TEST(PartialJournalCleanup, KeepsTheNewest200For90Days) {
    JournalScene scene;
    const double now = JournalScene::secondsNow();
    std::vector<Entry> entries;
    const auto waiting = [&](const std::string &name, double created) {
        Entry entry = Leftover(scene, scene.folder / "downloads", name).entry;
        entry.pid = ::getppid();
        entry.created = created;
        return entry;
    };
    // Oldest first, so that keeping them newest first reverses the journal's order.
    for (int i = 0; i < 250; ++i)
        entries.push_back(waiting(std::to_string(i), now - 300 + i));
    scene.writeJournal(entries);
    auto report = cleanUp(scene);
    // Entry i is created at now - 300 + i, so 249 is the newest and 50 the oldest of the 200 kept;
    // 0 to 49 expire. Expired entries are reported after the kept ones, and resize() fills places
    // 200 to 249 with them.
    std::vector<Outcome> expected(200, Outcome::kept(Reason::otherInstanceRunning));
    expected.resize(250, Outcome::dropped(Reason::expired));
    EXPECT_EQ(report.outcomes, expected);
    const json written = scene.readJournal().at("entries");
    ASSERT_EQ(written.size(), 200u);
    EXPECT_EQ(written.front(), JournalScene::jsonOf(entries[249]));
    EXPECT_EQ(written.back(), JournalScene::jsonOf(entries[50]));

    // 89 days is kept and 91 is not. A creation time in the future is no reason to drop an entry:
    // it counts as the newest and is written first.
    const Entry tooOld = waiting("old", now - 91 * day);
    const Entry oldButNotTooOld = waiting("older", now - 89 * day);
    const Entry fromTheFuture = waiting("future", now + 30 * day);
    scene.writeJournal(std::vector{tooOld, oldButNotTooOld, fromTheFuture});
    report = cleanUp(scene);
    EXPECT_EQ(report.outcomes,
              (std::vector{Outcome::kept(Reason::otherInstanceRunning),
                           Outcome::kept(Reason::otherInstanceRunning), Outcome::dropped(Reason::expired)}));
    EXPECT_EQ(scene.readJournal().at("entries"),
              json::array({JournalScene::jsonOf(fromTheFuture), JournalScene::jsonOf(oldButNotTooOld)}));
}

TEST(PartialJournalCleanup, MeasuresAgesByTheInstalledClock) {
    JournalScene scene;
    Leftover waiting(scene, scene.folder / "downloads");
    waiting.entry.pid = ::getppid();
    waiting.entry.created = JournalScene::secondsNow();
    scene.writeJournal(std::vector{waiting.entry});
    // 89 days leave the entry within its 90. It stays in the journal, so the next 2 days bring the
    // same entry to 91 and it expires without being written again.
    scene.clock->advance(std::chrono::hours(24 * 89));
    EXPECT_EQ(cleanUp(scene).outcomes, std::vector{Outcome::kept(Reason::otherInstanceRunning)});
    scene.clock->advance(std::chrono::hours(24 * 2));
    EXPECT_EQ(cleanUp(scene).outcomes, std::vector{Outcome::dropped(Reason::expired)});
}

TEST(PartialJournalCleanup, ReportsDroppedEntriesInJournalOrderBeforeKeptOnes) {
    JournalScene scene;
    Leftover running(scene, scene.folder / "downloads", "running");
    running.entry.pid = ::getppid();
    const Leftover deleted(scene, scene.folder / "downloads", "deleted");
    Leftover malformed(scene, scene.folder / "downloads", "malformed");
    malformed.entry.volume.clear();
    // The running entry comes first in the journal but last in the report. A deleted file's entry
    // leaves the journal like a dropped one, so the two are reported together in journal order.
    scene.writeJournal(std::vector{running.entry, deleted.entry, malformed.entry});
    const auto report = cleanUp(scene);
    EXPECT_EQ(report.outcomes, (std::vector{Outcome::deleted(), Outcome::dropped(Reason::malformed),
                                            Outcome::kept(Reason::otherInstanceRunning)}));
    EXPECT_EQ(report.deleted(), 1u);
}

TEST(PartialJournalCleanup, AJournalOfThisRunOnlyIsNeitherJudgedNorRewritten) {
    JournalScene scene;
    const QUuid session = QUuid::createUuid();
    Leftover current(scene, scene.folder / "downloads");
    current.entry.session = JournalScene::uuidText(session);
    scene.writeJournal(std::vector{current.entry});
    // Marked after the scene's own write, so that only a rewrite by the clean-up counts as a
    // replacement.
    scene.markJournal();
    EXPECT_EQ(cleanUp(scene, session).outcomes, std::vector<Outcome>{});
    EXPECT_FALSE(scene.journalReplaced());
    EXPECT_TRUE(fs::exists(current.path));
}

TEST(PartialJournalCleanup, RunsOffTheMainThreadAndCompletesAfterTheWrite) {
    JournalScene scene;
    const Leftover leftover(scene, scene.folder / "downloads");
    scene.writeJournal(std::vector{leftover.entry});
    auto journal = scene.journal();
    // This flag and the count below start at values that the checks refuse, so a callback that is
    // never called cannot pass.
    bool completedOnMain = true;
    std::size_t entriesAtCompletion = 99;
    journal->cleanOrphans([&](const PartialJournal::CleanupReport &) {
        completedOnMain = MainActor::isMainThread();
        entriesAtCompletion = scene.readJournal().at("entries").size();
    });
    // Waits for the clean-up, after which the values set by the callback can be read here. Zero
    // entries at completion show that the journal had already been written without the deleted
    // file's entry.
    const auto report = journal->lastReport();
    ASSERT_TRUE(report);
    EXPECT_FALSE(report->onMainThread);
    EXPECT_FALSE(completedOnMain);
    EXPECT_EQ(entriesAtCompletion, 0u);
}

TEST(PartialJournalCleanup, OnAnotherBootAVolumeWithAUUIDStillIdentifiesTheFile) {
    JournalScene scene;
    const Leftover leftover(scene, scene.folder / "downloads");
    struct stat folder;
    ASSERT_EQ(::stat(leftover.path.parent_path().c_str(), &folder), 0);
    fs::create_directories(scene.folder / "dev/disk/by-uuid");
    // The node gets the folder's device number, which ties the UUID to the volume that really
    // holds the file. Its name is in lower case and the entry's UUID in upper case, and they still
    // have to match. Making a device node needs privileges, hence the skip.
    if (::mknod((scene.folder / "dev/disk/by-uuid/1234-abcd").c_str(), S_IFBLK | 0600, folder.st_dev) != 0)
        GTEST_SKIP() << "cannot make device nodes here";
    Entry entry = leftover.entry;
    entry.volume = "uuid:1234-ABCD";
    // An hour is far beyond the one second by which boot times may differ. With a device-numbered
    // volume this would end in volumeUnverifiable; the UUID is what still lets the file be
    // deleted.
    entry.boot += 3600;
    // Device numbers are handed out anew at each boot, so another boot's is not compared.
    entry.device += 1;
    scene.writeJournal(std::vector{entry});
    EXPECT_EQ(cleanUp(scene).outcomes, std::vector{Outcome::deleted()});
    EXPECT_FALSE(fs::exists(leftover.path));
}

TEST(PartialJournalCleanup, AFileThatCannotBeDeletedKeepsItsEntry) {
    JournalScene scene;
    const Leftover leftover(scene, scene.folder / "downloads");
    scene.writeJournal(std::vector{leftover.entry});
    const fs::path folder = leftover.path.parent_path();
    // Root ignores permissions, but not an immutable folder.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    int flags = 0;
    // The flags are read first and written back with one bit added, so that the folder's other
    // flags survive. The comma expression adds the bit and then lets only the second ioctl decide.
    // Without root the chain stops at its first test and no flag is changed.
    const bool immutable = ::geteuid() == 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
                           (flags |= FS_IMMUTABLE_FL, ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0);
    if (!immutable && ::geteuid() == 0) {
        ::close(fd);
        GTEST_SKIP() << "cannot make a folder immutable here";
    }
    // For an ordinary user, read and execute rights still let the file be found and checked, while
    // the missing write right makes unlinking fail.
    if (!immutable)
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    const auto report = cleanUp(scene);
    // Undone before the checks, because the scene's temporary folder could not be deleted while
    // this folder is locked.
    if (immutable) {
        flags &= ~FS_IMMUTABLE_FL;
        ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
    } else {
        fs::permissions(folder, fs::perms::owner_all);
    }
    ::close(fd);
    EXPECT_EQ(report.outcomes, std::vector{Outcome::kept(Reason::removeFailed)});
    EXPECT_TRUE(fs::exists(leftover.path));
}
