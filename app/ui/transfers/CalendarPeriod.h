#pragma once

#include <QtCore/qnamespace.h>

#include "MTPKit/codec/Date.h"

namespace corvane {

// Calendar comparisons of two moments in the local time zone, for the transfers panel's
// period filter.
namespace CalendarPeriod {

bool sameDay(mtpkit::Date a, mtpkit::Date b);
// In the same week: the weeks of both days start on the same date, counting weeks from
// `firstDay`. A week that spans New Year stays one week, and the same week number of
// another year is another week.
bool sameWeek(mtpkit::Date a, mtpkit::Date b, Qt::DayOfWeek firstDay);
// In the same month of the same year.
bool sameMonth(mtpkit::Date a, mtpkit::Date b);

} // namespace CalendarPeriod

} // namespace corvane
