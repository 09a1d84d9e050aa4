/*
 * Tests the JSON file that keeps a pair's record, with one member for each file name: when it is
 * written, when it must not be, and what becomes of a file with other contents. store() changes
 * the record in memory and schedules a save, which runs once the manual clock has moved far
 * enough. The tests therefore step the clock with after() and compare what SyncRecordFiles reads
 * back.
 */
#include "app/foldersync/SyncRecord.h"
#include "app/foldersync/SyncRecordFiles.h"
#include "testsupport/app/AppSandbox.h"
#include "testsupport/app/QtPrinting.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

using namespace corvane;
using nlohmann::json;
namespace fs = std::filesystem;
using Entry = SyncRecord::Entry;

namespace {

class SyncRecordTest : public ::testing::Test, protected AppSandbox {
protected:
    std::optional<json> onDisk() const { return SyncRecordFiles::read(id); }
    void writeFile(std::string_view text) {
        // An ofstream creates the file but not its directories.
        fs::create_directories(SyncRecordFiles::folder());
        std::ofstream(SyncRecordFiles::fileOf(id), std::ios::binary) << text;
    }
    // Advancing the clock is not enough: settle() lets the work that came due run before the
    // checks.
    void after(double seconds) {
        clock->advance(mtpkit::Seconds(seconds));
        ManualClock::settle();
    }

    const QUuid id = QUuid::fromString(QStringLiteral("{0b7e5c3a-1f0d-4a54-9a5e-3c6f3e1d2b4a}"));
    std::shared_ptr<SyncRecordFiles> files = std::make_shared<SyncRecordFiles>();
};

// The first store() starts the two seconds and later ones do not push them back: after 1 + 0.5 +
// 0.4 = 1.9 seconds nothing is written, and 0.1 more writes all three.
TEST_F(SyncRecordTest, ChangesAreWrittenTogetherTwoSecondsAfterTheFirst) {
    const std::shared_ptr<SyncRecord> record = SyncRecord::load(id, files);
    record->store("a.jpg", {1, 10, std::nullopt});
    after(1);
    record->store("b.jpg", {2, std::nullopt, std::nullopt});
    after(0.5);
    // A time before 1970 must keep its sign.
    record->store("c.jpg", {3, -4, "19691231T235956"});
    after(0.4);
    EXPECT_EQ(onDisk(), std::nullopt);

    after(0.1);
    EXPECT_EQ(SyncRecordFiles::fileOf(id).filename(), "0B7E5C3A-1F0D-4A54-9A5E-3C6F3E1D2B4A.json");
    EXPECT_EQ(onDisk(), (json{{"a.jpg", {{"size", 1}, {"modified", 10}}},
                              {"b.jpg", {{"size", 2}}},
                              {"c.jpg", {{"size", 3}, {"modified", -4}, {"dateText", "19691231T235956"}}}}));
    EXPECT_FALSE(record->isSaveScheduled());

    // Once a save is done, the next change starts a delay of its own.
    record->store("d.jpg", {4, std::nullopt, std::nullopt});
    after(1.9);
    EXPECT_FALSE(onDisk()->contains("d.jpg"));
    after(0.1);
    EXPECT_TRUE(onDisk()->contains("d.jpg"));

    const std::shared_ptr<SyncRecord> reread = SyncRecord::load(id, files);
    EXPECT_EQ(reread->entries(), record->entries());
    EXPECT_EQ(reread->find("b.jpg")->modified, std::nullopt);
}

// discard() drops the waiting save, and a later store() must not schedule another. Each wait of 3
// seconds outlasts the delay of 2.
TEST_F(SyncRecordTest, ADiscardedRecordIsNeverWritten) {
    const std::shared_ptr<SyncRecord> record = SyncRecord::load(id, files);
    record->store("a.jpg", {1, 10, std::nullopt});
    record->discard();
    after(3);
    record->store("b.jpg", {1, 10, std::nullopt});
    after(3);
    EXPECT_FALSE(fs::exists(SyncRecordFiles::fileOf(id)));
}

// One bad entry refuses the whole file: in the last row "a" is good and still not loaded. A size
// must be a whole number from 0 up that fits 64 bits.
TEST_F(SyncRecordTest, AFileThatIsNoRecordLoadsEmptyAndIsReplaced) {
    const char *const contents[] = {
        "not JSON",
        "[]",
        R"({"a": 3})",
        R"({"a": {}})",
        R"({"a": {"size": -1}})",
        R"({"a": {"size": 1.5}})",
        R"({"a": {"size": 100000000000000000000000}})",
        R"({"a": {"size": "1"}})",
        R"({"a": {"size": 1, "modified": 1.5}})",
        R"({"a": {"size": 1}, "b": {"size": 1, "modified": "today"}})",
    };
    for (const char *content : contents) {
        writeFile(content);
        const std::shared_ptr<SyncRecord> record = SyncRecord::load(id, files);
        EXPECT_TRUE(record->entries().empty()) << content;
        record->store("new.jpg", {7, std::nullopt, std::nullopt});
        after(2);
        EXPECT_EQ(onDisk(), (json{{"new.jpg", {{"size", 7}}}})) << content;
    }
    // The largest 64-bit size is still read. An unknown member or a dateText of the wrong type is
    // passed over, unlike a wrong size or modified.
    writeFile(R"({"a": {"size": 18446744073709551615, "modified": 5, "other": true, "dateText": 7}})");
    EXPECT_EQ(*SyncRecord::load(id, files)->find("a"), (Entry{18446744073709551615ull, 5, std::nullopt}));
}

} // namespace
