/*
 * Counts queue calls in flight: queueCall raises the count before posting, the main thread lowers
 * it before completing.
 */
#include "app/platform/DeviceCall.h"

#include <atomic>

namespace corvane {

namespace {
std::atomic<int> inFlight{0};
} // namespace

int deviceCallsInFlight() { return inFlight.load(); }

namespace detail {
void deviceCallStarted() { ++inFlight; }
void deviceCallEnded() { --inFlight; }
} // namespace detail

} // namespace corvane
