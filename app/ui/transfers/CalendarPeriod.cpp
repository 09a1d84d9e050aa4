/*
 * Tells whether two moments share a day, week or month by turning both into calendar days in the
 * computer's local time zone first.
 */
#include "app/ui/transfers/CalendarPeriod.h"

#include <QDate>
#include <QDateTime>

namespace corvane::CalendarPeriod {

namespace {

QDate localDay(mtpkit::Date date) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms).date();
}

// Adding 7 keeps the remainder from going negative. With weeks from Sunday (7), Wednesday (3)
// gives 3 days back.
QDate weekStart(QDate day, Qt::DayOfWeek firstDay) {
    return day.addDays(-((day.dayOfWeek() - firstDay + 7) % 7));
}

} // namespace

bool sameDay(mtpkit::Date a, mtpkit::Date b) { return localDay(a) == localDay(b); }

bool sameWeek(mtpkit::Date a, mtpkit::Date b, Qt::DayOfWeek firstDay) {
    return weekStart(localDay(a), firstDay) == weekStart(localDay(b), firstDay);
}

bool sameMonth(mtpkit::Date a, mtpkit::Date b) {
    const QDate first = localDay(a);
    const QDate second = localDay(b);
    // The year counts too, so May of two different years does not match.
    return first.year() == second.year() && first.month() == second.month();
}

} // namespace corvane::CalendarPeriod
