/*
 * Tests the one-time takeover of an earlier product's settings and transfer history.
 * LegacyMigration::run reads the old settings file, copies the listed keys that the installed
 * Defaults lack, moves the old history folder if ours does not exist, and leaves a mark in
 * Defaults that stops later runs. The fixture lays out files in a temporary XDG home, runs the
 * migration and compares the stored keys or the whole folder tree. Defaults must be installed
 * before run is called, since the mark and the settings go there.
 */
#include "app/platform/Defaults.h"
#include "app/shell/LegacyMigration.h"
#include "testsupport/app/InstalledManualClock.h"
#include "testsupport/app/TemporaryXdg.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

using namespace corvane;
using nlohmann::json;
using Files = std::set<std::string>;

namespace {

class LegacyMigrationTest : public ::testing::Test {
protected:
    std::filesystem::path data() const { return xdg.home() / "data"; }

    // Files under the data folder, relative to it; folders end in "/".
    Files dataFiles() const {
        // The iterator throws when the data folder does not exist, so a test has to create it
        // first. Folders are listed themselves, which makes an empty one visible in a comparison.
        Files files;
        for (const auto &entry : std::filesystem::recursive_directory_iterator(data())) {
            std::string name = std::filesystem::relative(entry.path(), data()).native();
            files.insert(entry.is_directory() ? name + "/" : name);
        }
        return files;
    }

    // Takes the same notation that dataFiles returns, but parent folders need not be listed, since
    // they are created on the way. Each file holds its own relative name as its text.
    void makeFiles(const Files &files) const {
        for (const std::string &name : files) {
            const std::filesystem::path path = data() / name;
            if (name.ends_with("/")) {
                std::filesystem::create_directories(path);
            } else {
                std::filesystem::create_directories(path.parent_path());
                std::ofstream(path) << name;
            }
        }
    }

    void writeOldSettings(const std::string &text) const {
        std::filesystem::create_directories(places.oldSettings.parent_path());
        std::ofstream(places.oldSettings) << text;
    }

    TemporaryXdg xdg;
    InstalledManualClock clock;
    std::shared_ptr<Defaults> defaults =
        std::make_shared<Defaults>(Defaults::standardFile(), [](const QString &) {});
    Defaults::Scope installed{defaults};
    // Worked out after xdg is built, so these paths point into the temporary home and not at the
    // user's real folders.
    const LegacyMigration::Places places = LegacyMigration::standardPlaces();
};

} // namespace

TEST_F(LegacyMigrationTest, TheEarlierProductsFoldersAndOursAreTheXdgOnes) {
    EXPECT_EQ(places.oldSettings, xdg.home() / "config" / "Vantrel" / "Defaults.json");
    EXPECT_EQ(places.oldHistory, data() / "Vantrel" / "Transfer History");
    EXPECT_EQ(places.history, data() / "Corvane" / "Transfer History");
}

TEST_F(LegacyMigrationTest, SettingsAreTakenOverOnceAndOnlyWhereOursHaveNone) {
    struct Case {
        const char *name;
        const char *oldSettings; // nullptr: no file
        json ours;
        json expected;
    };
    // Three entries test the limits: resumeTransfers holds a string and is copied without a type
    // check, settingsTab is null and counts as no value, and phoneNicknames is not a listed key
    // and stays behind.
    const char *everything = R"({"viewMode": "grid", "showHiddenFiles": true, "theme": "dark",
        "browserLocations": {"SER1": ["Internal storage", "DCIM"]}, "resumeTransfers": "yes",
        "settingsTab": null, "phoneNicknames": {"SER1": "Pixel"}, "downloadFolder": "/media/photos"})";
    // Broken JSON, a file that is no object and a missing file still end with the mark, so none of
    // them is tried again. With theme light on our side and dark on the old one, light stays and
    // the other keys are filled in around it.
    const Case cases[] = {
        {"no earlier product", nullptr, json::object(), {{"migratedFromVantrel", true}}},
        {"every listed key of any type, ours winning",
         everything,
         {{"theme", "light"}},
         {{"migratedFromVantrel", true},
          {"viewMode", "grid"},
          {"showHiddenFiles", true},
          {"theme", "light"},
          {"browserLocations", {{"SER1", {"Internal storage", "DCIM"}}}},
          {"resumeTransfers", "yes"},
          {"downloadFolder", "/media/photos"}}},
        {"an unreadable file", "{\"viewMode\": ", json::object(), {{"migratedFromVantrel", true}}},
        {"a file that is no object",
         "[\"viewMode\", \"grid\"]",
         json::object(),
         {{"migratedFromVantrel", true}}},
        {"already migrated", everything, {{"migratedFromVantrel", true}}, {{"migratedFromVantrel", true}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(places.oldSettings.parent_path());
        if (c.oldSettings)
            writeOldSettings(c.oldSettings);
        // Each case has a settings file of its own, named after the case, because a mark left by
        // one case would make the next run do nothing.
        auto mine =
            std::make_shared<Defaults>(xdg.home() / (std::string(c.name) + ".json"), [](const QString &) {});
        // run is handed only the places and writes to the installed Defaults, so this scope has to
        // stand in for the fixture's during the case.
        Defaults::Scope scope{mine};
        for (const auto &[key, value] : c.ours.items())
            mine->set(QString::fromStdString(key), value);

        LegacyMigration::run(places);

        // Only keys that hold a value are collected. phoneNicknames is looked up besides the
        // listed keys so that an unwanted copy would show in the comparison.
        json stored = json::object();
        for (const QString &key :
             LegacyMigration::keys() + QStringList{"migratedFromVantrel", "phoneNicknames"})
            if (auto value = mine->value(key))
                stored[key.toStdString()] = *value;
        EXPECT_EQ(stored, c.expected);
        if (c.oldSettings) {
            std::ifstream in(places.oldSettings);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.oldSettings)
                << "the earlier product's file is only read";
        }
    }
}

TEST_F(LegacyMigrationTest, AFailedOrFinishedMigrationIsNotAttemptedAgain) {
    // There is nothing to migrate yet, but this run already sets the mark. The old files appear
    // afterwards, and the second run must pass them by.
    LegacyMigration::run(places);
    writeOldSettings(R"({"viewMode": "grid"})");
    makeFiles({"Vantrel/Transfer History/SER1.json"});
    LegacyMigration::run(places);
    EXPECT_EQ(defaults->value("viewMode"), std::nullopt);
    // The old history is where it was put and no Corvane folder has appeared, so the second run
    // did not touch the files either.
    EXPECT_EQ(dataFiles(),
              (Files{"Vantrel/", "Vantrel/Transfer History/", "Vantrel/Transfer History/SER1.json"}));
}

TEST_F(LegacyMigrationTest, TheHistoryMovesOnlyIntoAnAbsentFolderAndTheOldFolderGoesOnlyWhenEmpty) {
    struct Case {
        const char *name;
        Files before;
        Files after;
    };
    // The history moves as one folder or not at all. Once it has moved, the Vantrel folder goes
    // only if nothing is left inside; in the fourth case Other.json and even the empty Logs folder
    // keep it. A name without a closing slash makes a file, which is how the last case gets a
    // Transfer History that is not a folder.
    const Case cases[] = {
        {"nothing to move", {}, {}},
        {"moved, the emptied earlier folder removed",
         {"Vantrel/Transfer History/SER1.json", "Vantrel/Transfer History/SER2.json"},
         {"Corvane/", "Corvane/Transfer History/", "Corvane/Transfer History/SER1.json",
          "Corvane/Transfer History/SER2.json"}},
        {"moved beside our other files",
         {"Vantrel/Transfer History/SER1.json", "Corvane/Partial Downloads.json"},
         {"Corvane/", "Corvane/Partial Downloads.json", "Corvane/Transfer History/",
          "Corvane/Transfer History/SER1.json"}},
        {"the earlier folder keeps its other files",
         {"Vantrel/Transfer History/SER1.json", "Vantrel/Other.json", "Vantrel/Logs/"},
         {"Vantrel/", "Vantrel/Other.json", "Vantrel/Logs/", "Corvane/", "Corvane/Transfer History/",
          "Corvane/Transfer History/SER1.json"}},
        {"both histories are left as they are",
         {"Vantrel/Transfer History/SER1.json", "Corvane/Transfer History/SER2.json"},
         {"Vantrel/", "Vantrel/Transfer History/", "Vantrel/Transfer History/SER1.json", "Corvane/",
          "Corvane/Transfer History/", "Corvane/Transfer History/SER2.json"}},
        // Why start-up runs the migration first: a history folder made before it, even an
        // empty one, keeps the earlier history where it is.
        {"our empty history folder is not merged into",
         {"Vantrel/Transfer History/SER1.json", "Corvane/Transfer History/"},
         {"Vantrel/", "Vantrel/Transfer History/", "Vantrel/Transfer History/SER1.json", "Corvane/",
          "Corvane/Transfer History/"}},
        {"an earlier history that is a file is no history",
         {"Vantrel/Transfer History"},
         {"Vantrel/", "Vantrel/Transfer History"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(data());
        // The first case creates no files, and listing a missing folder would throw.
        std::filesystem::create_directories(data());
        // The cases share one Defaults, so the mark of the previous run has to go or this run
        // would do nothing.
        defaults->remove("migratedFromVantrel");
        makeFiles(c.before);

        LegacyMigration::run(places);

        EXPECT_EQ(dataFiles(), c.after);
    }
}
