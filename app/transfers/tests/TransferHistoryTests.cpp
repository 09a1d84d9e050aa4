/*
 * Checks the store of finished transfers, which keeps a list of records for each phone key in
 * memory and one JSON file per key on disk. Most tests record items, flush, and then load the key
 * into a second store, as the next start of the application would. Files live under a temporary
 * home, and delayed saves run on a manual clock. Changes reach the disk only by a flush or by the
 * delayed save, so a store dropped before either loses them.
 */
#include "app/platform/Defaults.h"
#include "app/transfers/HistoryPeriod.h"
#include "app/transfers/TransferHistory.h"
#include "app/transfers/TransferItem.h"
#include "testsupport/app/InstalledManualClock.h"
#include "testsupport/app/QtPrinting.h"
#include "testsupport/app/TemporaryXdg.h"

#include <gmock/gmock.h>

#include <fstream>
#include <iterator>
#include <sys/stat.h>

using namespace corvane;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

using State = TransferItem::State;

class TransferHistoryTest : public ::testing::Test {
protected:
    static std::shared_ptr<TransferItem> finishedItem(const QString &name, State state = State::completed()) {
        auto item = std::make_shared<TransferItem>(TransferItem::Direction::download, 7, name, 1000);
        item->setState(std::move(state));
        return item;
    }

    // A file that cannot be opened reads as an empty string, the same as an empty file.
    static std::string read(const std::filesystem::path &path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // The folder is made first because a stream does not create it. Old contents are replaced, and
    // the temporary stream closes before the function returns, so a store can load the file
    // straight away.
    static void write(const std::filesystem::path &path, const std::string &bytes) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }

    // Gives an empty list both for a key the store does not hold and for one without records;
    // tests that care about the difference look at records() themselves.
    QStringList names(const QString &key) const {
        QStringList list;
        const auto found = history->records().find(key);
        if (found != history->records().end()) {
            for (const TransferRecord &record : found->second)
                list.append(record.name);
        }
        return list;
    }

    // A history file of the given records, as an earlier run wrote it.
    void writeHistory(const QString &key, const QStringList &recordNames) {
        TransferHistory earlier;
        for (const QString &name : recordNames)
            earlier.record(*finishedItem(name), key);
        // Needed because the store goes out of scope next, and dropping it saves nothing.
        earlier.flush();
    }

    // Members are built from top to bottom, so the temporary home, the clock and the settings are
    // in place before the store. They are destroyed in reverse, so the store goes while all three
    // still stand.
    TemporaryXdg xdg;
    InstalledManualClock clock;
    std::shared_ptr<Defaults> defaults =
        std::make_shared<Defaults>(Defaults::standardFile(), [](const QString &) {});
    Defaults::Scope installedDefaults{defaults};
    std::unique_ptr<TransferHistory> history = std::make_unique<TransferHistory>();
    const QString key = "R5CT10ABCDE";
};

} // namespace

TEST_F(TransferHistoryTest, HistoryFilesLiveInTheApplicationDataFolder) {
    EXPECT_EQ(TransferHistory::folder(), xdg.home() / "data" / "Corvane" / "Transfer History");
}

// Letters and digits of any script, combining marks, "-" and "_" stay as they are; anything else
// becomes "_". The ".." cases show that a key cannot climb out of the folder: the seven dots and
// slashes before "bashrc" give seven underscores. The replacement goes by visible character, so an
// emoji with its skin tone gives one underscore, and a letter with a separate accent is not
// composed.
TEST_F(TransferHistoryTest, AKeyBecomesAFileNameInsideTheFolder) {
    const std::vector<std::pair<QString, std::string>> cases = {
        {"R5CT10-ABC_de", "R5CT10-ABC_de.json"},
        {"Google Pixel 7", "Google_Pixel_7.json"},
        {"a / b", "a___b.json"},
        {"..", "__.json"},
        {"../../.bashrc", "_______bashrc.json"},
        {QString("a") + QChar(0) + "b", "a_b.json"},
        {"Éclair 東京 ٣", "Éclair_東京_٣.json"},
        {QString("e\u0301"), "e\u0301.json"},
        {QString::fromUtf8("\U0001F44D\U0001F3FD"), "_.json"},
        {"", ".json"},
    };
    for (const auto &[key, name] : cases) {
        SCOPED_TRACE(key.toStdString());
        EXPECT_EQ(TransferHistory::file(key), TransferHistory::folder() / name);
    }
}

TEST_F(TransferHistoryTest, ALongKeyIsCutToAFileNameThatIsWrittenAndReadBackAndStaysItsOwn) {
    // A maker and product of several bytes a letter, and a long serial number: 276 bytes
    // and more once ".json" follows.
    const QString maker = QString(40, QChar(0x6771)) + " " + QString(40, QChar(0x4EAC));
    // The first two keys differ only in their last letters, so a cut that merely dropped the tail
    // could send both to one file. The third would take 305 bytes with ".json".
    const QStringList keys = {maker + " one", maker + " two", QString(300, 'S')};
    std::set<std::filesystem::path> files;
    for (const QString &longKey : keys) {
        SCOPED_TRACE(longKey.toStdString());
        const std::filesystem::path file = TransferHistory::file(longKey);
        // 255 bytes is the usual limit for one file name on Linux, counted in bytes and not in
        // letters.
        EXPECT_LE(file.filename().string().size(), 255u);
        EXPECT_TRUE(file.filename().string().ends_with(".json"));
        files.insert(file);
        writeHistory(longKey, {"a.jpg"});
        TransferHistory later;
        later.load(longKey);
        const auto found = later.records().find(longKey);
        // Must stop the test when the key is missing, because the next check reads through the
        // iterator.
        ASSERT_NE(found, later.records().end());
        EXPECT_EQ(found->second.size(), 1) << "written, and read back at the next start";
    }
    EXPECT_EQ(files.size(), keys.size()) << "each key has a file of its own";
}

TEST_F(TransferHistoryTest, APhoneKeepsAtMost21000RecordsAndDropsTo20000) {
    for (int index = 0; index < 21'000; ++index)
        history->record(*finishedItem(QString::number(index)), key);
    EXPECT_EQ(history->records().at(key).size(), 21'000);
    // This record makes 21,001, which is over the limit, so the oldest 1,001 (names 0 to 1000) go
    // at once. Names 1001 to 20999 and "newest" remain, 19,999 + 1 = 20,000. The gap between the
    // two limits means the list is not cut again at each new record.
    history->record(*finishedItem("newest"), key);
    const QList<TransferRecord> &records = history->records().at(key);
    EXPECT_EQ(records.size(), 20'000);
    EXPECT_EQ(records.front().name, "1001");
    EXPECT_EQ(records.back().name, "newest");
}

// The item keeps its ID through the retry, so the second recording replaces the first instead of
// adding to it, and the record moves behind b.jpg with the new outcome.
TEST_F(TransferHistoryTest, AnItemRecordedRetriedAndRecordedAgainHasOneRecordAtTheEnd) {
    auto item = finishedItem("a.jpg", State::failed("Disk full"));
    history->record(*item, key);
    history->record(*finishedItem("b.jpg"), key);
    item->setState(State::completed());
    history->record(*item, key);
    EXPECT_EQ(names(key), (QStringList{"b.jpg", "a.jpg"}));
    EXPECT_EQ(history->records().at(key).back().outcome, TransferRecord::Outcome::completed());
}

TEST_F(TransferHistoryTest, ARecordIsWrittenAsTheFileFormatSaysAndReadBack) {
    auto item = finishedItem("a.jpg", State::failed("Phone disconnected"));
    item->setDeviceName("Pixel 7");
    item->setPhonePath("Internal shared storage/DCIM/a.jpg");
    item->setDestinationFolder(std::filesystem::path("/home/me/Down loads"));
    // The file counts seconds from a later epoch than the clock does: 978307200 is taken off, so
    // this start is written as 100.5 and the finish below as 102.
    item->setStartedAt(mtpkit::Date(std::chrono::seconds(978307200 + 100)) + 500ms);
    item->setFinishedAt(mtpkit::Date(std::chrono::seconds(978307200 + 102)));
    item->setBytesPerSecond(12.5);
    item->setActiveSeconds(1.5);
    history->record(*item, key);
    // Copied before the flush, so the record read back can be compared whole with the one held in
    // memory. The half seconds used here are exact in binary, so the times survive the round trip
    // unchanged.
    const TransferRecord written = history->records().at(key).front();
    history->flush();

    const json file = json::parse(read(TransferHistory::file(key)));
    ASSERT_TRUE(file.is_array());
    const json &element = file.at(0);
    EXPECT_EQ(element.at("id"), item->id.toString(QUuid::WithoutBraces).toUpper().toStdString());
    EXPECT_EQ(element.at("isDownload"), true);
    EXPECT_EQ(element.at("macPath"), "/home/me/Down loads/a.jpg");
    EXPECT_EQ(element.at("size"), 1000);
    // An outcome is an object with its case as the key; a failure's text sits inside under "_0",
    // and a case without text holds an empty object.
    EXPECT_EQ(element.at("outcome"), json::parse(R"({"failed": {"_0": "Phone disconnected"}})"));
    EXPECT_DOUBLE_EQ(element.at("startedAt").get<double>(), 100.5);
    EXPECT_DOUBLE_EQ(element.at("finishedAt").get<double>(), 102.0);
    EXPECT_DOUBLE_EQ(element.at("duration").get<double>(), 1.5);

    TransferHistory next;
    next.load(key);
    EXPECT_EQ(next.records().at(key), QList<TransferRecord>{written});
}

// Missing values are left out instead of being written as null, and come back as empty optionals.
// A null start is accepted on reading all the same, as the test of broken elements shows.
TEST_F(TransferHistoryTest, ARecordWithoutStartOrDurationLeavesTheirKeysOut) {
    history->record(*finishedItem("a.jpg", State::cancelled()), key);
    history->flush();
    const json element = json::parse(read(TransferHistory::file(key))).at(0);
    EXPECT_FALSE(element.contains("startedAt"));
    EXPECT_FALSE(element.contains("duration"));
    EXPECT_EQ(element.at("outcome"), json::parse(R"({"cancelled": {}})"));

    TransferHistory next;
    next.load(key);
    const TransferRecord &record = next.records().at(key).front();
    EXPECT_FALSE(record.startedAt);
    EXPECT_FALSE(record.duration);
}

// One bad element must not cost the user the rest of the file. All cases go into a single array,
// so each readable one also has to survive its broken neighbours. Unknown keys are ignored, but a
// known key with an unusable value drops the whole record, even the optional start.
TEST_F(TransferHistoryTest, EachElementOfAFileIsReadByItselfAndABrokenOneIsSkipped) {
    const json good = json::parse(R"({"id": "6f1c2c8e-0d6b-4a51-9b1e-3f2a9d6c1e7a", "isDownload": true,
        "name": "a.jpg", "deviceName": "Pixel", "phonePath": "DCIM/a.jpg", "macPath": "/d/a.jpg",
        "size": 18446744073709551615, "outcome": {"completed": {}}, "finishedAt": 700000000.25,
        "bytesPerSecond": 10, "extra": [1, 2]})");
    // Both helpers change a copy of `good`, so each case differs from a readable element in one
    // key only.
    const auto with = [&](const char *key, json value) {
        json element = good;
        element[key] = std::move(value);
        return element;
    };
    const auto without = [&](const char *key) {
        json element = good;
        element.erase(key);
        return element;
    };
    struct Case {
        const char *name;
        json element;
        bool read;
    };
    const std::vector<Case> cases = {
        {"complete, the ID in lower case, the largest size", good, true},
        {"a null start and duration", with("startedAt", nullptr), true},
        {"a failure", with("outcome", json::parse(R"({"failed": {"_0": "Phone disconnected"}})")), true},
        {"an unknown key holding objects",
         with("extra", json::parse(R"({"outcome": {"failed": {}}, "id": 5})")), true},
        {"an unknown case beside the one", with("outcome", json::parse(R"({"completed": {}, "later": 1})")),
         true},
        {"no finishing time", without("finishedAt"), false},
        {"no name", without("name"), false},
        {"a name of the wrong type", with("name", 5), false},
        {"two outcomes", with("outcome", json::parse(R"({"completed": {}, "cancelled": {}})")), false},
        {"no outcome case", with("outcome", json::object()), false},
        {"a failure without its text", with("outcome", json::parse(R"({"failed": {}})")), false},
        {"a failure text that is not text", with("outcome", json::parse(R"({"failed": {"_0": 5}})")), false},
        {"a case that is not an object", with("outcome", json::parse(R"({"completed": true})")), false},
        {"an ID that is an object", with("id", json::object()), false},
        {"a negative size", with("size", -1), false},
        {"a fractional size", with("size", 1.5), false},
        {"a size beyond 64 bits", with("size", json::parse("18446744073709551616")), false},
        {"a size as text", with("size", "12"), false},
        {"a date beyond what can be held", with("finishedAt", 1e300), false},
        {"a start beyond what can be held", with("startedAt", -1e12), false},
        {"an ID that is not one", with("id", "6f1c2c8e0d6b4a519b1e3f2a9d6c1e7a"), false},
        {"not an object", json::array({1, 2}), false},
    };
    json file = json::array();
    for (const Case &test : cases)
        file.push_back(test.element);
    write(TransferHistory::file(key), file.dump());

    history->load(key);
    const QList<TransferRecord> &records = history->records().at(key);
    // Counts the elements expected to load. They all share the name a.jpg, so it is the final
    // comparison of the count with the list's size that catches a broken element let through.
    qsizetype next = 0;
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        if (!test.read)
            continue;
        ASSERT_LT(next, records.size());
        EXPECT_EQ(records[next].name, "a.jpg");
        ++next;
    }
    EXPECT_EQ(records.size(), next);
    // The largest 64-bit value must survive exactly. One more, 18446744073709551616, no longer
    // fits the JSON library's integers and is parsed as a floating-point number, which is refused
    // as a size.
    EXPECT_EQ(records[0].size, UINT64_MAX);
    EXPECT_EQ(records[0].id, QUuid::fromString(QStringLiteral("6F1C2C8E-0D6B-4A51-9B1E-3F2A9D6C1E7A")));
    // The first three cases are all readable, so index 2 is still the case called "a failure".
    EXPECT_EQ(records[2].outcome, TransferRecord::Outcome::failed("Phone disconnected"));
}

TEST_F(TransferHistoryTest, AFileThatIsNotAnArrayLoadsNothingAndIsReplacedAtTheNextSave) {
    for (const std::string bytes : {R"({"records": []})", "[{\"id\": ", "", "\xff\xfe[]"}) {
        SCOPED_TRACE(bytes);
        // A store reads a phone's file once, so each kind of broken content needs a new store to
        // be looked at.
        history = std::make_unique<TransferHistory>();
        write(TransferHistory::file(key), bytes);
        history->load(key);
        EXPECT_TRUE(names(key).isEmpty());
        history->record(*finishedItem("new.jpg"), key);
        history->flush();
        TransferHistory next;
        next.load(key);
        EXPECT_EQ(next.records().at(key).size(), 1);
    }
}

// Opening a pipe for reading normally blocks until something opens it for writing, which never
// happens here. If load() did so, the test would hang instead of failing a check.
TEST_F(TransferHistoryTest, APipeUnderTheFilesNameIsNotWaitedFor) {
    std::filesystem::create_directories(TransferHistory::folder());
    ASSERT_EQ(::mkfifo(TransferHistory::file(key).c_str(), 0600), 0);
    history->load(key);
    EXPECT_TRUE(names(key).isEmpty());
}

TEST_F(TransferHistoryTest, LoadingPutsTheFilesRecordsBeforeThoseOfThisRun) {
    writeHistory(key, {"old 1", "old 2"});
    auto again = finishedItem("again");
    history->record(*again, "other phone");
    history->flush();

    TransferHistory next;
    // No load is asked for "other phone", yet the list ends with two records: "again" from the
    // file and this one.
    next.record(*finishedItem("this run"), "other phone");
    next.load(key);
    EXPECT_EQ(next.records().at(key).size(), 2);
    next.record(*finishedItem("later"), key);
    EXPECT_EQ(next.records().at(key).back().name, "later");
    // The record already in memory is not read a second time.
    EXPECT_EQ(next.records().at("other phone").size(), 2);
}

TEST_F(TransferHistoryTest, ChangesAreSavedTogetherFifteenSecondsAfterTheFirst) {
    // Dropping the store waits for the file work queued so far, and saves nothing itself.
    for (const auto &[wait, saved] : {std::pair{4.9s, false}, std::pair{5.0s, true}}) {
        history = std::make_unique<TransferHistory>();
        history->record(*finishedItem("a"), key);
        clock->advance(10s);
        history->record(*finishedItem("b"), "other phone");
        clock->advance(wait);
        history.reset();
        EXPECT_EQ(std::filesystem::exists(TransferHistory::file(key)), saved);
        EXPECT_EQ(std::filesystem::exists(TransferHistory::file("other phone")), saved);
    }
}

TEST_F(TransferHistoryTest, FlushWritesPendingChangesAtOnceAndNothingWhenThereAreNone) {
    history->flush();
    // Not even the folder is created when there is nothing to write.
    EXPECT_FALSE(std::filesystem::exists(TransferHistory::folder()));
    history->record(*finishedItem("a"), key);
    history->flush();
    EXPECT_TRUE(std::filesystem::exists(TransferHistory::file(key)));
    // Carries the clock to the moment the delayed save would have come due, so a timer left over
    // from before the flush would fire within the test.
    clock->advance(15s);
}

TEST_F(TransferHistoryTest, RemovingEveryRecordOfAPhoneDeletesItsFile) {
    writeHistory(key, {"a", "b"});
    history->load(key);
    std::set<QUuid> ids;
    for (const TransferRecord &record : history->records().at(key))
        ids.insert(record.id);
    // One of two records goes, so the file must stay. The second removal passes both IDs although
    // one is already gone; an ID without a record is simply passed over.
    history->remove({*ids.begin()}, key);
    history->flush();
    EXPECT_TRUE(std::filesystem::exists(TransferHistory::file(key)));
    history->remove(ids, key);
    history->flush();
    EXPECT_FALSE(std::filesystem::exists(TransferHistory::file(key)));
}

// A phone that was not loaded has no records in memory, and that must not be mistaken for a phone
// whose last record was removed, which would delete the file.
TEST_F(TransferHistoryTest, RemovingFromAPhoneThatWasNeverLoadedLeavesItsFile) {
    writeHistory(key, {"a"});
    history->remove({QUuid::createUuid()}, key);
    history->flush();
    TransferHistory next;
    next.load(key);
    EXPECT_EQ(next.records().at(key).size(), 1);
}

TEST_F(TransferHistoryTest, WithRememberingOffNoFileIsReadOrWritten) {
    writeHistory(key, {"old"});
    // Kept as raw bytes, so even a rewrite with the same records in another layout would show.
    const std::string before = read(TransferHistory::file(key));
    defaults->set("rememberTransferHistory", false);

    history->load(key);
    EXPECT_TRUE(names(key).isEmpty());
    history->record(*finishedItem("this run"), key);
    history->record(*finishedItem("elsewhere"), "other phone");
    EXPECT_EQ(names(key), QStringList{"this run"});
    history->flush();
    // Covers the delayed save as well as the flush; neither may write while remembering is off,
    // although the records stay visible in memory.
    clock->advance(15s);
    EXPECT_EQ(read(TransferHistory::file(key)), before);
    EXPECT_FALSE(std::filesystem::exists(TransferHistory::file("other phone")));
}

TEST_F(TransferHistoryTest, RememberingTurnedOnLaterKeepsTheRecordsAlreadyInTheFile) {
    writeHistory(key, {"old 1", "old 2"});
    defaults->set("rememberTransferHistory", false);
    // Reads nothing while remembering is off, and must not count as having read the file. The
    // first record after the setting is turned on brings the old ones in, ahead of those made
    // meanwhile. Otherwise the next save would replace the file with only the two new records.
    history->load(key);
    history->record(*finishedItem("while off"), key);

    defaults->set("rememberTransferHistory", true);
    history->record(*finishedItem("while on"), key);
    EXPECT_EQ(names(key), (QStringList{"old 1", "old 2", "while off", "while on"}));
    history->flush();

    TransferHistory next;
    next.load(key);
    EXPECT_EQ(next.records().at(key).size(), 4);
}

TEST_F(TransferHistoryTest, ClearAllEmptiesEveryPhoneAndDeletesTheFolderWithoutFollowingLinks) {
    const std::filesystem::path outside = xdg.home() / "outside";
    write(outside / "keep.txt", "mine");
    writeHistory(key, {"a"});
    // The link carries the name of a history file but leads to a folder outside. Clearing has to
    // remove the link itself and leave keep.txt behind it alone.
    std::filesystem::create_directory_symlink(outside, TransferHistory::folder() / "link.json");
    history->load(key);
    // Not yet saved when everything is cleared. Had clearAll() left this change pending, the flush
    // or the delayed save below would bring the folder back.
    history->record(*finishedItem("pending"), "other phone");

    history->clearAll();
    EXPECT_TRUE(history->records().empty());
    history->flush();
    clock->advance(15s);
    EXPECT_FALSE(std::filesystem::exists(TransferHistory::folder()));
    EXPECT_EQ(read(outside / "keep.txt"), "mine");

    // Phones already loaded are not read again; a new record makes a file of its own.
    writeHistory(key, {"written elsewhere"});
    // The store has already loaded this key, so the record from the other store is not merged in,
    // and the flush replaces the file: one record, not two.
    history->record(*finishedItem("new"), key);
    EXPECT_EQ(names(key), QStringList{"new"});
    history->flush();
    TransferHistory next;
    next.load(key);
    EXPECT_EQ(next.records().at(key).size(), 1);
}

// The list fixes both the texts and the order of the periods, and each text must lead back to its
// own period. Matching is exact, so "Today" with a capital is refused just like an unknown word.
TEST(HistoryPeriodTest, PeriodsAreStoredByTheirRawValues) {
    QStringList raw;
    for (HistoryPeriod period : allHistoryPeriods) {
        raw.append(rawValue(period));
        EXPECT_EQ(historyPeriod(rawValue(period)), period);
    }
    EXPECT_EQ(raw, (QStringList{"today", "week", "month", "all"}));
    EXPECT_FALSE(historyPeriod("year"));
    EXPECT_FALSE(historyPeriod("Today"));
}
