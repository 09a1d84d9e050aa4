/*
 * Checks which chat-database increments count as left over, what the app table holds, and which
 * date an app's newest chat backup gets. The left-over cases and the chat-backup dates run on real
 * files in a temporary home, with modification times set by hand so that the speed of the run
 * cannot change an answer. The table test compares BackupApp::all() row by row with a written-out
 * copy, so a changed path, name or order shows up here.
 */
#include "app/appbackup/BackupApp.h"

#include "testsupport/app/QtPrinting.h"
#include "testsupport/app/TemporaryXdg.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>

#include <algorithm>
#include <string_view>
#include <vector>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

using namespace corvane;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// One file name and, optionally, the file beside it. siblingIsNewerBy is signed, so -1h makes the
// sibling older; it is not used when there is no sibling or when the sibling is a link, whose
// dates the test sets itself.
struct LeftOverCase {
    const char *what;
    const char *name;
    std::optional<const char *> sibling; // the full database beside it
    std::chrono::hours siblingIsNewerBy;
    bool siblingIsLink;
    bool leftOver;
};

class LeftOverTest : public ::testing::TestWithParam<LeftOverCase> {
protected:
    TemporaryXdg xdg;
    // Declared after xdg, because its initialiser asks xdg for the home folder.
    fs::path folder = xdg.home() / "WhatsApp";
};

TEST_P(LeftOverTest, OnlyAnIncrementOlderThanTheFullDatabaseIsLeftOver) {
    const LeftOverCase &given = GetParam();
    fs::create_directories(folder);
    // Both files are dated from this one instant, so the 0h case gives them equal times rather
    // than nearly equal ones.
    const auto now = fs::file_time_type::clock::now();
    std::ofstream(folder / given.name) << "increment";
    fs::last_write_time(folder / given.name, now);
    if (given.sibling) {
        const fs::path sibling = folder / *given.sibling;
        if (given.siblingIsLink) {
            // The link itself is older; what it points to is newer.
            std::ofstream(folder / "target") << "full";
            fs::last_write_time(folder / "target", now + 1h);
            // Following the link would find a file one hour newer than the increment and call the
            // increment left over. The case expects false, so a link must not count as the full
            // database.
            fs::create_symlink(folder / "target", sibling);
            const timespec anHourAgo{::time(nullptr) - 3600, 0};
            const timespec times[2] = {anHourAgo, anHourAgo};
            // AT_SYMLINK_NOFOLLOW dates the link itself; fs::last_write_time would follow it and
            // change the target's date instead.
            ASSERT_EQ(::utimensat(AT_FDCWD, sibling.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
        } else {
            std::ofstream(sibling) << "full";
            fs::last_write_time(sibling, now + given.siblingIsNewerBy);
        }
    }
    EXPECT_EQ(BackupApp::isLeftOver(folder / given.name), given.leftOver);
}

// From "not an increment" to "full database by another name" the sibling is one hour newer, just
// as in the first case, so only a name can turn the answer to false. The equal dates of the third
// case show that the full database must be strictly newer.
INSTANTIATE_TEST_SUITE_P(
    Names, LeftOverTest,
    ::testing::Values(
        LeftOverCase{"older increment", "msgstore-increment-3.db.crypt14", "msgstore.db.crypt14", 1h, false,
                     true},
        LeftOverCase{"newer increment", "msgstore-increment-3.db.crypt14", "msgstore.db.crypt14", -1h, false,
                     false},
        LeftOverCase{"same date", "msgstore-increment-3.db.crypt14", "msgstore.db.crypt14", 0h, false, false},
        LeftOverCase{"no full database", "msgstore-increment-3.db.crypt14", std::nullopt, 1h, false, false},
        LeftOverCase{"not an increment", "msgstore-3.db.crypt14", "msgstore.db.crypt14", 1h, false, false},
        LeftOverCase{"other letter case", "Msgstore-increment-3.db.crypt14", "msgstore.db.crypt14", 1h, false,
                     false},
        LeftOverCase{"no digits", "msgstore-increment-.db.crypt14", "msgstore.db.crypt14", 1h, false, false},
        LeftOverCase{"full database by another name", "msgstore-increment-3.db.crypt14", "msgstore.db.crypt",
                     1h, false, false},
        LeftOverCase{"full database is a link", "msgstore-increment-3.db.crypt14", "msgstore.db.crypt14", 0h,
                     true, false}),
    [](const ::testing::TestParamInfo<LeftOverCase> &info) {
        // gtest accepts only letters, digits and underscores in these names, so "same date"
        // becomes same_date.
        std::string name = info.param.what;
        std::ranges::replace(name, ' ', '_');
        return name;
    });

TEST(LeftOver, AFileInAFolderThatCannotBeReadIsNotLeftOver) {
    // Neither file has a date to read here, and the answer has to be false rather than an
    // exception.
    EXPECT_FALSE(BackupApp::isLeftOver("/nonexistent-folder/msgstore-increment-1.db.crypt14"));
}

} // namespace

namespace {

// One line per app: what the app backup, Restore Apps, Move and Free Up Space read of the
// layout. The texts are read by the sheets' tests.
TEST(BackupAppTable, PinsEachAppsIdNamePhonePathsAndFolderNames) {
    // phonePaths, macNames and freeable run in parallel: entry n of each describes the app's
    // folder n. The inner list of phonePaths holds the places one folder may be found, so WhatsApp
    // has one folder with two paths and the recordings have three folders with one path each.
    struct Row {
        const char *id;
        const char *name;
        const char *symbol;
        std::vector<std::vector<QString>> phonePaths;
        std::vector<QString> macNames;
        std::vector<std::vector<QString>> freeable;
        std::optional<QString> chatBackups;
        bool backUpNow;
    };
    const std::vector<Row> rows{
        {"whatsapp",
         "WhatsApp",
         "message",
         {{"Android/media/com.whatsapp/WhatsApp", "WhatsApp"}},
         {"WhatsApp"},
         {{"Media"}},
         QString("Databases"),
         true},
        {"whatsapp-business",
         "WhatsApp Business",
         "briefcase",
         {{"Android/media/com.whatsapp.w4b/WhatsApp Business", "WhatsApp Business"}},
         {"WhatsApp Business"},
         {{"Media"}},
         QString("Databases"),
         true},
        {"signal",
         "Signal",
         "lock.shield",
         {{"Signal/Backups", "Signal"}},
         {"Signal"},
         {{}},
         QString(""),
         true},
        {"telegram",
         "Telegram",
         "paperplane",
         {{"Android/media/org.telegram.messenger/Telegram", "Telegram"}},
         {"Telegram"},
         {{""}},
         std::nullopt,
         false},
        {"recordings",
         "Voice and Call Recordings",
         "waveform",
         {{"Recordings"}, {"Music/Recordings"}, {"MIUI/sound_recorder"}},
         {"Recordings", "Music Recordings", "Sound Recorder"},
         {{""}, {""}, {""}},
         std::nullopt,
         false},
    };
    // Stops the test on a mismatch, because the loop uses one index for both lists. The order of
    // the apps is pinned by this too.
    ASSERT_EQ(BackupApp::all().size(), rows.size());
    for (std::size_t index = 0; index < rows.size(); ++index) {
        const BackupApp &app = BackupApp::all()[index];
        const Row &row = rows[index];
        // Names the app in any failure below, which would otherwise show only the loop's line.
        SCOPED_TRACE(row.id);
        EXPECT_EQ(app.id, row.id);
        EXPECT_EQ(app.name, row.name);
        EXPECT_EQ(app.symbol, row.symbol);
        // The length of macNames stands for all three lists; a row's phonePaths and freeable must
        // be as long, since the loop indexes them without a check of their own.
        ASSERT_EQ(app.folders.size(), row.macNames.size());
        for (std::size_t folder = 0; folder < app.folders.size(); ++folder) {
            EXPECT_EQ(app.folders[folder].phonePaths, row.phonePaths[folder]);
            EXPECT_EQ(app.folders[folder].macName, row.macNames[folder]);
            EXPECT_EQ(app.folders[folder].freeable, row.freeable[folder]);
        }
        EXPECT_EQ(app.chatBackups, row.chatBackups);
        EXPECT_EQ(app.backUpNow.has_value(), row.backUpNow);
        EXPECT_EQ(app.before.empty(), !row.backUpNow) << "only the chat apps have steps before copying";
        EXPECT_FALSE(app.after.empty());
    }
    EXPECT_EQ(
        BackupApp::all()[0].backUpNow,
        QString("In WhatsApp: Settings \u2192 Chats \u2192 Chat backup \u2192 Back up. It's saved on the "
                "phone even without the internet."));
}

// Writes a file and gives it a fixed time in seconds since the epoch. The date is set last, since
// writing the text would bring it back to the present.
void dated(const fs::path &file, std::string_view text, std::time_t seconds) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// The id must be in the table: the search result is dereferenced without a check.
const BackupApp &app(const char *id) {
    return *std::ranges::find_if(BackupApp::all(), [&](const BackupApp &app) { return app.id == id; });
}

// Takes the same number of seconds as dated(), so a file dated 3000 is expected back as at(3000).
mtpkit::Date at(std::time_t seconds) { return mtpkit::Date(std::chrono::seconds(seconds)); }

class ChatBackupDateTest : public ::testing::Test {
protected:
    TemporaryXdg xdg;
    fs::path backup = xdg.home() / "Pixel Apps";
};

TEST_F(ChatBackupDateTest, TheNewestRegularFileBelowTheChatBackupsCounts) {
    // The path is the backup folder, the app's name, the folder's macName and then its chatBackups
    // part, which is why WhatsApp appears twice.
    const fs::path databases = backup / "WhatsApp" / "WhatsApp" / "Databases";
    dated(databases / "msgstore.db.crypt14", "full", 1000);
    dated(databases / "old" / "deep" / "msgstore-1.db.crypt14", "nested", 3000);
    dated(databases / ".hidden", "hidden", 2000);
    dated(backup / "WhatsApp" / "WhatsApp" / "Media" / "newer.jpg", "not a backup", 9000);
    // The nested file's 3000 beats 1000 and 2000. The picture's 9000 is the latest date of all but
    // lies beside Databases, not below it.
    EXPECT_EQ(app("whatsapp").chatBackupDate(backup), at(3000));

    dated(backup / "Signal" / "Signal" / "signal.backup", "signal", 4000);
    dated(backup / "Signal" / "Signal" / "Old" / "older.backup", "signal", 5000);
    EXPECT_EQ(app("signal").chatBackupDate(backup), at(5000)) << "Signal's whole folder";

    dated(backup / "Telegram" / "Telegram" / "a.jpg", "telegram", 6000);
    dated(backup / "Voice and Call Recordings" / "Recordings" / "a.m4a", "recording", 6000);
    // These two apps have no chatBackups in the table, so files in their folders give no date.
    EXPECT_EQ(app("telegram").chatBackupDate(backup), std::nullopt);
    EXPECT_EQ(app("recordings").chatBackupDate(backup), std::nullopt);
}

TEST_F(ChatBackupDateTest, LinksAreNeverFollowedAndFoldersAloneGiveNoDate) {
    EXPECT_EQ(app("whatsapp").chatBackupDate(backup), std::nullopt) << "no backup folder";
    const fs::path databases = backup / "WhatsApp" / "WhatsApp" / "Databases";
    fs::create_directories(databases / "empty");
    EXPECT_EQ(app("whatsapp").chatBackupDate(backup), std::nullopt);

    // At 8000 this file is newer than the real backup's 1000, so following either link below would
    // show in the result.
    dated(xdg.home() / "elsewhere" / "newest.crypt14", "elsewhere", 8000);
    fs::create_symlink(xdg.home() / "elsewhere" / "newest.crypt14", databases / "file-link");
    fs::create_directory_symlink(xdg.home() / "elsewhere", databases / "folder-link");
    // A new pipe carries the present time, far later than 1000, so counting it as a backup would
    // change the answer.
    ASSERT_EQ(::mkfifo((databases / "pipe").c_str(), 0600), 0);
    dated(databases / "msgstore.db.crypt14", "full", 1000);
    EXPECT_EQ(app("whatsapp").chatBackupDate(backup), at(1000));

    // The chat backups' folder itself a link: nothing is read through it.
    fs::remove_all(backup / "Signal");
    fs::create_directories(backup / "Signal");
    fs::create_directory_symlink(xdg.home() / "elsewhere", backup / "Signal" / "Signal");
    // The folder behind the link does hold a file dated 8000, so an empty answer proves that the
    // link was not entered.
    EXPECT_EQ(app("signal").chatBackupDate(backup), std::nullopt);
}

} // namespace
