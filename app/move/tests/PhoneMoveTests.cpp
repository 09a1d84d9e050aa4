/*
 * Pins down how a move's record is kept on disk and found again. A PhoneMove is turned into JSON
 * text by encoded and back by decoded, save writes that text into the move's folder and enters the
 * folder in the phoneMoves list of the settings, and read and all come back from the folder or the
 * list to a PhoneMove. The first tests work on text alone; the later ones use folders under the
 * sandbox's home and look at both the file and the stored list. What cannot be read as a move is
 * passed over, never half read.
 */
#include "app/move/PhoneMove.h"

#include "app/platform/Convert.h"
#include "testsupport/app/AppSandbox.h"
#include "testsupport/app/QtPrinting.h"

#include "MTPKit/tests/FileSizeLimit.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>

using namespace corvane;
using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// Counts from midnight UTC of a December day, so at(15, 9) is written as 2026-12-15T09:00:00Z
// whatever the machine's time zone.
mtpkit::Date at(int day, int hour) {
    using namespace std::chrono;
    return sys_days(year(2026) / December / day) + hours(hour);
}

// The move file of a filled move, byte for byte.
constexpr std::string_view golden = R"({
  "chosenApps" : [
    "whatsapp",
    "signal"
  ],
  "chosenFolders" : [],
  "created" : "2026-12-01T08:00:00Z",
  "folder" : "\/home\/ann\/Documents\/Corvane Phone Moves\/Pixel \"7\" 2026-12-01",
  "phoneKey" : "R58N\\1",
  "phoneName" : "Ann\ts phöne",
  "updated" : "2026-12-15T09:00:00Z"
})";

class PhoneMoveTest : public ::testing::Test, protected AppSandbox {
protected:
    // One optional list is set and the other is not, so every move made here carries both forms.
    // The apps list stays out of the encoded text.
    PhoneMove move(const fs::path &folder, mtpkit::Date updated = at(15, 9)) const {
        return {"Ann's phone",
                "R58N1",
                at(1, 8),
                updated,
                Convert::fromPath(folder),
                std::vector<QString>{"DCIM"},
                std::nullopt};
    }
    fs::path folder(const char *name) const { return xdg.home() / name; }
    static std::string fileText(const fs::path &file) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream read;
        read << in.rdbuf();
        return read.str();
    }
    // Replaces a file already there. The stream is a temporary, so it is closed and its text
    // flushed by the end of the statement, before a test reads the file back.
    static void write(const fs::path &file, std::string_view text) {
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
    }
    // Gives a JSON null, whose size is 0, when nothing has been stored yet.
    json listed() const { return defaults->value("phoneMoves").value_or(json()); }
};

TEST_F(PhoneMoveTest, WritesTheExactFileForm) {
    // The values are picked for their escapes: a tab, a backslash, double quotes and slashes are
    // all escaped in the file, while the ö stays as plain UTF-8. The empty folders list must
    // appear as [].
    PhoneMove filled{QString::fromUtf8("Ann\ts ph\u00f6ne"),
                     "R58N\\1",
                     at(1, 8),
                     at(15, 9),
                     "/home/ann/Documents/Corvane Phone Moves/Pixel \"7\" 2026-12-01",
                     std::vector<QString>{},
                     std::vector<QString>{"whatsapp", "signal"}};
    EXPECT_EQ(filled.encoded(), golden);
    EXPECT_EQ(PhoneMove::decoded(golden), filled);
}

TEST_F(PhoneMoveTest, ListsRoundTripAsWritten) {
    // No list and an empty list are different answers and must stay so after reading. Three states
    // for each of the two fields give nine moves.
    const std::vector<std::optional<std::vector<QString>>> lists{
        std::nullopt, std::vector<QString>{}, std::vector<QString>{"DCIM", "Music/old", "\u00e9t\u00e9"}};
    for (const auto &folders : lists) {
        for (const auto &apps : lists) {
            PhoneMove written = move("/m");
            written.chosenFolders = folders;
            written.chosenApps = apps;
            const std::string bytes = written.encoded();
            EXPECT_EQ(PhoneMove::decoded(bytes), written) << bytes;
            EXPECT_EQ(bytes.find("chosenFolders") != std::string::npos, folders.has_value());
        }
    }
}

// What the copy from the old phone left is kept beside the rest, and a move saved before it
// was kept still reads, with nothing known against it.
TEST_F(PhoneMoveTest, WhatTheOldPhonesCopyLeftRoundTrips) {
    // A state of false and 0 is still a known state, so it must be written out and not be taken
    // for an absent one.
    const std::optional<PhoneMove::FromOld> states[] = {std::nullopt, PhoneMove::FromOld{false, 0},
                                                        PhoneMove::FromOld{true, 727}};
    for (const auto &fromOld : states) {
        PhoneMove written = move("/m");
        written.fromOld = fromOld;
        const std::string bytes = written.encoded();
        EXPECT_EQ(PhoneMove::decoded(bytes), written) << bytes;
        EXPECT_EQ(bytes.find("\"notCopied\"") != std::string::npos, fromOld.has_value()) << bytes;
    }
    EXPECT_EQ(PhoneMove::decoded(golden)->fromOld, std::nullopt);
    PhoneMove whole = move("/m");
    whole.fromOld = PhoneMove::FromOld{true, 0};
    const std::string bytes = whole.encoded();
    // A key that isn't found gives npos, the largest position, so a missing key on the left side
    // of these comparisons fails them too.
    EXPECT_LT(bytes.find("\"compared\" : true"), bytes.find("\"created\"")) << "keys in name order";
    EXPECT_LT(bytes.find("\"folder\""), bytes.find("\"notCopied\" : 0"));
    EXPECT_LT(bytes.find("\"notCopied\""), bytes.find("\"phoneKey\""));
}

TEST_F(PhoneMoveTest, ReadsOnlyTheStrictForm) {
    const json good = json::parse(move("/m").encoded());
    // Each helper changes its own copy of the good move, so a case differs from a readable one
    // only in what it names.
    const auto with = [&](const char *key, json value) {
        json changed = good;
        changed[key] = std::move(value);
        return changed.dump();
    };
    const auto without = [&](const char *key) {
        json changed = good;
        changed.erase(key);
        return changed.dump();
    };
    const auto withFromOld = [&](json compared, json notCopied) {
        json changed = good;
        changed["compared"] = std::move(compared);
        changed["notCopied"] = std::move(notCopied);
        return changed.dump();
    };
    struct Case {
        const char *what;
        std::string text;
        bool readable;
    };
    // The first case is dumped without the golden form's spacing, so layout doesn't matter to
    // reading. The two keys of what step 1 left belong together: one without the other makes the
    // whole move unreadable.
    const std::vector<Case> cases{
        {"as written", good.dump(), true},
        {"an unknown key", with("extra", 3), true},
        {"a null list", with("chosenApps", nullptr), true},
        {"what step 1 left", withFromOld(false, 2), true},
        {"compared alone", with("compared", true), false},
        {"a count below 0", withFromOld(true, -1), false},
        {"a count as text", withFromOld(true, "2"), false},
        {"fractional seconds", with("updated", "2026-12-15T09:00:00.5Z"), false},
        {"an offset", with("created", "2026-12-01T08:00:00+01:00"), false},
        {"no zone", with("created", "2026-12-01T08:00:00"), false},
        {"no such day", with("created", "2026-02-30T08:00:00Z"), false},
        {"hour 24", with("created", "2026-12-01T24:00:00Z"), false},
        {"a number for a name", with("phoneName", 7), false},
        {"a list holding a number", with("chosenFolders", json({"DCIM", 2})), false},
        {"a list that is a string", with("chosenApps", "whatsapp"), false},
        {"no folder", without("folder"), false},
        {"no key", without("phoneKey"), false},
        {"not JSON", "{\"phoneName\":", false},
        {"a list at the top", "[]", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PhoneMove::decoded(c.text).has_value(), c.readable) << c.what;
}

TEST_F(PhoneMoveTest, SavingTwiceListsTheFolderOnce) {
    const PhoneMove saved = move(folder("Move A"));
    saved.save();
    saved.save();
    // The second save must find the folder already in the list and add nothing.
    EXPECT_EQ(listed(), json({Convert::toStdString(saved.folder)}));
    EXPECT_EQ(fileText(folder("Move A") / "Corvane Move.json"), saved.encoded());
    EXPECT_EQ(PhoneMove::all(), std::vector<PhoneMove>{saved});
}

TEST_F(PhoneMoveTest, ListsNewestFirstAndEqualDatesInListOrder) {
    const PhoneMove older = move(folder("old"), at(2, 9));
    const PhoneMove first = move(folder("first"), at(9, 9));
    const PhoneMove second = move(folder("second"), at(9, 9));
    // Saved oldest first, so plain list order would fail. The two moves of the 9th tie and keep
    // the order they were saved in.
    older.save();
    first.save();
    second.save();
    EXPECT_EQ(PhoneMove::all(), (std::vector<PhoneMove>{first, second, older}));
}

TEST_F(PhoneMoveTest, ListingPassesOverWhatIsNoMove) {
    move(folder("kept")).save();
    move(folder("gone")).save();
    fs::remove_all(folder("gone"));
    move(folder("fraction")).save();
    std::string fraction = move(folder("fraction")).encoded();
    // Only the updated time is at 09:00:00, since created is at 08:00:00, so this makes just that
    // one unreadable.
    fraction.replace(fraction.find("09:00:00Z"), 9, "09:00:00.25Z");
    write(folder("fraction") / "Corvane Move.json", fraction);
    // The list holds kept, gone and fraction here. The number goes in at index 3 and a folder that
    // never existed at index 4.
    json list = listed();
    list.push_back(42);
    list.push_back(Convert::toStdString(Convert::fromPath(folder("never"))));
    defaults->set("phoneMoves", list);

    const std::vector<PhoneMove> moves = PhoneMove::all();
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].folder, Convert::fromPath(folder("kept")));

    move(folder("later")).save();
    // Saving adds to the five entries as they stand, which makes six, though only one of the five
    // could be read as a move.
    EXPECT_EQ(listed().size(), list.size() + 1) << "nothing dropped, the number kept";
    EXPECT_EQ(listed()[3], 42);
}

TEST_F(PhoneMoveTest, AListThatIsNoListReadsEmpty) {
    defaults->set("phoneMoves", "elsewhere");
    EXPECT_TRUE(PhoneMove::all().empty());
    // A save replaces the unusable value with a new list of one folder.
    move(folder("A")).save();
    EXPECT_EQ(listed(), json({Convert::toStdString(Convert::fromPath(folder("A")))}));
}

TEST_F(PhoneMoveTest, AMovedFolderReportsWhereItIsNow) {
    move(folder("was")).save();
    fs::rename(folder("was"), folder("now"));
    // The file still names the old folder, so the answer must come from the path given. The empty
    // last part adds a trailing slash, which must not show up in the folder.
    const std::optional<PhoneMove> read = PhoneMove::read(folder("now") / "");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->folder, Convert::fromPath(folder("now")));
}

TEST_F(PhoneMoveTest, ReadsOnlyAModestRegularFile) {
    const fs::path fifo = folder("fifo");
    fs::create_directories(fifo);
    // Opening a pipe for reading normally blocks until a writer comes, so a read that didn't guard
    // against it would hang here.
    ASSERT_EQ(::mkfifo((fifo / "Corvane Move.json").c_str(), 0600), 0);
    EXPECT_FALSE(PhoneMove::read(fifo)) << "a pipe without a writer never holds the window";

    move(folder("real")).save();
    fs::create_directories(folder("link"));
    // The link leads to a readable move, so it is refused for being a link and not for its
    // content.
    fs::create_symlink(folder("real") / "Corvane Move.json", folder("link") / "Corvane Move.json");
    EXPECT_FALSE(PhoneMove::read(folder("link")));

    std::string huge = move("/m").encoded();
    // Two MiB of spaces after the opening brace leave the JSON valid, so only its size can rule it
    // out.
    huge.insert(1, std::string(2 << 20, ' '));
    write(folder("huge") / "Corvane Move.json", huge);
    EXPECT_FALSE(PhoneMove::read(folder("huge")));
}

TEST_F(PhoneMoveTest, AWriteCutShortLeavesTheEarlierFileWhole) {
    const PhoneMove first = move(folder("A"));
    first.save();
    PhoneMove longer = first;
    // The 200 names of 100 letters make the text far longer than the limit below, so the write
    // can't finish. The copy keeps the first move's folder and so aims at the same file.
    longer.chosenFolders = std::vector<QString>(200, QString(100, u'x'));
    {
        // The limit lasts only for this block, so the checks after it run without it.
        const mtpkit::test::FileSizeLimit limit(64);
        longer.save();
    }
    EXPECT_EQ(fileText(folder("A") / "Corvane Move.json"), first.encoded());
    EXPECT_EQ(PhoneMove::all(), std::vector<PhoneMove>{first});
}

} // namespace
