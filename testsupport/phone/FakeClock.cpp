/*
 * Wall time and monotonic time are both derived from one elapsed span, which grows only through
 * sleep() and advance(), so the two readings move in step. One mutex guards that span and the list
 * of recorded sleeps.
 */
#include "testsupport/phone/FakeClock.h"

namespace mtpkit::sim {

namespace {
// 2026-01-01 00:00:00 UTC: a fixed start keeps recorded dates repeatable.
constexpr std::chrono::seconds startOfTime{1767225600};
} // namespace

FakeClock::FakeClock() = default;

Date FakeClock::now() const {
    std::lock_guard guard(mutex);
    return Date(startOfTime) + std::chrono::duration_cast<Date::duration>(elapsed);
}

MonotonicTime FakeClock::monotonic() const {
    std::lock_guard guard(mutex);
    return MonotonicTime(std::chrono::duration_cast<MonotonicTime::duration>(elapsed));
}

void FakeClock::sleep(Seconds duration) {
    std::lock_guard guard(mutex);
    recorded.push_back(duration);
    elapsed += duration;
}

// Leaves the record alone, so sleeps() lists just the spans given to sleep().
void FakeClock::advance(Seconds duration) {
    std::lock_guard guard(mutex);
    elapsed += duration;
}

std::vector<Seconds> FakeClock::sleeps() const {
    std::lock_guard guard(mutex);
    return recorded;
}

} // namespace mtpkit::sim
