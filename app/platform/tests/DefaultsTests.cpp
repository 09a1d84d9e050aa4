/*
 * Tests the settings store through its JSON file: typed reads, dates, the delayed save, change
 * signals and files that cannot be read. The fixture gives each test a temporary configuration
 * folder and a clock moved by hand, and open() loads a store from the file there. Changes reach
 * the file when the clock passes the save delay, on flush(), or when the store is destroyed. Tests
 * then read the file directly or open a second store on it, so a block that closes the first store
 * often comes before the check.
 */
#include <QSignalSpy>

#include "app/platform/Defaults.h"
#include "testsupport/app/InstalledManualClock.h"
#include "testsupport/app/QtPrinting.h"
#include "testsupport/app/TemporaryXdg.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <sys/stat.h>

using namespace corvane;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

std::string contents(const std::filesystem::path &file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void write(const std::filesystem::path &file, const std::string &bytes) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

// Tells whether a save took place: a save puts a new file in place of the old one, and the two
// exist side by side for a moment, so their numbers differ. Gives 0 when the file cannot be
// examined.
ino_t inode(const std::filesystem::path &file) {
    struct stat facts {};
    return ::stat(file.c_str(), &facts) == 0 ? facts.st_ino : 0;
}

// The bytes this thread has written so far, to files, pipes and sockets alike; empty
// where the system does not count them.
std::optional<std::uint64_t> bytesWrittenByThisThread() {
    // Each line there is a name with a colon and a number. The "wchar:" count covers the bytes
    // handed to write calls, whether or not they have reached the disk.
    std::ifstream io("/proc/thread-self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value)
        if (key == "wchar:")
            return value;
    return std::nullopt;
}

class DefaultsTest : public ::testing::Test {
protected:
    std::unique_ptr<Defaults> open() {
        // The callback holds the fixture, so a store must not outlive the test that opened it.
        return std::make_unique<Defaults>(file, [this](const QString &line) { eventLines.append(line); });
    }

    TemporaryXdg xdg;
    InstalledManualClock clock;
    // Must stay below `xdg`: members are set up in the order they are declared, and the path is to
    // come from the temporary folder, not from the user's own.
    std::filesystem::path file = Defaults::standardFile();
    QStringList eventLines;
};

} // namespace

TEST_F(DefaultsTest, TheFileLivesInTheConfigurationFolder) {
    EXPECT_EQ(file, xdg.home() / "config" / "Corvane" / "Defaults.json");
}

TEST_F(DefaultsTest, TypedReadsAreEmptyForAMissingKeyOrAValueOfAnotherType) {
    struct Case {
        const char *stored; // JSON text; nullptr: the key is absent
        std::optional<bool> boolean;
        std::optional<QString> string;
        std::optional<std::int64_t> integer;
        std::optional<double> number;
    };
    // A value is not converted to another type, except that a whole number also reads as a
    // floating-point one: 1 gives the integer 1 and the number 1.0, but not true. The last row is
    // 2^64 - 1, too large for a signed 64-bit integer, so it reads as a number only.
    const Case cases[] = {
        {nullptr, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"true", true, std::nullopt, std::nullopt, std::nullopt},
        {"false", false, std::nullopt, std::nullopt, std::nullopt},
        {"1", std::nullopt, std::nullopt, 1, 1.0},
        {"0", std::nullopt, std::nullopt, 0, 0.0},
        {"\"true\"", std::nullopt, QString("true"), std::nullopt, std::nullopt},
        {"null", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"{\"a\":true}", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"2.5", std::nullopt, std::nullopt, std::nullopt, 2.5},
        {"-9223372036854775808", std::nullopt, std::nullopt, INT64_MIN, -9223372036854775808.0},
        {"18446744073709551615", std::nullopt, std::nullopt, std::nullopt, 18446744073709551615.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "absent");
        json object = json::object();
        if (c.stored)
            object["key"] = json::parse(c.stored);
        write(file, object.dump());
        auto defaults = open();
        EXPECT_EQ(defaults->boolean("key"), c.boolean);
        EXPECT_EQ(defaults->string("key"), c.string);
        EXPECT_EQ(defaults->integer("key"), c.integer);
        EXPECT_EQ(defaults->number("key"), c.number);
    }
}

TEST_F(DefaultsTest, DatesAreKeptToTheNanosecondAndOnlyReadFromDateText) {
    const mtpkit::Date agreed = clock->now() + 1234ms;
    const mtpkit::Date modified = clock->now() + 1'000'000'007ns;
    // One and a half seconds before 1970 is written as second 58 plus .5, not as second 59 minus
    // .5: the fraction counts forward even for dates before the epoch.
    const mtpkit::Date before1970 = mtpkit::Date() - 1'500'000'000ns;
    {
        auto defaults = open();
        defaults->setDate("licenseAgreementDate", agreed);
        defaults->setDate("lastCrashReportSeen", modified);
        defaults->setDate("early", before1970);
        EXPECT_EQ(defaults->string("licenseAgreementDate"), "2026-01-01T00:00:01.234000000Z");
        EXPECT_EQ(defaults->string("lastCrashReportSeen"), "2026-01-01T00:00:01.000000007Z");
        EXPECT_EQ(defaults->string("early"), "1969-12-31T23:59:58.500000000Z");
        // Each text serves as its own key, so the loop after reopening can look it up by the same
        // words. The rows are a number, words that are no date, an empty text, null, a point
        // without digits, ten digits of fraction, a missing time zone and a day that does not
        // exist.
        for (const char *stored : {"1767225600", "\"yesterday\"", "\"\"", "null", "\"2026-01-01T00:00:01.Z\"",
                                   "\"2026-01-01T00:00:01.1234567890Z\"", "\"2026-01-01T00:00:01.234\"",
                                   "\"2026-02-30T00:00:01Z\""})
            defaults->set(stored, json::parse(stored));
    }
    // The first store was destroyed at the end of the block and saved then, so these dates have
    // been through the file. The key "absent" was not stored.
    auto reopened = open();
    EXPECT_EQ(reopened->date("licenseAgreementDate"), agreed);
    EXPECT_EQ(reopened->date("lastCrashReportSeen"), modified);
    EXPECT_EQ(reopened->date("early"), before1970);
    for (const char *stored :
         {"1767225600", "\"yesterday\"", "\"\"", "null", "absent", "\"2026-01-01T00:00:01.Z\"",
          "\"2026-01-01T00:00:01.1234567890Z\"", "\"2026-01-01T00:00:01.234\"", "\"2026-02-30T00:00:01Z\""})
        EXPECT_EQ(reopened->date(stored), std::nullopt) << stored;
}

// The fraction may have fewer than nine digits or be left out, and an offset may replace the Z:
// 01:00:01 at +01:00 is 00:00:01 UTC. The clock has not been moved, so now() is still the start of
// 2026.
TEST_F(DefaultsTest, DatesWrittenInShorterFormsStillRead) {
    struct Case {
        const char *stored;
        std::chrono::nanoseconds after; // after 2026-01-01 00:00:00 UTC
    };
    const Case cases[] = {
        {"2026-01-01T00:00:01.234Z", 1234ms},
        {"2026-01-01T00:00:01Z", 1s},
        {"2026-01-01T00:00:01.5Z", 1500ms},
        {"2026-01-01T01:00:01.000000001+01:00", 1'000'000'001ns},
    };
    auto defaults = open();
    for (const Case &c : cases) {
        defaults->set("date", c.stored);
        EXPECT_EQ(defaults->date("date"), clock->now() + c.after) << c.stored;
    }
}

TEST_F(DefaultsTest, AStructuredValueKeeps64BitIntegersExactly) {
    // The device number is 2^64 - 1, which needs an unsigned type, and the inode number is 2^53 +
    // 1, which a double would round to 9007199254740992. Either would change if the store passed
    // its numbers through floating point.
    const json record = {{"device", 18446744073709551615ull},
                         {"inode", 9007199254740993ll}, // not representable as a double
                         {"names", {"Pixel", "Ünïcode"}}};
    {
        auto defaults = open();
        defaults->set("photoBackup", {{"phone-1", record}});
    }
    auto reopened = open();
    EXPECT_EQ(reopened->value("photoBackup"), json({{"phone-1", record}}));
    EXPECT_EQ(reopened->value("photoBackup")->at("phone-1").at("inode").get<std::int64_t>(),
              9007199254740993ll);
}

TEST_F(DefaultsTest, ChangesWithinHalfASecondAreSavedOnceTogether) {
    auto defaults = open();
    defaults->set("viewMode", "icons");
    clock->advance(0.3s);
    defaults->set("theme", "dark");
    clock->advance(0.199s);
    EXPECT_FALSE(std::filesystem::exists(file));

    clock->advance(0.001s);
    EXPECT_EQ(json::parse(contents(file)), json({{"viewMode", "icons"}, {"theme", "dark"}}));
    const ino_t saved = inode(file);
    clock->advance(5s);
    // An unchanged inode after five more seconds shows that the second change did not leave a save
    // of its own behind.
    EXPECT_EQ(inode(file), saved) << "saved a second time";

    defaults->set("theme", "light");
    clock->advance(0.5s);
    EXPECT_NE(inode(file), saved);
    EXPECT_EQ(json::parse(contents(file))["theme"], "light");
}

TEST_F(DefaultsTest, SavesAreWrittenOffTheMainThread) {
    if (!bytesWrittenByThisThread())
        GTEST_SKIP() << "the system does not count a thread's writes";
    // At 1 MiB the value stands out from the small writes a thread makes for other reasons, which
    // the counter includes as well. The main thread's count must therefore grow by less than this
    // size, not stay the same.
    const std::string large(1 << 20, 'x');
    struct Case {
        const char *name;
        std::function<void(Defaults &)> save;
    };
    const Case cases[] = {
        {"half a second later", [this](Defaults &) { clock->advance(Defaults::saveDelay); }},
        {"flushed", [](Defaults &defaults) { defaults.flush(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the second case would find the first one's file with the same content, and
        // the last check could pass with nothing saved.
        std::filesystem::remove(file);
        auto defaults = open();
        defaults->set("large", large);
        // Taken after set(), so that only the save is measured.
        const std::uint64_t before = *bytesWrittenByThisThread();
        c.save(*defaults);
        EXPECT_LT(*bytesWrittenByThisThread() - before, large.size()) << "written by the main thread";
        EXPECT_EQ(json::parse(contents(file)), json({{"large", large}}));
    }
}

TEST_F(DefaultsTest, PendingChangesAreWrittenAtQuitWithoutWaiting) {
    auto defaults = open();
    defaults->set("resumeTransfers", false);
    // Destroying the store writes the change at once; the clock is not moved before the file is
    // read.
    defaults.reset();
    EXPECT_EQ(json::parse(contents(file)), json({{"resumeTransfers", false}}));
    ManualClock::settle(); // the stopped save delay ends quietly
}

// Five calls give three signals: setting the value it already has and removing a key that is gone
// are no changes.
TEST_F(DefaultsTest, ChangedIsEmittedForRealChangesOnly) {
    auto defaults = open();
    QSignalSpy changed(defaults.get(), &Defaults::changed);
    defaults->set("groupBy", "kind");
    defaults->set("groupBy", "kind");
    defaults->set("groupBy", "date");
    defaults->remove("groupBy");
    defaults->remove("groupBy");
    ASSERT_EQ(changed.size(), 3);
    for (const QList<QVariant> &emitted : changed)
        EXPECT_EQ(emitted.at(0).toString(), "groupBy");
    EXPECT_FALSE(defaults->value("groupBy").has_value());
    // Lets the pending save run while the store still exists.
    clock->advance(1s);
}

TEST_F(DefaultsTest, AnUnreadableFileIsKeptAsideAndTheSettingsStartEmpty) {
    // The rows are an object cut short, a list, a bare text and an empty file. The middle two are
    // valid JSON, so parsing alone is not enough: the top level must be an object.
    for (const std::string bytes : {"{\"theme\": \"dark\"", "[1, 2]", "\"text\"", ""}) {
        SCOPED_TRACE(bytes);
        // All rows share one fixture, so the line logged for the row before must go first.
        eventLines.clear();
        write(file, bytes);
        auto defaults = open();
        EXPECT_FALSE(defaults->value("theme").has_value());
        // The old file is moved and not copied, so a later save under the usual name cannot
        // overwrite the bytes that were kept.
        EXPECT_FALSE(std::filesystem::exists(file));
        EXPECT_EQ(contents(file.string() + ".unreadable"), bytes);
        EXPECT_EQ(eventLines,
                  QStringList{"Settings: the settings file could not be read and was kept aside"});
    }
}

// A first start has no file yet. Unlike an unreadable file, this puts no line in the event log.
TEST_F(DefaultsTest, AMissingFileIsNoProblem) {
    auto defaults = open();
    EXPECT_FALSE(defaults->boolean("resumeTransfers").has_value());
    EXPECT_TRUE(eventLines.isEmpty());
}

TEST_F(DefaultsTest, ASaveReplacesTheFileAndNeverWritesIntoIt) {
    write(file, R"({"theme": "dark"})");
    // A second name for the old file: a save that wrote into it, and so could leave it
    // half written when interrupted, would show here.
    const std::filesystem::path oldFile = file.parent_path() / "old";
    // Both names now lead to the same file on disk. Replacing it gives the name `file` to a new
    // one and leaves "old" with the previous bytes, while writing in place would change both.
    std::filesystem::create_hard_link(file, oldFile);
    {
        auto defaults = open();
        defaults->set("theme", "light");
    }
    EXPECT_EQ(contents(oldFile), R"({"theme": "dark"})");
    EXPECT_EQ(json::parse(contents(file)), json({{"theme", "light"}}));
    // With the save done, the folder may hold just the settings file and the second name made
    // above.
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(file.parent_path()))
        names.push_back(entry.path().filename());
    EXPECT_THAT(names, ::testing::UnorderedElementsAre("Defaults.json", "old"))
        << "a temporary file was left";
    ManualClock::settle();
}
