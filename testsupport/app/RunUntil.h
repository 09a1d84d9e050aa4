#pragma once

#include <functional>

namespace corvane::test {

// Runs the main thread's events until `done` holds, for at most `limit` milliseconds; true
// when it holds. QTest::qWaitFor sleeps 10 ms between its turns of the event loop, so work
// that crosses to the main thread hundreds of times waits that long at each crossing, and
// far longer on a busy machine; this wakes for each event instead, and every few
// milliseconds for what changes without one (a file, another process).
bool runUntil(const std::function<bool()> &done, int limit);

} // namespace corvane::test
