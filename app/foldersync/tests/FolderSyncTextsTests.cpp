/*
 * Checks the wording that a folder pair shows: the summary of a copy, the status line and the
 * names of its two folders. The status line uses the summary for a finished copy, so its table
 * tests mainly which input wins. The current time and the home folder are passed in, which keeps
 * the results independent of the machine.
 */
#include "app/foldersync/FolderSyncTexts.h"
#include "testsupport/app/EnglishLocale.h"
#include "testsupport/app/QtPrinting.h"

#include <gtest/gtest.h>

using namespace corvane;
using Status = FolderSync::Status;
using Summary = FolderSync::Summary;

namespace {

// Files already up to date are not counted aloud: 12 of them read as plain "Up to date". Sizes are
// decimal, so 2'000 bytes are 2 KB.
TEST(FolderSyncTextsTable, SummariesCountFilesAndClashes) {
    // Held while the table runs, so that "1.5 MB" has its point whatever the locale of the
    // machine.
    const EnglishLocale english;
    const struct {
        Summary summary;
        const char *text;
    } cases[] = {
        {{0, 0, 12, 0}, "Up to date"},
        {{0, 0, 0, 2}, "Up to date. 2 skipped: a different item with the same name is already there"},
        {{1, 2'000, 0, 0}, "1 new or changed file (2 KB) sent to Transfers"},
        {{3, 1'500'000, 4, 1},
         "3 new or changed files (1.5 MB) sent to Transfers. 1 skipped: a different item with the same name "
         "is "
         "already there"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FolderSyncTexts::summary(c.summary), c.text);
}

// A status wins over the date of the last copy, as the rows that have both show. Without a status
// the date is told, or its absence.
TEST(FolderSyncTextsTable, TheStatusLineFollowsThePlanningElseTheLastCopy) {
    const mtpkit::Date now = mtpkit::Date(std::chrono::seconds(1767225600));
    const struct {
        std::optional<Status> status;
        std::optional<mtpkit::Date> lastSynced;
        const char *text;
    } cases[] = {
        {Status::scanning(1), std::nullopt, "Checking… 1 files"},
        {Status::finished({0, 0, 3, 0}), now, "Up to date"},
        {Status::failed("Phone disconnected"), now, "Phone disconnected"},
        {std::nullopt, std::nullopt, "Not copied yet"},
        {std::nullopt, now - std::chrono::hours(2), "Last copied 2 hours ago"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FolderSyncTexts::status(c.status, c.lastSynced, now), c.text);
}

// "/home/annex" begins with the letters of "/home/ann" but lies outside it, so "~" may replace
// whole path components only.
TEST(FolderSyncTextsTable, MacFoldersAreWrittenFromTheHomeFolder) {
    using Direction = SyncFolder::Direction;
    const struct {
        Direction direction;
        const char *macPath;
        const char *source;
        const char *destination;
    } cases[] = {
        {Direction::toMac, "/home/ann", "Phone/DCIM", "~"},
        {Direction::toMac, "/home/ann/Music", "Phone/DCIM", "~/Music"},
        {Direction::toPhone, "/home/annex/Music", "/home/annex/Music", "Phone/DCIM"},
        {Direction::toPhone, "/media/Disk/Music", "/media/Disk/Music", "Phone/DCIM"},
    };
    for (const auto &c : cases) {
        const SyncFolder folder{{}, "Phone/DCIM", c.macPath, c.direction, false, std::nullopt};
        EXPECT_EQ(FolderSyncTexts::source(folder, "/home/ann"), c.source) << c.macPath;
        EXPECT_EQ(FolderSyncTexts::destination(folder, "/home/ann"), c.destination) << c.macPath;
    }
    EXPECT_EQ(FolderSyncTexts::direction(Direction::toMac), "Phone → Computer");
    EXPECT_EQ(FolderSyncTexts::direction(Direction::toPhone), "Computer → Phone");
}

} // namespace
