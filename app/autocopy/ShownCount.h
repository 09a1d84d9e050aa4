#pragma once

#include "MTPKit/codec/Date.h"

namespace corvane {

// A running count shown while a tool scans, whose display changes at most every 3 s so a
// walk of thousands of files does not redraw for each one.
struct ShownCount {
    long long value = 0;
    mtpkit::Date next = mtpkit::Date::min(); // the first change shows at once

    // Adds to the count; true when the new value should be shown now.
    bool add(long long amount);
};

} // namespace corvane
