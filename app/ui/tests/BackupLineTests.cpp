/*
 * Checks how the age of a backup becomes a line's icon, tint and tool tip, and when such a line
 * next has to be read again. The first test passes its inputs by hand, while the fixture's test
 * goes through the shared BackupStatus, which gets its kinds from a hook and its dates from
 * record(). Both measure from the same fixed now.
 */
#include "app/platform/Defaults.h"
#include "app/ui/status/BackupLine.h"
#include "testsupport/app/InstalledManualClock.h"
#include "testsupport/app/QtPrinting.h"
#include "testsupport/app/TemporaryXdg.h"
#include "testsupport/app/TimeZone.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace std::chrono_literals;
using Kind = BackupStatus::Kind;

namespace {

const mtpkit::Date now{std::chrono::seconds(1773129600)}; // 2026-03-10 09:00 in Berlin

TEST(BackupLine, TurnsStaleOneSecondAfterTwoWeeks) {
    // Gives the date this long before now; the cast keeps the result in Date's own duration.
    const auto ago = [](mtpkit::Seconds age) {
        return std::optional(now - std::chrono::duration_cast<mtpkit::Date::duration>(age));
    };
    struct Case {
        Kind kind;
        std::optional<mtpkit::Date> last;
        BackupLine line;
    };
    // An age of exactly staleAfter still gets the tick; one second more turns the line orange and
    // its last field true. A missing date does not count as stale.
    const Case cases[] = {
        {Kind::photos,
         std::nullopt,
         {"Photos: S", "clock", Tint::secondary,
          "Corvane shows when this backup last finished from its next run", false}},
        {Kind::apps,
         ago(1h),
         {"Apps: S", "checkmark.circle", Tint::secondary, "When this backup last finished", false}},
        {Kind::photos,
         ago(BackupLine::staleAfter),
         {"Photos: S", "checkmark.circle", Tint::secondary, "When this backup last finished", false}},
        {Kind::photos,
         ago(BackupLine::staleAfter + 1s),
         {"Photos: S", "exclamationmark.circle", Tint::orange,
          "Not backed up for more than two weeks: use Back Up Photos or Back Up Apps", true}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(BackupLine::of(c.kind, c.last, "S", now), c.line) << c.line.toolTip.toStdString();
}

class BackupLinesOfAPhone : public ::testing::Test {
protected:
    BackupLinesOfAPhone() {
        // Members are built before this body and destroyed after the destructor's, so both resets
        // run while the fixture's own defaults are installed.
        BackupStatus::resetShared();
        BackupStatus::kindsHook = [](const QString &) { return std::vector{Kind::photos, Kind::apps}; };
    }
    ~BackupLinesOfAPhone() override {
        BackupStatus::kindsHook = nullptr;
        BackupStatus::resetShared();
    }
    TemporaryXdg xdg;
    TimeZone zone{"Europe/Berlin"};
    InstalledManualClock clock;
    std::shared_ptr<Defaults> defaults =
        std::make_shared<Defaults>(Defaults::standardFile(), [](const QString &) {});
    Defaults::Scope installedDefaults{defaults};
};

TEST_F(BackupLinesOfAPhone, PhotosComeFirstAndTheNextChangeIsMidnightOrTheMomentALineTurnsStale) {
    EXPECT_EQ(BackupLine::of("K", now).size(), 2u);
    EXPECT_EQ(BackupLine::of("K", now)[0].title, "Photos: shown after the next backup");
    EXPECT_EQ(BackupLine::of("K", now)[1].title, "Apps: shown after the next backup");
    // 54000 seconds, or 15 hours, after now. Midnight in UTC would come an hour later, so this
    // also pins the local time zone.
    const mtpkit::Date midnight{std::chrono::seconds(1773183600)}; // 2026-03-11 00:00 in Berlin
    EXPECT_EQ(BackupLine::nextChange("K", now), midnight);

    // Stale two hours from now, before midnight.
    const mtpkit::Date last =
        now + 2h - std::chrono::duration_cast<mtpkit::Date::duration>(BackupLine::staleAfter);
    BackupStatus::shared().record(Kind::apps, "K", last);
    // At 11:00 the age is exactly staleAfter, which is not yet stale, so the change comes one Date
    // tick later.
    EXPECT_EQ(BackupLine::nextChange("K", now), now + 2h + mtpkit::Date::duration(1));
    // Already stale: midnight again.
    EXPECT_EQ(BackupLine::nextChange("K", now + 3h), midnight);
}

} // namespace
