/*
 * Checks how Prefs reads and writes settings, mostly by putting raw JSON into the store and
 * looking at what the getters make of it, or by calling a setter and comparing the JSON it leaves.
 * The Prefs functions are static, so each test installs a Defaults of its own for as long as it
 * runs. Much of the checking concerns values of the wrong type, which have to read as if nothing
 * usable were stored.
 */
#include "app/phones/Prefs.h"
#include "app/platform/Defaults.h"
#include "testsupport/app/InstalledManualClock.h"
#include "testsupport/app/QtPrinting.h"
#include "testsupport/app/TemporaryXdg.h"

#include <gtest/gtest.h>

using namespace corvane;
using nlohmann::json;

namespace {

class PrefsTest : public ::testing::Test {
protected:
    // The text is parsed as JSON, so a string needs quotes of its own: "false" stores the bool,
    // "\"false\"" the string.
    void store(const char *key, const char *jsonText) { defaults->set(key, json::parse(jsonText)); }
    // An absent key reads as JSON null, which differs from an empty object.
    json stored(const char *key) const { return defaults->value(key).value_or(json()); }

    // Members are built in this order: the temporary home has to be there before standardFile() is
    // asked for a path, and the store before the scope that installs it. They go in reverse.
    TemporaryXdg xdg;
    InstalledManualClock clock;
    std::shared_ptr<Defaults> defaults =
        std::make_shared<Defaults>(Defaults::standardFile(), [](const QString &) {});
    Defaults::Scope installed{defaults};
};

} // namespace

TEST_F(PrefsTest, SwitchesAreOnUnlessStoredAsTheBoolFalse) {
    struct Case {
        const char *stored; // nullptr: absent
        bool expected;
    };
    for (const Case &c : {Case{nullptr, true}, Case{"true", true}, Case{"false", false},
                          Case{"\"false\"", true}, Case{"0", true}, Case{"null", true}}) {
        SCOPED_TRACE(c.stored ? c.stored : "absent");
        // Both keys are cleared first, so that no case sees the value of the one before.
        defaults->remove("resumeTransfers");
        defaults->remove("openWhenReady");
        if (c.stored) {
            store("resumeTransfers", c.stored);
            store("openWhenReady", c.stored);
        }
        EXPECT_EQ(Prefs::resumesTransfers(), c.expected);
        EXPECT_EQ(Prefs::opensWhenReady(), c.expected);
    }
}

TEST_F(PrefsTest, DownloadFolderIsTheChosenPathElseTheDownloadsFolder) {
    const std::filesystem::path downloads = xdg.home() / "Downloads";
    EXPECT_EQ(Prefs::downloadFolderURL(), downloads);
    // An empty string counts as no choice, and so does a number.
    store("downloadFolder", "\"\"");
    EXPECT_EQ(Prefs::downloadFolderURL(), downloads);
    store("downloadFolder", "42");
    EXPECT_EQ(Prefs::downloadFolderURL(), downloads);
    // A folder that is gone is returned as it is.
    store("downloadFolder", "\"/no/such/folder\"");
    EXPECT_EQ(Prefs::downloadFolderURL(), std::filesystem::path("/no/such/folder"));
}

TEST_F(PrefsTest, NicknamesAreKeptPerPhone) {
    EXPECT_EQ(Prefs::nickname("SER1"), std::nullopt);
    Prefs::setNickname(QString("Work phone"), "SER1");
    Prefs::setNickname(QString("Old phone"), "SER2");
    EXPECT_EQ(Prefs::nickname("SER1"), QString("Work phone"));
    EXPECT_EQ(Prefs::nickname("SER3"), std::nullopt);
    // Both the order of setting and the order of the serials give this list, so the test does not
    // tell them apart.
    EXPECT_EQ(Prefs::nicknames(), (std::vector<QString>{"Work phone", "Old phone"}));

    Prefs::setNickname(std::nullopt, "SER1");
    EXPECT_EQ(stored("phoneNicknames"), json::parse(R"({"SER2": "Old phone"})"));
    // Removing the only nickname leaves an empty dictionary behind.
    Prefs::setNickname(std::nullopt, "SER2");
    EXPECT_EQ(stored("phoneNicknames"), json::object());
}

TEST_F(PrefsTest, SettingALocationKeepsEveryOtherPhones) {
    Prefs::setBrowserLocation({"Internal shared storage", "DCIM"}, "SER1");
    Prefs::setBrowserLocation({"SD card"}, "SER2");
    // The second path replaces the first whole; nothing of "DCIM" stays.
    Prefs::setBrowserLocation({"Internal shared storage", "Music", "Albums"}, "SER1");
    EXPECT_EQ(Prefs::browserLocation("SER1"),
              (std::vector<QString>{"Internal shared storage", "Music", "Albums"}));
    EXPECT_EQ(Prefs::browserLocation("SER2"), (std::vector<QString>{"SD card"}));
    EXPECT_EQ(Prefs::browserLocation("SER3"), std::nullopt);
}

TEST_F(PrefsTest, ADictionaryWithOneEntryOfAnotherTypeReadsAsEmptyAndIsReplacedOnWrite) {
    struct Case {
        const char *key;
        const char *stored;
    };
    for (const Case &c : {Case{"phoneNicknames", R"({"SER1": "Work phone", "SER2": 7})"},
                          Case{"phoneNicknames", R"([["SER1", "Work phone"]])"},
                          Case{"browserLocations", R"({"SER1": ["Card"], "SER2": ["Card", 3]})"},
                          Case{"browserLocations", R"({"SER1": "Card"})"}}) {
        SCOPED_TRACE(c.stored);
        store(c.key, c.stored);
        // SER1's own entry is sound in the first and third cases, yet it must not be found: one
        // bad neighbour, such as the 7, voids the whole dictionary.
        const bool found = std::string(c.key) == "phoneNicknames"
                               ? Prefs::nickname("SER1").has_value()
                               : Prefs::browserLocation("SER1").has_value();
        EXPECT_FALSE(found);
        if (std::string(c.key) == "phoneNicknames")
            EXPECT_TRUE(Prefs::nicknames().empty());
    }
    store("phoneNicknames", R"({"SER1": "Work phone", "SER2": 7})");
    Prefs::setNickname(QString("New"), "SER3");
    // The write starts from the empty reading, so SER1's nickname is lost along with the 7.
    EXPECT_EQ(stored("phoneNicknames"), json::parse(R"({"SER3": "New"})"));
}
