/*
 * Checks the guide shown before a restore: which screen a press leads to, what its texts say and
 * when a chat backup counts as fresh. The guide gets the chosen apps, the backup folder, the
 * phone's name and two actions, one for leaving and one for starting the restore. A chat app opens
 * it on a question, from which the path leads through the app's steps to "Ready"; other apps open
 * it on "Ready". The fixture counts the calls of both actions, so a press can be checked for where
 * it lands and for what it sets off.
 */
#include "app/appbackup/RestoreGuide.h"

#include "testsupport/app/AppSandbox.h"
#include "testsupport/app/EnglishLocale.h"
#include "testsupport/app/QtPrinting.h"
#include "testsupport/app/TimeZone.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

using namespace corvane;
using Screen = RestoreGuide::Screen;
namespace fs = std::filesystem;

namespace {

// Copies the known apps with these ids, in the order the ids are given. An id must be one that
// BackupApp::all() has.
std::vector<BackupApp> apps(const std::vector<const char *> &ids) {
    std::vector<BackupApp> chosen;
    for (const char *id : ids)
        chosen.push_back(
            *std::ranges::find_if(BackupApp::all(), [&](const BackupApp &app) { return app.id == id; }));
    return chosen;
}

class RestoreGuideTest : public ::testing::Test, protected AppSandbox {
protected:
    // Both actions only raise the fixture's counters, and they hold a pointer to the fixture, so a
    // guide must not outlive its test.
    RestoreGuide guide(const std::vector<const char *> &ids) {
        return RestoreGuide(
            apps(ids), xdg.home() / "Backup", "Pixel 9", [this] { ++backs; }, [this] { ++starts; });
    }
    int backs = 0;
    int starts = 0;
};

// A walk through the guide, press by press: where each lands, and which action it calls.
TEST_F(RestoreGuideTest, EachPressLandsWhereItShould) {
    // What holds after the press. The two counts are totals since the guide was opened, not
    // changes: in the first case the last row has 1 and 1 because the start came one press
    // earlier.
    struct Step {
        const char *press;
        Screen screen;
        const char *header; // on the steps screen
        int backs;
        int starts;
    };
    struct Case {
        const char *what;
        std::vector<const char *> apps;
        Screen opens;
        std::vector<Step> steps;
    };
    // In the first case Next stays on step 1 until it is marked done, and step 2 needs its own
    // mark. On "Ready", forward calls the start action without leaving the screen. Back and escape
    // differ there: back returns to step 2, while escape calls the leaving action. A step once
    // marked stays so, which is why forward reaches "Ready" again straight away.
    const std::vector<Case> cases{
        {"a chat app: question, how-to, then its two steps",
         {"signal"},
         Screen::question,
         {{"how-to", Screen::howTo, "", 0, 0},
          {"escape", Screen::question, "", 0, 0},
          {"how-to", Screen::howTo, "", 0, 0},
          {"back", Screen::question, "", 0, 0},
          {"forward", Screen::steps, "Before copying: step 1 of 2", 0, 0},
          {"forward", Screen::steps, "Before copying: step 1 of 2", 0, 0},
          {"done", Screen::steps, "Before copying: step 1 of 2", 0, 0},
          {"forward", Screen::steps, "Before copying: step 2 of 2", 0, 0},
          {"done", Screen::steps, "Before copying: step 2 of 2", 0, 0},
          {"forward", Screen::steps, "Ready", 0, 0},
          {"back", Screen::steps, "Before copying: step 2 of 2", 0, 0},
          {"forward", Screen::steps, "Ready", 0, 0},
          {"forward", Screen::steps, "Ready", 0, 1},
          {"escape", Screen::steps, "Ready", 1, 1}}},
        {"back from the first step returns to the question",
         {"whatsapp"},
         Screen::question,
         {{"forward", Screen::steps, "Before copying: step 1 of 2", 0, 0},
          {"back", Screen::question, "", 0, 0},
          {"back", Screen::question, "", 1, 0}}},
        {"done on the how-to screen leaves the guide",
         {"whatsapp"},
         Screen::question,
         {{"how-to", Screen::howTo, "", 0, 0}, {"forward", Screen::howTo, "", 1, 0}}},
        {"undone again stops Next",
         {"whatsapp"},
         Screen::question,
         {{"forward", Screen::steps, "Before copying: step 1 of 2", 0, 0},
          {"done", Screen::steps, "Before copying: step 1 of 2", 0, 0},
          {"undone", Screen::steps, "Before copying: step 1 of 2", 0, 0},
          {"forward", Screen::steps, "Before copying: step 1 of 2", 0, 0}}},
        {"no chat app: no question, and back on the first step leaves",
         {"telegram", "recordings"},
         Screen::steps,
         {{"back", Screen::steps, "Ready", 1, 0}, {"forward", Screen::steps, "Ready", 1, 1}}},
    };
    for (const Case &given : cases) {
        SCOPED_TRACE(given.what);
        // The counters belong to the fixture, so they are cleared for each case to let the totals
        // start at zero.
        backs = starts = 0;
        RestoreGuide walked = guide(given.apps);
        EXPECT_EQ(walked.screen(), given.opens);
        for (const Step &step : given.steps) {
            SCOPED_TRACE(step.press);
            const std::string press = step.press;
            // Presses are matched by word. "done" and "undone" both end in the last branch, where
            // only "done" sets the mark.
            if (press == "how-to")
                walked.makeFreshBackupFirst();
            else if (press == "escape")
                walked.escape();
            else if (press == "back")
                walked.back();
            else if (press == "forward")
                walked.forward();
            else
                walked.setDone(press == "done");
            EXPECT_EQ(walked.screen(), step.screen);
            // The other screens have no expected header; their rows hold "" as a filler that is
            // not compared.
            if (step.screen == Screen::steps)
                EXPECT_EQ(walked.header(), step.header);
            EXPECT_EQ(backs, step.backs);
            EXPECT_EQ(starts, step.starts);
        }
    }
}

TEST_F(RestoreGuideTest, CardsAndTextsNameTheAppsAndThePhone) {
    RestoreGuide guided = guide({"whatsapp", "signal"});
    // Two steps for WhatsApp and two for Signal. The card's title counts within its app, hence "1
    // of 2" and not "1 of 4".
    ASSERT_EQ(guided.cards().size(), 4u);
    guided.forward();
    EXPECT_EQ(guided.cardTitle(), "WhatsApp: 1 of 2");
    EXPECT_FALSE(guided.canGoNext());
    guided.setDone(true);
    EXPECT_TRUE(guided.canGoNext());
    // The how-to has one "back up now" text for each chosen app, between the common steps. Entries
    // 0 and 2 of BackupApp::all() are WhatsApp and Signal.
    EXPECT_EQ(
        guided.howToSteps(),
        std::vector<QString>(
            {"Turn on Airplane mode on the old phone, and make sure Wi-Fi is off too. New messages then wait "
             "for Pixel 9 instead of arriving on the old phone.",
             *BackupApp::all()[0].backUpNow, *BackupApp::all()[2].backUpNow,
             "Connect the old phone to this computer and copy the fresh backup with Back Up Apps (or Move to "
             "New "
             "Phone, step 1).",
             "Keep the old phone offline until WhatsApp and Signal is set up on Pixel 9. Then come back here "
             "and restore."}));
    EXPECT_TRUE(guided.readyText().startsWith("Pixel 9 is ready. Corvane now copies WhatsApp, Signal into"));

    // With a single step there is nothing to count, so the title is the bare name.
    RestoreGuide single = RestoreGuide(
        {BackupApp{"one", "One", "star", {}, "", {"Only step."}, {}, "", std::nullopt, std::nullopt}},
        xdg.home(), "Pixel 9", [] {}, [] {});
    EXPECT_EQ(single.cardTitle(), "One");

    RestoreGuide freshOnly = guide({"whatsapp"});
    // One chat app in the list is enough, wherever it stands; without one, or with an empty list,
    // there is nothing to go through.
    EXPECT_TRUE(RestoreGuide::hasSteps(apps({"telegram", "whatsapp"})));
    EXPECT_FALSE(RestoreGuide::hasSteps(apps({"telegram", "recordings"})));
    EXPECT_FALSE(RestoreGuide::hasSteps({}));
    // A copy, so clearing its steps leaves the shared list alone. It still counts as having steps,
    // since the question about a fresh backup remains.
    BackupApp chatsOnly = apps({"signal"}).front();
    chatsOnly.before.clear();
    EXPECT_TRUE(RestoreGuide::hasSteps({chatsOnly}));
    RestoreGuide noCards(
        {chatsOnly}, xdg.home(), "Pixel 9", [] {}, [] {});
    noCards.forward();
    EXPECT_EQ(noCards.header(), "Ready") << "a chat app without steps is ready once the backup is confirmed";
}

TEST_F(RestoreGuideTest, AChatBackupAnHourOldIsStillFresh) {
    // The age line contains a date and a time of day, so language and time zone are fixed for the
    // comparison at the end.
    const EnglishLocale english;
    const TimeZone utc("UTC");
    const fs::path databases = xdg.home() / "Backup" / "WhatsApp" / "WhatsApp" / "Databases";
    fs::create_directories(databases);
    // Built before the chat backup exists. The same guide must notice the file later, so age and
    // freshness are read from the disk at each call.
    const RestoreGuide guided = guide({"whatsapp"});
    const BackupApp &whatsApp = BackupApp::all()[0];
    EXPECT_EQ(guided.ageLine(whatsApp), "no chat backup found in this backup");
    EXPECT_FALSE(guided.isFresh(whatsApp));

    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(clock->now().time_since_epoch()).count();
    // The limit itself is included: 3600 seconds is fresh, 3601 is not. The order matters too, as
    // the last check of the test reads the file left by the second round.
    for (const int age : {3600, 3601}) {
        // The temporary stream is closed at the end of this statement. Writing sets the file's
        // time to the present, so the wanted age has to be set after it.
        std::ofstream(databases / "msgstore.db.crypt14") << "x";
        const timespec times[2] = {{time_t(now - age), 0}, {time_t(now - age), 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (databases / "msgstore.db.crypt14").c_str(), times, 0), 0);
        EXPECT_EQ(guided.isFresh(whatsApp), age == 3600) << age;
    }
    // One second past the hour the backup is no longer fresh, yet its age is still given in whole
    // hours as "1 hour ago".
    EXPECT_EQ(guided.ageLine(whatsApp), "backed up Dec 31, 2025 at 10:59 PM (1 hour ago)");
}

} // namespace
