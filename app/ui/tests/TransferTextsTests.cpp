/*
 * Checks the detail texts of single transfers and the calendar comparisons, both of which depend
 * on local time or locale. The fixture sets New York time and US English for each test and puts
 * the earlier default locale back afterwards. Dates are built from local wall-clock values, so the
 * day, week and month edges fall where the assertions say.
 */
#include "app/ui/transfers/CalendarPeriod.h"
#include "app/ui/transfers/TransferTexts.h"
#include "testsupport/app/QtPrinting.h"
#include "testsupport/app/TimeZone.h"

#include <QDateTime>
#include <QLocale>

#include <gtest/gtest.h>

using namespace corvane;
using namespace std::chrono_literals;

namespace {

// Reads its arguments as local time, so call it from a test body, where the fixture's zone is
// already set.
mtpkit::Date local(int year, int month, int day, int hour = 12, int minute = 0) {
    const QDateTime moment(QDate(year, month, day), QTime(hour, minute));
    return mtpkit::Date(std::chrono::milliseconds(moment.toMSecsSinceEpoch()));
}

class TransferTextsTest : public ::testing::Test {
protected:
    // `previous` is constructed before this body runs, and a default-constructed QLocale takes the
    // current default, so it holds the locale to restore.
    TransferTextsTest() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    ~TransferTextsTest() override { QLocale::setDefault(previous); }

    TimeZone zone{"America/New_York"};
    QLocale previous;
};

TEST_F(TransferTextsTest, RunningDetailsGrowFromSizesToSpeedToTimeLeft) {
    struct Case {
        std::uint64_t transferred, total;
        double speed;
        const char *text;
    };
    // Time left is the remaining bytes over the speed: 5 MB at 1 MB/s gives 5s. It is left out at
    // 2s, at 200,000s, and when more was transferred than the total, where an unsigned subtraction
    // would wrap. A speed of zero or NaN leaves the sizes alone. The quotients of 13s and 13.2s
    // are shown as 15s and 14s, so the text is not the plain quotient.
    const Case cases[] = {
        {5'000'000, 10'000'000, 0, "5 MB of 10 MB"},
        {5'000'000, 10'000'000, 1'000'000, "5 MB of 10 MB — 1 MB/s, 5s left"},
        {8'000'000, 10'000'000, 1'000'000, "8 MB of 10 MB — 1 MB/s"},
        {4'000'000, 10'000'000, 6'000'000.0 / 13, "4 MB of 10 MB — 462 KB/s, 15s left"},
        {8'000'000, 10'000'000, 2'000'000.0 / 13.2, "8 MB of 10 MB — 152 KB/s, 14s left"},
        {0, 200'000'000'000, 1'000'000, "Zero KB of 200 GB — 1 MB/s"},
        {12, 10, 1'000'000, "12 bytes of 10 bytes — 1 MB/s"},
        {0, 10, std::nan(""), "Zero KB of 10 bytes"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TransferTexts::running(c.transferred, c.total, c.speed), QString::fromUtf8(c.text))
            << c.text;
}

TEST_F(TransferTextsTest, QueuedAndCompletedDetails) {
    // Sizes show what has already arrived once that is above zero; a phone to wait for replaces
    // them altogether.
    EXPECT_EQ(TransferTexts::queued(2'000'000, 0, std::nullopt), "Waiting — 2 MB");
    EXPECT_EQ(TransferTexts::queued(2'000'000, 500'000, std::nullopt), "Waiting — 500 KB of 2 MB");
    EXPECT_EQ(TransferTexts::queued(2'000'000, 500'000, QString("Backup")),
              "Waiting for “Backup” — connect it to carry on");
    EXPECT_EQ(TransferTexts::completed(500'000, 3), "500 KB");
    // 1,048,576 bytes is still too small for a duration; one byte more adds it. A duration of zero
    // is left out at any of these sizes' scale, as the last line shows for 2 MB.
    EXPECT_EQ(TransferTexts::completed(1'048'576, 3), "1 MB");
    EXPECT_EQ(TransferTexts::completed(1'048'577, 3), "1 MB — completed in 3s");
    EXPECT_EQ(TransferTexts::completed(2'000'000, 0.4), "2 MB — completed in under a second");
    EXPECT_EQ(TransferTexts::completed(2'000'000, 0), "2 MB");
}

TEST_F(TransferTextsTest, AFinishTimeOfTodayIsTheTimeAloneAndOfAnotherDayHasItsDate) {
    const mtpkit::Date now = local(2026, 3, 10, 15, 0);
    // The time has passed by 15:00, yet it is shown alone: the calendar day decides, not whether
    // the moment lies ahead.
    EXPECT_EQ(TransferTexts::finishTime(local(2026, 3, 10, 9, 5), now),
              QString("9:05\u202fAM").replace("\u202f", " "));
    EXPECT_EQ(TransferTexts::finishTime(local(2026, 3, 9, 21, 30), now), "Mar 9, 2026 9:30 PM");
}

TEST_F(TransferTextsTest, WeeksAreComparedByTheirFirstDayAndMonthsWithTheirYear) {
    // Sunday 2025-12-28 starts the week of New Year with Sunday first; Monday 2025-12-29
    // starts it with Monday first.
    EXPECT_TRUE(CalendarPeriod::sameWeek(local(2025, 12, 30), local(2026, 1, 2), Qt::Sunday));
    EXPECT_TRUE(CalendarPeriod::sameWeek(local(2025, 12, 29, 0, 0), local(2026, 1, 4, 23, 59), Qt::Monday));
    // The same two dates as in the next check; just the first day of the week changes the answer.
    EXPECT_FALSE(CalendarPeriod::sameWeek(local(2025, 12, 28), local(2026, 1, 2), Qt::Monday));
    EXPECT_TRUE(CalendarPeriod::sameWeek(local(2025, 12, 28), local(2026, 1, 2), Qt::Sunday));
    // The first day of a new week shows nothing of the week before.
    EXPECT_FALSE(CalendarPeriod::sameWeek(local(2026, 3, 7, 23, 59), local(2026, 3, 8, 0, 0), Qt::Sunday));
    // The same week number a year ago is another week.
    EXPECT_FALSE(CalendarPeriod::sameWeek(local(2025, 3, 11), local(2026, 3, 10), Qt::Sunday));
    EXPECT_TRUE(CalendarPeriod::sameMonth(local(2026, 3, 1, 0, 0), local(2026, 3, 31, 23, 59)));
    // One minute apart, but across the edge of a month; the day check below does the same at
    // midnight.
    EXPECT_FALSE(CalendarPeriod::sameMonth(local(2026, 2, 28, 23, 59), local(2026, 3, 1, 0, 0)));
    EXPECT_FALSE(CalendarPeriod::sameMonth(local(2025, 3, 10), local(2026, 3, 10)));
    EXPECT_TRUE(CalendarPeriod::sameDay(local(2026, 3, 10, 0, 0), local(2026, 3, 10, 23, 59)));
    EXPECT_FALSE(CalendarPeriod::sameDay(local(2026, 3, 9, 23, 59), local(2026, 3, 10, 0, 0)));
}

} // namespace
