/*
 * Checks that a BackupStatusLines widget left open keeps its text and icon right as time passes.
 * The tests record a backup in the shared BackupStatus, move the manual clock and read the
 * widget's labels, without asking it to refresh. The hook decides by key which kinds a phone has:
 * K has photos, other keys have none.
 */
#include "WidgetTexts.h"
#include "app/platform/Defaults.h"
#include "app/ui/status/BackupLine.h"
#include "app/ui/status/BackupStatusLines.h"
#include "testsupport/app/InstalledManualClock.h"
#include "testsupport/app/QtPrinting.h"
#include "testsupport/app/TemporaryXdg.h"
#include "testsupport/app/TimeZone.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;
using Kind = BackupStatus::Kind;

namespace {

class BackupStatusLinesTest : public ::testing::Test {
protected:
    BackupStatusLinesTest() {
        BackupStatus::resetShared();
        BackupStatus::kindsHook = [](const QString &key) {
            return key == "K" ? std::vector{Kind::photos} : std::vector<Kind>{};
        };
    }
    ~BackupStatusLinesTest() override {
        BackupStatus::kindsHook = nullptr;
        BackupStatus::resetShared();
    }
    TemporaryXdg xdg;
    TimeZone zone{"UTC"};
    InstalledManualClock clock; // 2026-01-01 00:00 UTC
    std::shared_ptr<Defaults> defaults =
        std::make_shared<Defaults>(Defaults::standardFile(), [](const QString &) {});
    Defaults::Scope installedDefaults{defaults};
};

TEST_F(BackupStatusLinesTest, ALongRunningWindowReadsTheLinesAgainAtMidnightAndWhenTheyTurnStale) {
    // Recorded for 20:00 while the clock stands at 00:00; the advance to 21:00 puts it one hour in
    // the past before the widget is built.
    BackupStatus::shared().record(Kind::photos, "K", clock->now() + 20h);
    clock->advance(21h);
    BackupStatusLines lines("K");
    EXPECT_EQ(labelTexts(lines), QStringList{"Photos: backed up today"});

    // Reaches 00:00 on 2 January: the backup is four hours old, but the text goes by calendar day.
    clock->advance(3h);
    EXPECT_EQ(labelTexts(lines), QStringList{"Photos: backed up yesterday"});

    // Two weeks after the backup, and one second more.
    clock->advance(BackupLine::staleAfter - 4h);
    // 21h + 3h + staleAfter - 4h is 20h + staleAfter from the start, so the age is exactly
    // staleAfter and the tick stays.
    EXPECT_NE(lines.findChild<QLabel *>("checkmark.circle"), nullptr);
    clock->advance(1s);
    EXPECT_NE(lines.findChild<QLabel *>("exclamationmark.circle"), nullptr);
    EXPECT_EQ(labelTexts(lines), QStringList{"Photos: backed up 14 days ago"});

    // A new backup reads at once.
    BackupStatus::shared().record(Kind::photos, "K", clock->now());
    EXPECT_EQ(labelTexts(lines), QStringList{"Photos: backed up today"});
    EXPECT_NE(lines.findChild<QLabel *>("checkmark.circle"), nullptr);
}

TEST_F(BackupStatusLinesTest, APhoneSetUpForNoBackupHasNoLines) {
    BackupStatusLines lines("other");
    EXPECT_TRUE(labelTexts(lines).isEmpty());
}

} // namespace
