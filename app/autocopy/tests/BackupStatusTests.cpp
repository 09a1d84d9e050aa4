/*
 * Checks how the last backup dates are stored per phone and kind, what unreadable stored values
 * cost, and how an age becomes words. BackupStatus is one shared object that works on the
 * installed Defaults, so the tests prepare or compare the "backupStatus" value directly. Dropping
 * the shared object makes the next use read that value again, as after a restart.
 */
#include "app/autocopy/BackupStatus.h"
#include "app/platform/Defaults.h"
#include "testsupport/app/InstalledManualClock.h"
#include "testsupport/app/QtPrinting.h"
#include "testsupport/app/TemporaryXdg.h"
#include "testsupport/app/TimeZone.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace std::chrono_literals;
using Kind = BackupStatus::Kind;

namespace {

class BackupStatusTest : public ::testing::Test {
protected:
    // The body runs after the members are built and the destructor's before they go, so both
    // resets happen with this test's Defaults installed. Without them a shared object could carry
    // dates from one test to the next.
    BackupStatusTest() { BackupStatus::resetShared(); }
    ~BackupStatusTest() override { BackupStatus::resetShared(); }

    // Members are built in this order: the temporary folders come before `defaults`, which asks
    // for its standard file when it is made.
    TemporaryXdg xdg;
    TimeZone zone{"Europe/Berlin"};
    InstalledManualClock clock;
    std::shared_ptr<Defaults> defaults =
        std::make_shared<Defaults>(Defaults::standardFile(), [](const QString &) {});
    Defaults::Scope installedDefaults{defaults};
};

// 2026-01-01 00:00:00 UTC.
const mtpkit::Date newYear{std::chrono::seconds(1767225600)};

TEST_F(BackupStatusTest, ADateIsStoredAsSecondsSince2001AndReadBackAfterARestart) {
    int changes = 0;
    QObject::connect(&BackupStatus::shared(), &BackupStatus::datesChanged, [&] { ++changes; });
    BackupStatus::shared().record(Kind::photos, "K", newYear);
    BackupStatus::shared().record(Kind::photos, "K", newYear);
    EXPECT_EQ(changes, 1) << "the same date again changes nothing";
    // 1767225600 less 978307200, the Unix time of 2001-01-01, is 788918400.
    EXPECT_EQ(defaults->value("backupStatus"), nlohmann::json::parse(R"({"K":{"photos":788918400.0}})"));

    BackupStatus::resetShared();
    EXPECT_EQ(BackupStatus::shared().last(Kind::photos, "K"), newYear);
    EXPECT_EQ(BackupStatus::shared().last(Kind::apps, "K"), std::nullopt);
    EXPECT_EQ(BackupStatus::shared().last(Kind::photos, "other"), std::nullopt);
}

TEST_F(BackupStatusTest, StoredValuesThatAreNoDatesAreLeftOut) {
    // 1e300 is a number but lies far outside what a date can hold, so it counts as none. A
    // negative value is valid: -86400 is the day before 2001-01-01.
    defaults->set("backupStatus", nlohmann::json::parse(
                                      R"({"A":{"photos":"soon","apps":1e300},"B":[1],"C":{"apps":-86400}})"));
    EXPECT_EQ(BackupStatus::shared().last(Kind::photos, "A"), std::nullopt);
    EXPECT_EQ(BackupStatus::shared().last(Kind::apps, "A"), std::nullopt);
    EXPECT_EQ(BackupStatus::shared().last(Kind::apps, "C"),
              mtpkit::Date(std::chrono::seconds(978307200 - 86400)));
}

TEST_F(BackupStatusTest, AnUnreadableEntryOrDateCostsOnlyItsOwnPhoneAndKind) {
    using nlohmann::json;
    const json stored = json::parse(R"({"K":{"photos":788918400},
                                        "A":{"photos":"soon","apps":788918400},
                                        "B":[1],
                                        "C":5,
                                        "D":{"apps":1e300,"photos":788918400.5}})");
    // 2026-01-01 00:00:00 UTC and half a second.
    const mtpkit::Date halfPast = newYear + std::chrono::milliseconds(500);
    struct Case {
        const char *key;
        Kind kind;
        json written; // the key's entry after recording `later` for it
    };
    const mtpkit::Date later = newYear + std::chrono::hours(24);
    const double laterSeconds = 788918400 + 86400;
    // Recording replaces the date of its own kind and keeps the other as stored, even when that is
    // unreadable ("soon", 1e300). An entry that is no object at all, such as [1] or 5, gives way
    // to a new one with just the recorded date.
    const Case cases[] = {
        {"K", Kind::apps, json{{"photos", 788918400}, {"apps", laterSeconds}}},
        {"A", Kind::photos, json{{"photos", laterSeconds}, {"apps", 788918400}}},
        {"A", Kind::apps, json{{"photos", "soon"}, {"apps", laterSeconds}}},
        {"B", Kind::photos, json{{"photos", laterSeconds}}},
        {"C", Kind::apps, json{{"apps", laterSeconds}}},
        {"D", Kind::photos, json{{"apps", 1e300}, {"photos", laterSeconds}}},
        {"new", Kind::photos, json{{"photos", laterSeconds}}},
    };
    for (const Case &test : cases) {
        // Each case starts from the same stored value, and the reset makes it take effect instead
        // of the dates the last case left in memory.
        defaults->set("backupStatus", stored);
        BackupStatus::resetShared();
        const BackupStatus &status = BackupStatus::shared();
        EXPECT_EQ(status.last(Kind::photos, "K"), newYear);
        EXPECT_EQ(status.last(Kind::apps, "A"), newYear);
        EXPECT_EQ(status.last(Kind::photos, "A"), std::nullopt);
        EXPECT_EQ(status.last(Kind::photos, "B"), std::nullopt);
        EXPECT_EQ(status.last(Kind::photos, "D"), halfPast);
        EXPECT_EQ(status.last(Kind::apps, "D"), std::nullopt);

        BackupStatus::shared().record(test.kind, test.key, later);
        // Starts from the whole stored value, so the comparison also shows that the other phones'
        // entries were not rewritten.
        json expected = stored;
        expected[test.key] = test.written;
        EXPECT_EQ(defaults->value("backupStatus"), expected) << test.key << " " << int(test.kind);
        BackupStatus::resetShared();
        EXPECT_EQ(BackupStatus::shared().last(test.kind, test.key), later) << test.key;
    }
}

TEST_F(BackupStatusTest, TheSummaryCountsCalendarDaysOfTheLocalTimeZone) {
    // 2026-03-10 09:00 in Berlin.
    const mtpkit::Date now{std::chrono::seconds(1773129600)};
    // Nine hours back from 09:00 is midnight, which still belongs to today; one second more is
    // yesterday. The age of 33 hours, 2 minutes and 1 second lands on 8 March at 23:57:59, two
    // calendar days back though under 48 hours.
    const std::pair<std::optional<mtpkit::Seconds>, const char *> cases[] = {
        {std::nullopt, "shown after the next backup"},
        {1h, "backed up today"},
        {9h, "backed up today"},
        {9h + 1s, "backed up yesterday"},
        {9h + 24h, "backed up yesterday"},
        {9h + 24h + 1s + 2min, "backed up 2 days ago"},
        {10 * 24h, "backed up 10 days ago"},
    };
    for (const auto &[age, text] : cases) {
        std::optional<mtpkit::Date> last;
        if (age)
            last = now - std::chrono::duration_cast<mtpkit::Date::duration>(*age);
        EXPECT_EQ(BackupStatus::summary(last, now), text) << text;
    }
}

TEST_F(BackupStatusTest, KindsComeFromTheToolsThatOwnTheirSettings) {
    // With no hook installed, no phone has kinds.
    EXPECT_TRUE(BackupStatus::kinds("K").empty());
    BackupStatus::kindsHook = [](const QString &key) {
        return key == "K" ? std::vector{Kind::photos, Kind::apps} : std::vector<Kind>{};
    };
    EXPECT_EQ(BackupStatus::kinds("K"), (std::vector{Kind::photos, Kind::apps}));
    // The hook is a static member and would outlast the fixture, so it is taken out by hand.
    BackupStatus::kindsHook = nullptr;
}

} // namespace
