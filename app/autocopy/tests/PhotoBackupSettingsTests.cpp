// The saved photo backup choices of every phone, under one key, read entry by entry.
#include "app/autocopy/PhotoBackupSettings.h"
#include "testsupport/app/AppSandbox.h"
#include "testsupport/app/QtPrinting.h"

#include <gtest/gtest.h>

using namespace corvane;
using nlohmann::json;

namespace {

// Stores, reads back and damages the saved photo backup choices in the sandbox's defaults, where
// one JSON object under "photoBackup" maps a phone's key to its entry. The tests write either
// through save or straight into the defaults, then compare what saved and all make of it with the
// raw JSON that is left. Each phone is read on its own, so one bad entry costs the others nothing.
class PhotoBackupSettingsTest : public ::testing::Test, protected AppSandbox {};

// The entry called good further down has to parse to exactly this value, so the two change
// together.
const PhotoBackupSettings camera{"Internal shared storage", {"DCIM"}, "/srv/photos", true};
const PhotoBackupSettings nothing{"SD card", {}, "/media/disk/Phone Photos", false};

TEST_F(PhotoBackupSettingsTest, SavesEachPhoneBesideTheOthers) {
    EXPECT_TRUE(PhotoBackupSettings::all().empty());
    EXPECT_EQ(PhotoBackupSettings::saved("A"), std::nullopt);

    camera.save("A");
    nothing.save("B");
    const PhotoBackupSettings lowerCase{"Internal shared storage", {"dcim", "Movies"}, "/srv", false};
    lowerCase.save("A");

    EXPECT_EQ(PhotoBackupSettings::saved("A"), lowerCase) << "sources are kept as they were given";
    EXPECT_EQ(PhotoBackupSettings::saved("B"), nothing) << "an empty source list is a choice";
    EXPECT_EQ(PhotoBackupSettings::all().size(), 2u);
    EXPECT_EQ(defaults->value("photoBackup")->at("B"),
              json::parse(R"({"storage":"SD card","sources":[],"destination":"/media/disk/Phone Photos",
                              "onConnect":false})"));
}

// Both ways of reading skip the bad entry: saved gives nullopt for it, and all counts 1 of the 2
// stored phones.
TEST_F(PhotoBackupSettingsTest, AnUnreadableEntryIsNoneForItsPhoneAloneAndKeptByOtherSaves) {
    const json good = json::parse(
        R"({"storage":"Internal shared storage","sources":["DCIM"],"destination":"/srv/photos","onConnect":true,
            "addedLater":1})");
    struct Case {
        const char *name;
        json bad;
    };
    const Case cases[] = {
        {"no onConnect", {{"storage", "x"}, {"sources", json::array()}, {"destination", "/d"}}},
        {"onConnect of another type",
         {{"storage", "x"}, {"sources", json::array()}, {"destination", "/d"}, {"onConnect", 1}}},
        {"a source that is no text",
         {{"storage", "x"}, {"sources", {"DCIM", 3}}, {"destination", "/d"}, {"onConnect", true}}},
        {"sources that are no list",
         {{"storage", "x"}, {"sources", "DCIM"}, {"destination", "/d"}, {"onConnect", true}}},
        {"no object", "DCIM"},
    };
    for (const Case &test : cases) {
        defaults->set("photoBackup", {{"A", good}, {"BAD", test.bad}});

        EXPECT_EQ(PhotoBackupSettings::saved("A"), camera) << test.name;
        EXPECT_EQ(PhotoBackupSettings::saved("BAD"), std::nullopt) << test.name;
        EXPECT_EQ(PhotoBackupSettings::all().size(), 1u) << test.name;

        // A save rewrites the object all phones share, so the raw JSON is compared: the bad entry
        // stays as it was, and the good one keeps "addedLater", which no field of the settings
        // holds.
        nothing.save("C");
        EXPECT_EQ(defaults->value("photoBackup")->at("BAD"), test.bad) << test.name;
        EXPECT_EQ(defaults->value("photoBackup")->at("A"), good) << test.name;
        EXPECT_EQ(PhotoBackupSettings::saved("C"), nothing) << test.name;
    }
}

TEST_F(PhotoBackupSettingsTest, AStoredValueOfAnotherTypeReadsAsNothingSaved) {
    for (const json &stored : {json("text"), json(7), json::array({1, 2}), json(nullptr)}) {
        defaults->set("photoBackup", stored);
        EXPECT_TRUE(PhotoBackupSettings::all().empty()) << stored.dump();
        // A save has to replace a stored value that is no object, since a phone's entry could not
        // be put into text, a number, a list or null.
        camera.save("A");
        EXPECT_EQ(PhotoBackupSettings::all(), (std::map<QString, PhotoBackupSettings>{{"A", camera}}))
            << stored.dump();
    }
}

} // namespace
