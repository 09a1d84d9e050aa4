/*
 * Checks the wording derived from a TransferManager::Progress without a queue or a phone: the
 * tests fill in a Progress by hand and compare what the text functions return. The first test is a
 * table over the summary's title and optional lines. The second grows one Progress step by step
 * and checks rows, headline and pause action along the way. The fixture pins the zone, the locale
 * and `now`, because the expected strings contain clock times and grouped digits.
 */
#include "app/ui/transfers/TransferSummaryTexts.h"
#include "testsupport/app/EnglishLocale.h"
#include "testsupport/app/QtPrinting.h"
#include "testsupport/app/TimeZone.h"

#include <gtest/gtest.h>

#include <limits>

using namespace corvane;
using namespace corvane::TransferSummaryTexts;
using Progress = TransferManager::Progress;

namespace {

class TransferSummaryTextsTest : public ::testing::Test {
protected:
    TimeZone zone{"UTC0"};
    EnglishLocale locale;
    // Thursday, 1 January 2026, 12:00 UTC.
    const mtpkit::Date now = mtpkit::Date(std::chrono::seconds(1767225600 + 12 * 3600));
};

Progress copying(int active, double fraction) {
    Progress progress;
    progress.active = active;
    progress.fraction = fraction;
    return progress;
}

TEST_F(TransferSummaryTextsTest, SummaryLines) {
    struct Case {
        const char *what;
        Progress progress;
        bool shown;
        const char *title;
        // nullopt means the line must be absent, which is not the same as an empty string.
        std::optional<QString> copied, percent, still;
    };
    Progress scanOnly;
    scanOnly.looking = "Looking at 1,200 photos";
    // A scan beside the copying makes the percentage an "about"; the paused case, without a scan,
    // expects a bare "50%".
    Progress both = copying(3, 0.424);
    both.looking = "Looking at 1,200 photos";
    both.copied = 1234;
    // Being paused wins over the folder name in the title.
    Progress paused = copying(3, 0.5);
    paused.pausedPhones = {7};
    paused.folder = "Camera";
    // 99.5% must read 99%, not round up to 100% while a copy is still active.
    Progress folder = copying(1, 0.995);
    folder.folder = "Camera";
    Progress broken = copying(1, std::numeric_limits<double>::quiet_NaN());
    const Case cases[] = {
        {"nothing", Progress{}, false, "Copying…", std::nullopt, std::nullopt, std::nullopt},
        {"only a scan", scanOnly, true, "Looking at 1,200 photos", std::nullopt, std::nullopt, std::nullopt},
        {"copying while scanning", both, true, "Copying…", "1,234 copied", "about 42%",
         "Still looking at 1,200 photos"},
        {"paused", paused, true, "Paused", std::nullopt, "50%", std::nullopt},
        {"a folder nearly done", folder, true, "Copying Camera…", std::nullopt, "99%", std::nullopt},
        {"a fraction that is not a number", broken, true, "Copying…", std::nullopt, "0%", std::nullopt},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(isShown(c.progress), c.shown) << c.what;
        if (!c.shown)
            continue;
        EXPECT_EQ(title(c.progress), QString::fromUtf8(c.title)) << c.what;
        EXPECT_EQ(copied(c.progress), c.copied) << c.what;
        EXPECT_EQ(percent(c.progress), c.percent) << c.what;
        EXPECT_EQ(still(c.progress), c.still) << c.what;
    }
}

TEST_F(TransferSummaryTextsTest, PeekRows) {
    Progress scanOnly;
    scanOnly.looking = "Looking";
    // The two basic rows stay even at zero, while the already-copied, speed and time rows appear
    // once they have values.
    EXPECT_EQ(rows(scanOnly, now),
              std::vector<PeekRow>({{"Still to copy", "0 files, Zero KB"}, {"Copied", "0 files, Zero KB"}}));
    EXPECT_EQ(headline(scanOnly), "Copying");
    EXPECT_EQ(pauseAction(scanOnly), PauseAction::none);

    Progress full = copying(1, 0.5);
    full.activeBytes = 2'000'000;
    full.copied = 1;
    full.doneBytes = 1'500'000;
    full.alreadyFiles = 2500;
    full.alreadyBytes = 3'000'000'000;
    full.bytesPerSecond = 1'500'000;
    // 3725 seconds are 1h 2m 5s: the seconds are dropped, and noon plus that gives 1:02 PM.
    full.finishesAt = now + std::chrono::seconds(3725);
    EXPECT_EQ(rows(full, now), std::vector<PeekRow>({{"Already on this computer", "2,500 files, 3 GB"},
                                                     {"Still to copy", "1 files, 2 MB"},
                                                     {"Copied", "1 files, 1.5 MB"},
                                                     {"Speed", "1.5 MB/s"},
                                                     {"Done at about", "1:02 PM"},
                                                     {"Time left", "1h 2m"}}));
    EXPECT_EQ(pauseAction(full), PauseAction::pause);

    // Noon plus 13 hours is 1:00 AM the next day, so the date joins the time. Index 4 is that row
    // because all six rows are present.
    full.finishesAt = now + std::chrono::hours(13);
    EXPECT_EQ(rows(full, now)[4], (PeekRow{"Done at about", "Jan 2, 2026 1:00 AM"})) << "a later day";
    full.pausedPhones = {7, 8};
    EXPECT_EQ(headline(full), "Paused");
    EXPECT_EQ(pauseAction(full), PauseAction::resume);
}

} // namespace
