/*
 * Adds every amount to the count, but asks for a redraw only once the deadline set by the last one
 * has passed.
 */
#include "app/autocopy/ShownCount.h"

#include "app/platform/Clock.h"

namespace corvane {

bool ShownCount::add(long long amount) {
    value += amount;
    const mtpkit::Date now = Clock::shared().now();
    if (now < next)
        return false;
    next = now + std::chrono::seconds(3);
    return true;
}

} // namespace corvane
