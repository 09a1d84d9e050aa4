#pragma once

#include "MTPKit/codec/Date.h"

// A moment given in UTC, to the second.
inline mtpkit::Date utcDate(int y, unsigned m, unsigned d, int hh, int mm, int ss) {
    using namespace std::chrono;
    return sys_days(year(y) / month(m) / day(d)) + hours(hh) + minutes(mm) + seconds(ss);
}
