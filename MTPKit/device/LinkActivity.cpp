/*
 * Keeps the start of a wait and its latest time-out under one lock.
 */
#include "MTPKit/device/LinkActivity.h"

#include <algorithm>
#include <utility>

namespace mtpkit {

LinkActivity::LinkActivity(std::shared_ptr<Clock> clock) : clock(std::move(clock)) {}

void LinkActivity::waiting(Seconds timeout) {
    std::lock_guard guard(lock);
    // Repeated failed reads keep the first start, while the time-out is replaced.
    if (!waitingSince)
        waitingSince = clock->monotonic();
    allowed = timeout;
}

void LinkActivity::received() {
    std::lock_guard guard(lock);
    waitingSince.reset();
}

bool LinkActivity::isSilent(Seconds minimum) const {
    std::lock_guard guard(lock);
    if (!waitingSince)
        return false;
    // With a time-out of 5 and a minimum of 10, silence begins after 10 seconds.
    return Seconds(clock->monotonic() - *waitingSince) > std::max(allowed, minimum);
}

} // namespace mtpkit
