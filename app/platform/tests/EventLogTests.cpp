/*
 * Tests the event log, which is reached through static functions, stamps each line with the shared
 * clock's time and keeps a limited number of lines. The fixture gives every test of the log itself
 * a fresh log and a clock that moves only when told to, so dates can be compared exactly. The
 * display test needs neither and sets only the time zone.
 */
#include "app/platform/EventLog.h"
#include "testsupport/app/InstalledManualClock.h"
#include "testsupport/app/QtPrinting.h"
#include "testsupport/app/TimeZone.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace std::chrono_literals;

namespace {

class EventLogTest : public ::testing::Test {
protected:
    EventLog::Scope log;
    InstalledManualClock clock;
};

} // namespace

TEST_F(EventLogTest, TheFirstLineMarksWhenTheLogBeganEvenWhenEmpty) {
    EXPECT_FALSE(EventLog::launched().has_value());
    const mtpkit::Date first = clock->now();
    EventLog::add("");
    clock->advance(5s);
    EventLog::add("Phone attached: Pixel 8");
    EXPECT_EQ(EventLog::launched(), first);
    ASSERT_EQ(EventLog::events().size(), 2u);
    EXPECT_EQ(EventLog::events()[0], (EventLog::Event{first, ""}));
    EXPECT_EQ(EventLog::events()[1], (EventLog::Event{first + 5s, "Phone attached: Pixel 8"}));
}

TEST_F(EventLogTest, KeepsTheNewest300Lines) {
    // Adds 301 lines, 0 to 300, so exactly one has to go: the oldest, "0".
    for (int line = 0; line <= 300; ++line)
        EventLog::add(QString::number(line));
    ASSERT_EQ(EventLog::events().size(), 300u);
    EXPECT_EQ(EventLog::events().front().message, "1");
    EXPECT_EQ(EventLog::events().back().message, "300");
}

TEST_F(EventLogTest, LinesAreStoredUnchangedAndNotReorderedByTime) {
    EventLog::add("Notice: “Pixel” stopped sharing its files\n  ");
    // The wall clock going back shows as it happened.
    auto earlier = std::make_shared<ManualClock>(clock->now() - 1h);
    // Replaces the shared clock for new lines only; the fixture's clock still gives the original
    // time, from which the expected date is counted.
    Clock::Scope changedClock(earlier);
    EventLog::add("Update: checked");
    ASSERT_EQ(EventLog::events().size(), 2u);
    EXPECT_EQ(EventLog::events()[0].message, "Notice: “Pixel” stopped sharing its files\n  ");
    EXPECT_EQ(EventLog::events()[1].date, clock->now() - 1h);
}

TEST(EventLogDisplay, ShowsTimesInTheLocalZoneToTheSecond) {
    const mtpkit::Date moment =
        mtpkit::Date(std::chrono::seconds(1767225600)) + 3661s + 900ms; // 01:01:01.9 UTC
    {
        TimeZone zone("UTC");
        EXPECT_EQ(EventLog::displayTime(moment), "2026-01-01 01:01:01");
    }
    {
        // POSIX zone strings count hours west of UTC as positive. 01:01:01 less five hours falls
        // on the evening before, so the date and year change too. The 0.9 seconds are cut off, not
        // rounded up.
        TimeZone zone("XST+5"); // five hours behind UTC
        EXPECT_EQ(EventLog::displayTime(moment), "2025-12-31 20:01:01");
    }
}
