/*
 * Saves backup settings for phones under short keys, reads them back, and checks what happens to
 * stored entries that do not parse. Both the settings calls and the raw JSON checks work on one
 * dictionary under "appBackup" in the sandbox's defaults. A test can therefore plant an entry by
 * hand, read it through AppBackupSettings, save another phone and look at the JSON that results.
 */
#include "app/appbackup/AppBackupSettings.h"

#include "testsupport/app/AppSandbox.h"
#include "testsupport/app/QtPrinting.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace corvane;
using nlohmann::json;

namespace {

class AppBackupSettingsTest : public ::testing::Test, protected AppSandbox {
protected:
    // One id is in the app table and the other is not, so comparing whole settings after a load
    // also covers ids nobody knows.
    static AppBackupSettings settings(const char *phoneName, const char *destination) {
        return {"Internal shared storage",
                {"whatsapp", "no-such-app"},
                std::filesystem::path(destination),
                true,
                phoneName};
    }
    // Gives JSON null when nothing is stored, and a copy otherwise, so indexing the result cannot
    // change the store.
    json stored() const { return defaults->value("appBackup").value_or(json()); }
};

TEST_F(AppBackupSettingsTest, EachPhoneKeepsItsOwnChoice) {
    EXPECT_TRUE(AppBackupSettings::all().empty());
    EXPECT_EQ(AppBackupSettings::saved("A"), std::nullopt);

    settings("Ann's phone", "/home/ann/A Apps").save("A");
    settings("Bob's phone", "/home/ann/B Apps").save("B");
    // The second save under A differs in destination and onConnect, so it must replace A's first
    // entry and leave B's alone.
    AppBackupSettings again = settings("Ann's phone", "/home/ann/Other");
    again.onConnect = false;
    again.save("A");

    EXPECT_EQ(AppBackupSettings::saved("A"), again);
    EXPECT_EQ(AppBackupSettings::saved("B"), settings("Bob's phone", "/home/ann/B Apps"));
    EXPECT_EQ(AppBackupSettings::all().size(), 2u);
    EXPECT_EQ(stored()["B"]["apps"], json({"whatsapp", "no-such-app"})) << "ids the table lacks pass through";
}

// One phone's entry that cannot be read is no settings for that phone alone: the others
// still read, and a save for another phone writes it back byte for byte.
TEST_F(AppBackupSettingsTest, ABadEntryIsLostForItsPhoneAloneAndKeptAsItWas) {
    // onConnect is text where a boolean belongs, and phoneName is absent.
    const json bad = {{"storage", "Internal shared storage"},
                      {"apps", {"whatsapp"}},
                      {"destination", "/x"},
                      {"onConnect", "yes"}};
    // The empty app list is written json::array() because empty braces would make a JSON null.
    defaults->set("appBackup", json{{"Bad", bad},
                                    {"B",
                                     {{"storage", "SD card"},
                                      {"apps", json::array()},
                                      {"destination", "/home/ann/B Apps"},
                                      {"onConnect", false},
                                      {"phoneName", "B"},
                                      {"futureKey", 3}}}});
    EXPECT_EQ(AppBackupSettings::saved("Bad"), std::nullopt);
    ASSERT_TRUE(AppBackupSettings::saved("B"));

    // One save adds a phone and the other changes one already stored; both rewrite the dictionary
    // that holds Bad.
    settings("Ann's phone", "/home/ann/A Apps").save("A");
    AppBackupSettings b = *AppBackupSettings::saved("B");
    b.onConnect = true;
    b.save("B");

    EXPECT_EQ(stored()["Bad"], bad);
    EXPECT_EQ(stored()["B"]["futureKey"], 3) << "members this version does not know stay";
    // A and B count. Bad is still stored but is not among the settings read.
    EXPECT_EQ(AppBackupSettings::all().size(), 2u);
}

TEST_F(AppBackupSettingsTest, WhatCannotBeReadReadsAsNothing) {
    defaults->set("appBackup", json::array({1, 2}));
    EXPECT_TRUE(AppBackupSettings::all().empty()) << "not a dictionary";

    defaults->set("appBackup", json{{"A",
                                     {{"storage", "Internal shared storage"},
                                      {"apps", {"whatsapp", 3}},
                                      {"destination", "/a"},
                                      {"onConnect", false},
                                      {"phoneName", "A"}}},
                                    {"R",
                                     {{"storage", "Internal shared storage"},
                                      {"apps", json::array()},
                                      {"destination", "relative/Apps"},
                                      {"onConnect", false},
                                      {"phoneName", "R"}}}});
    // A single number among the ids voids the whole entry, while R's relative path below costs
    // only its destination.
    EXPECT_EQ(AppBackupSettings::saved("A"), std::nullopt) << "an id that is not text";
    ASSERT_TRUE(AppBackupSettings::saved("R"));
    EXPECT_EQ(AppBackupSettings::saved("R")->destination, std::nullopt) << "not an absolute path";
}

} // namespace
