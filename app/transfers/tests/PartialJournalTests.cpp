/*
 * Exercises the journal of partial downloads by way of a JournalScene, which supplies the folder,
 * the manual clock, the journal file and the captured log messages. A typical test notes a file
 * with its owner and identity, makes the journal write by moving the clock past the delay or by
 * calling flush, then reads the JSON back from disk. Tests that start from an earlier journal put
 * that file in place before they create the journal. Where no write is expected, the test marks
 * the file first and then asks whether it was replaced.
 */
#include "app/transfers/tests/JournalScene.h"

#include "app/platform/EventLog.h"

#include "testsupport/app/QtPrinting.h"
#include "testsupport/app/TemporaryXdg.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Compared as a whole with the logged message, so a change of wording in the journal has to be
// made here too.
const char *const unreadable = "The partial-download journal could not be read and was ignored";

// Waits until the journal has done everything queued so far, so that a delayed write it
// asked for is waiting on the clock before the test moves it.
void settle(const PartialJournal &journal) { journal.lastReport(); }

// Returns a copy, so entries taken before a later write can be compared with those after it. A
// journal without "entries" makes at() throw, which fails the test instead of passing as an empty
// list.
json entriesOf(const JournalScene &scene) { return scene.readJournal().at("entries"); }

} // namespace

// Ten notes at one instant must share a single delayed write that holds them all. The delay is
// pinned from both sides: no file after 0.49 s, a file after 0.49 + 0.01 = 0.5 s.
TEST(PartialJournal, ABurstOfChangesCostsOneWriteAfterTheDelay) {
    JournalScene scene;
    auto journal = scene.journal();
    const QUuid owner = QUuid::createUuid();
    for (int i = 0; i < 10; ++i) {
        const fs::path partial =
            scene.makeFile(scene.folder / "downloads" / JournalScene::partialName(std::to_string(i), owner));
        journal->note(owner, partial, JournalScene::identity(partial));
    }
    settle(*journal);
    EXPECT_FALSE(fs::exists(scene.journalFile())) << "written before the delay";
    scene.clock->advance(0.49s);
    settle(*journal);
    EXPECT_FALSE(fs::exists(scene.journalFile())) << "written before the delay";
    scene.clock->advance(0.01s);
    settle(*journal);
    ASSERT_TRUE(fs::exists(scene.journalFile()));
    EXPECT_EQ(entriesOf(scene).size(), 10u);

    // The mark goes on after the first write, so a replacement from here on can only be a second
    // write. Five seconds is ten times the delay, enough for a leftover timer to show itself.
    scene.markJournal();
    scene.clock->advance(5s);
    settle(*journal);
    EXPECT_FALSE(scene.journalReplaced()) << "a second write for the same burst";
}

// Two owners with one file each let the test tell a change to one entry from a rewrite that
// disturbs its neighbour.
TEST(PartialJournal, NotingTheSameFileAgainChangesOnlyWhatDiffers) {
    JournalScene scene;
    auto journal = scene.journal();
    const QUuid owner = QUuid::createUuid();
    const QUuid other = QUuid::createUuid();
    const fs::path partial =
        scene.makeFile(scene.folder / "downloads" / JournalScene::partialName("a.jpg", owner));
    const fs::path second =
        scene.makeFile(scene.folder / "downloads" / JournalScene::partialName("b.jpg", other));
    journal->note(owner, partial, JournalScene::identity(partial));
    journal->note(other, second, JournalScene::identity(second));
    settle(*journal);
    scene.clock->advance(0.5s);
    settle(*journal);
    const json first = entriesOf(scene);
    ASSERT_EQ(first.size(), 2u);

    // Noting an identity the journal already holds must not even schedule a write, so the file is
    // still the marked one after 1 s, twice the delay.
    scene.markJournal();
    journal->note(owner, partial, JournalScene::identity(partial));
    settle(*journal);
    scene.clock->advance(1s);
    settle(*journal);
    EXPECT_FALSE(scene.journalReplaced()) << "the same identity was written again";

    // Just the noted identity grows by 100; the file on disk keeps its size. The recorded size
    // therefore has to come from the argument and not from a new look at the file.
    mtpkit::PartialIdentity grown = JournalScene::identity(partial);
    grown.size += 100;
    journal->note(owner, partial, grown);
    settle(*journal);
    scene.clock->advance(0.5s);
    settle(*journal);
    const json updated = entriesOf(scene);
    ASSERT_EQ(updated.size(), 2u);
    // The entry keeps its place and its creation date, which removing it and appending a new one
    // would not preserve.
    EXPECT_EQ(updated[0]["name"], first[0]["name"]) << "the entry moved";
    EXPECT_EQ(updated[0]["size"], grown.size);
    EXPECT_EQ(updated[0]["created"], first[0]["created"]);
    EXPECT_EQ(updated[1], first[1]);
}

// The note has already asked for a delayed write when the flush does the work at once. When that
// delay runs out there is nothing new to save, and the file must stay untouched.
TEST(PartialJournal, AFlushWritesAtOnceAndTheDelayedWriteFindsNothingLeft) {
    JournalScene scene;
    auto journal = scene.journal();
    const QUuid owner = QUuid::createUuid();
    const fs::path partial =
        scene.makeFile(scene.folder / "downloads" / JournalScene::partialName("a.jpg", owner));
    journal->note(owner, partial, JournalScene::identity(partial));
    journal->flush(10s);
    // The clock has not moved since the note, so the flush alone accounts for this file.
    ASSERT_TRUE(fs::exists(scene.journalFile()));
    scene.markJournal();
    scene.clock->advance(0.5s);
    settle(*journal);
    EXPECT_FALSE(scene.journalReplaced());
}

// Fixes the exact form on disk: the two top-level keys, the full set of keys of an entry and where
// each value comes from. A key added, renamed or dropped in the journal fails here.
TEST(PartialJournal, RecordsEnoughToRecogniseTheFileAndWritesTheKnownForm) {
    JournalScene scene;
    const QUuid session = QUuid::createUuid();
    auto journal = scene.journal(session, 0);
    const QUuid owner = QUuid::createUuid();
    const std::string token = "0123456789abcdef";
    // Through a link: the folder is recorded as its real path.
    fs::create_directory_symlink("downloads", scene.folder / "via-link");
    const fs::path plain =
        scene.makeFile(scene.folder / "downloads" / JournalScene::partialName("a.jpg", owner));
    const fs::path tokened =
        scene.makeFile(scene.folder / "downloads" / JournalScene::partialName("b.jpg", owner, token));
    // Taken before the first note, as a lower bound for the creation date checked below, with one
    // second of slack.
    const double before = JournalScene::secondsNow();
    // The path leads through the link while the identity is that of the real file. The entry must
    // still name "downloads" as its root, so that the same folder is recorded alike whichever way
    // it was reached.
    journal->note(owner, scene.folder / "via-link" / plain.filename(), JournalScene::identity(plain));
    journal->note(owner, tokened, JournalScene::identity(tokened));
    journal->flush(10s);

    const json document = scene.readJournal();
    EXPECT_EQ(document.size(), 2u);
    EXPECT_EQ(document.at("schema"), 1);
    const json &entries = document.at("entries");
    ASSERT_EQ(entries.size(), 2u);
    const json &entry = entries[0];
    // nlohmann's json iterates an object in key order, so the collected keys can be compared with
    // an alphabetical list. This file's name has no token, and the "token" key is then left out
    // instead of being written as null.
    std::vector<std::string> keys;
    for (const auto &[key, value] : entry.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"boot", "created", "device", "inode", "name", "owner", "pid",
                                              "root", "schema", "session", "size", "volume"}));
    const mtpkit::PartialIdentity pin = JournalScene::identity(plain);
    EXPECT_EQ(entry["owner"], JournalScene::uuidText(owner));
    EXPECT_EQ(entry["session"], JournalScene::uuidText(session));
    EXPECT_EQ(entry["pid"], ::getpid());
    EXPECT_EQ(entry["boot"], JournalScene::boot);
    EXPECT_EQ(entry["root"], JournalScene::realPath(scene.folder / "downloads"));
    EXPECT_EQ(entry["volume"], JournalScene::volumeOf(scene.folder / "downloads"));
    EXPECT_EQ(entry["name"], plain.filename().string());
    EXPECT_EQ(entry["device"], pin.device);
    EXPECT_EQ(entry["inode"], pin.inode);
    EXPECT_EQ(entry["size"], pin.size);
    EXPECT_GE(entry["created"].get<double>(), before - 1);
    // Entries stand in the order they were noted, so index 1 is the file whose name was made with
    // the token.
    EXPECT_EQ(entries[1]["token"], token);
}

TEST(PartialJournal, DatesItsEntriesByTheInstalledClock) {
    JournalScene scene;
    auto journal = scene.journal(QUuid::createUuid(), 0);
    const QUuid owner = QUuid::createUuid();
    const fs::path partial =
        scene.makeFile(scene.folder / "downloads" / JournalScene::partialName("a.jpg", owner));
    // Moving 400 days ahead after the journal was created rules out both the system's time and a
    // date remembered from construction.
    scene.clock->advance(std::chrono::hours(24 * 400));
    journal->note(owner, partial, JournalScene::identity(partial));
    journal->flush(10s);
    const json entries = scene.readJournal().at("entries");
    ASSERT_EQ(entries.size(), 1u);
    // Exact equality of doubles works because the manual clock stands still between the note and
    // this line.
    EXPECT_EQ(entries[0]["created"].get<double>(), JournalScene::secondsNow());
}

// Each case spoils one thing the journal needs to find or recognise the file later. Since such a
// note is dropped, the flush after it has nothing to write and no journal file may appear.
TEST(PartialJournal, AFileThatCannotBeRecognisedLaterIsNotRecorded) {
    JournalScene scene;
    const QUuid owner = QUuid::createUuid();
    const fs::path downloads = scene.folder / "downloads";
    const fs::path good = scene.makeFile(downloads / JournalScene::partialName("a.jpg", owner));
    // Takes an otherwise good identity and sets just the bit that marks the inode number as not
    // lasting, so nothing else can be the reason for the refusal.
    mtpkit::PartialIdentity notLasting = JournalScene::identity(good);
    notLasting.inode |= mtpkit::PartialIdentity::notLastingInodeBit;
    // These two bytes are not valid UTF-8, so the folder's name could not be stored as JSON text.
    const fs::path strangeFolder = downloads / std::string("\xff\xfe");
    const fs::path inStrangeFolder =
        scene.makeFile(strangeFolder / JournalScene::partialName("a.jpg", owner));
    struct Case {
        const char *what;
        fs::path partial;
        mtpkit::PartialIdentity identity;
    };
    const Case cases[] = {
        {"another owner's name",
         scene.makeFile(downloads / JournalScene::partialName("b.jpg", QUuid::createUuid())),
         JournalScene::identity(good)},
        {"no partial-file name", scene.makeFile(downloads / "b.jpg"), JournalScene::identity(good)},
        {"a vanished folder", downloads / "gone" / JournalScene::partialName("a.jpg", owner),
         JournalScene::identity(good)},
        {"a folder whose name is not text", inStrangeFolder, JournalScene::identity(inStrangeFolder)},
        {"an inode number that does not last", good, notLasting},
        {"no name", downloads / "", JournalScene::identity(good)},
    };
    for (const Case &c : cases) {
        // A new journal for each case keeps notes from carrying over, but the scene and its file
        // are shared. If one case writes, the later ones fail as well, so the first name reported
        // is the culprit.
        auto journal = scene.journal(QUuid::createUuid(), 0);
        journal->note(owner, c.partial, c.identity);
        journal->flush(10s);
        EXPECT_FALSE(fs::exists(scene.journalFile())) << c.what;
    }
}

// Both entries have the same owner and file name, so those two alone cannot decide what is
// forgotten; the entry left by an earlier run has to survive.
TEST(PartialJournal, ForgetRemovesOnlyThisRunsEntries) {
    JournalScene scene;
    const QUuid owner = QUuid::createUuid();
    const fs::path partial =
        scene.makeFile(scene.folder / "downloads" / JournalScene::partialName("a.jpg", owner));
    const PartialJournal::Entry earlier = JournalScene::entryFor(partial, owner);
    scene.writeJournal(std::vector{earlier});

    auto journal = scene.journal(QUuid::createUuid(), 0);
    journal->note(owner, partial, JournalScene::identity(partial));
    journal->flush(10s);
    // Noting the file adds an entry of its own and does not take over the earlier run's.
    ASSERT_EQ(entriesOf(scene).size(), 2u);
    journal->forget(owner, partial.filename().string());
    journal->flush(10s);
    // The comparison covers the whole entry, so the earlier one must also have come through the
    // rewrites unchanged.
    EXPECT_EQ(entriesOf(scene), json::array({JournalScene::jsonOf(earlier)}));
}

// The three values are 2^64-1, 2^63-1 and 2^63+1. Passing through a double would round the last
// two to 2^63 and the first to 2^64, which no longer fits in 64 bits.
TEST(PartialJournal, NumbersNear2To64AreKeptExactly) {
    JournalScene scene;
    const QUuid owner = QUuid::createUuid();
    const fs::path partial =
        scene.makeFile(scene.folder / "downloads" / JournalScene::partialName("a.jpg", owner));
    PartialJournal::Entry earlier = JournalScene::entryFor(partial, owner);
    earlier.device = 18'446'744'073'709'551'615u;
    earlier.inode = 9'223'372'036'854'775'807u;
    earlier.size = 9'223'372'036'854'775'809u;
    scene.writeJournal(std::vector{earlier});

    auto journal = scene.journal(QUuid::createUuid(), 0);
    // Noting another file makes the journal rewrite the list, which takes the earlier entry
    // through one read and one write.
    journal->note(owner, partial, JournalScene::identity(partial));
    journal->flush(10s);
    const json entries = entriesOf(scene);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0]["device"].get<std::uint64_t>(), earlier.device);
    EXPECT_EQ(entries[0]["inode"].get<std::uint64_t>(), earlier.inode);
    EXPECT_EQ(entries[0]["size"].get<std::uint64_t>(), earlier.size);
}

// Ten list items go in: eight are unusable in different ways, and two decode. One bad item must
// not cost the good ones their place, nor make the whole file count as unreadable.
TEST(PartialJournal, EntriesThatDoNotDecodeAreDroppedQuietly) {
    JournalScene scene;
    const QUuid owner = QUuid::createUuid();
    const fs::path partial =
        scene.makeFile(scene.folder / "downloads" / JournalScene::partialName("a.jpg", owner));
    const PartialJournal::Entry complete = JournalScene::entryFor(partial, owner);
    json lacking = JournalScene::jsonOf(complete);
    lacking.erase("volume");
    json negativeSize = JournalScene::jsonOf(complete);
    negativeSize["size"] = -1;
    json textPid = JournalScene::jsonOf(complete);
    textPid["pid"] = "12";
    // 2^40 is a valid JSON integer but far beyond a 32-bit process number, so it has to be refused
    // and not cut down to its low bits.
    json hugePid = JournalScene::jsonOf(complete);
    hugePid["pid"] = 1LL << 40;
    json fractionalInode = JournalScene::jsonOf(complete);
    fractionalInode["inode"] = 12.5;
    json numberToken = JournalScene::jsonOf(complete);
    numberToken["token"] = 5;
    json nullToken = JournalScene::jsonOf(complete);
    nullToken["token"] = nullptr;
    nullToken["name"] = "other";
    scene.writeJournal(json{{"schema", 1},
                            {"entries",
                             {lacking, JournalScene::jsonOf(complete), negativeSize, textPid, hugePid,
                              fractionalInode, numberToken, nullToken, "text", 5}}});

    auto journal = scene.journal(QUuid::createUuid(), 0);
    // Filled in by the callback, so it may be read only after settle has waited for the queued
    // cleaning.
    std::optional<PartialJournal::CleanupReport> report;
    journal->cleanOrphans([&](const PartialJournal::CleanupReport &r) { report = r; });
    settle(*journal);
    ASSERT_TRUE(report);
    // The complete entry is judged (and its file deleted); the one with a null token
    // decodes as having none.
    EXPECT_EQ(report->outcomes.size(), 2u);
    // Dropped items go unmentioned; a message is logged when the file as a whole cannot be used.
    EXPECT_TRUE(scene.logged.empty());
}

// Each case arranges one journal file and says whether it is usable. An unusable one counts as
// empty, logs one message however often the journal works with it, and gives way to the next
// write.
TEST(PartialJournal, AnUnusableFileIsIgnoredWithOneMessageAndReplacedByTheNextWrite) {
    const auto entriesJson = [](std::size_t count) {
        json list = json::array();
        for (std::size_t i = 0; i < count; ++i)
            list.push_back(json::object());
        return list;
    };
    // JSON allows spaces after the document, so the padding changes the size and not the meaning.
    // The size has to exceed the dumped text, as resize would otherwise cut it off.
    const auto padded = [](json document, std::size_t size) {
        std::string text = document.dump();
        text.resize(size, ' ');
        return text;
    };
    struct Case {
        const char *what;
        std::function<void(JournalScene &)> arrange;
        bool usable;
    };
    // The two limits are tested on both sides: 5000 entries pass and 5001 do not, 4 MiB (4,194,304
    // bytes) passes and one byte more does not.
    const Case cases[] = {
        {"schema 2",
         [](JournalScene &s) {
             s.writeJournal(json{{"schema", 2}, {"entries", json::array()}});
         },
         false},
        {"no schema",
         [](JournalScene &s) {
             s.writeJournal(json{{"entries", json::array()}});
         },
         false},
        {"entries not a list",
         [](JournalScene &s) {
             s.writeJournal(json{{"schema", 1}, {"entries", 5}});
         },
         false},
        {"a list at the top", [](JournalScene &s) { s.writeJournal(json::array()); }, false},
        {"not JSON",
         [](JournalScene &s) {
             fs::create_directories(s.journalFile().parent_path());
             // Written as raw text because writeJournal is given JSON values here and could not
             // produce a document that breaks off.
             mtpkit::test::TemporaryFolder::write(s.journalFile(), "{\"schema\": 1, \"entries\": [");
         },
         false},
        {"not UTF-8",
         [](JournalScene &s) {
             fs::create_directories(s.journalFile().parent_path());
             // The byte 0xff cannot occur in UTF-8, while the rest of the document is well formed,
             // so the encoding is the sole fault.
             mtpkit::test::TemporaryFolder::write(s.journalFile(),
                                                  "{\"schema\":1,\"entries\":[],\"x\":\"\xff\"}");
         },
         false},
        {"a folder", [](JournalScene &s) { fs::create_directories(s.journalFile()); }, false},
        {"5001 entries",
         [&](JournalScene &s) {
             s.writeJournal(json{{"schema", 1}, {"entries", entriesJson(5001)}});
         },
         false},
        {"5000 entries",
         [&](JournalScene &s) {
             // The empty objects lack the required keys and are dropped one by one, so the file
             // counts as usable and the report still has no outcomes.
             s.writeJournal(json{{"schema", 1}, {"entries", entriesJson(5000)}});
         },
         true},
        {"one byte over 4 MiB",
         [&](JournalScene &s) {
             fs::create_directories(s.journalFile().parent_path());
             mtpkit::test::TemporaryFolder::write(
                 s.journalFile(),
                 padded(json{{"schema", 1}, {"entries", json::array()}}, 4 * 1024 * 1024 + 1));
         },
         false},
        {"exactly 4 MiB",
         [&](JournalScene &s) {
             fs::create_directories(s.journalFile().parent_path());
             mtpkit::test::TemporaryFolder::write(
                 s.journalFile(), padded(json{{"schema", 1}, {"entries", json::array()}}, 4 * 1024 * 1024));
         },
         true},
        {"missing: the first start", [](JournalScene &) {}, true},
    };
    for (const Case &c : cases) {
        JournalScene scene;
        c.arrange(scene);
        auto journal = scene.journal(QUuid::createUuid(), 0);
        // Flushing before and after the cleaning gives the journal several occasions to complain,
        // and the message may still come just once.
        journal->flush(10s);
        journal->cleanOrphans();
        journal->flush(10s);
        EXPECT_EQ(scene.logged, c.usable ? std::vector<QString>{} : std::vector<QString>{unreadable})
            << c.what;
        EXPECT_EQ(journal->lastReport()->outcomes.size(), 0u) << c.what;

        // A usable file needs no replacing, and a folder in the journal's place cannot be
        // overwritten by a file.
        if (c.usable || fs::is_directory(scene.journalFile()))
            continue;
        const QUuid owner = QUuid::createUuid();
        const fs::path partial =
            scene.makeFile(scene.folder / "downloads" / JournalScene::partialName("a.jpg", owner));
        journal->note(owner, partial, JournalScene::identity(partial));
        journal->flush(10s);
        EXPECT_EQ(entriesOf(scene).size(), 1u) << c.what;
        EXPECT_EQ(scene.logged.size(), 1u) << c.what;
    }
}

// Builds the journal without a scene, with no path given, to show where it then keeps its file and
// that its message reaches the application's own event log.
TEST(PartialJournal, ByDefaultLivesInTheDataFolderAndLogsToTheEventLog) {
    TemporaryXdg xdg;
    EventLog::Scope log;
    InstalledManualClock clock;
    const fs::path file = xdg.home() / "data" / "Corvane" / "Partial Downloads.json";
    fs::create_directories(file.parent_path());
    mtpkit::test::TemporaryFolder::write(file, "garbage");
    // The temporary folders, log scope and clock are declared earlier, so they are in force when
    // the journal is built and are destroyed after it.
    PartialJournal journal(std::nullopt, QUuid::createUuid(), 5.0, 0.5s);
    journal.flush(10s);
    ManualClock::settle();
    ASSERT_EQ(EventLog::events().size(), 1u);
    EXPECT_EQ(EventLog::events()[0].message, unreadable);

    const QUuid owner = QUuid::createUuid();
    const fs::path partial = xdg.home() / JournalScene::partialName("a.jpg", owner);
    mtpkit::test::TemporaryFolder::write(partial, "x");
    journal.note(owner, partial, JournalScene::identity(partial));
    journal.flush(10s);
    EXPECT_EQ(json::parse(mtpkit::test::TemporaryFolder::read(file)).at("entries").size(), 1u);
}

// A folder without "stat" gives 0 and no error. With the file, the number comes from the "btime"
// line, wherever it stands among the others. The last call reads the running system, so this test
// needs a kernel that reports its boot time.
TEST(PartialJournal, TheBootTimeIsTheKernelsBootSecond) {
    mtpkit::test::TemporaryFolder proc;
    EXPECT_EQ(PartialJournal::currentBootTime(proc.path()), 0);
    mtpkit::test::TemporaryFolder::write(proc / "stat",
                                         "cpu  1 2 3\nintr 5\nbtime 1797413646\nprocesses 9\n");
    EXPECT_EQ(PartialJournal::currentBootTime(proc.path()), 1797413646.0);
    EXPECT_GT(PartialJournal::currentBootTime(), 0);
}
