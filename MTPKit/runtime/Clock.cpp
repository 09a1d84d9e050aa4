/*
 * Provides the real clock, whose sleep a stop request can cut short.
 */
#include "MTPKit/runtime/Clock.h"

#include "MTPKit/runtime/StopScope.h"

#include <condition_variable>
#include <mutex>

namespace mtpkit {

namespace {

class SystemClock final : public Clock {
public:
    Date now() const override { return std::chrono::system_clock::now(); }
    MonotonicTime monotonic() const override { return std::chrono::steady_clock::now(); }

    void sleep(Seconds duration) override {
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        std::stop_token stop = currentStop();
        // The predicate is always false, so a spurious wakeup does not end the wait: only the
        // timeout or a stop request does. The mutex and condition are local, so no other thread
        // can notify them.
        wake.wait_for(lock, stop, std::chrono::duration_cast<std::chrono::nanoseconds>(duration),
                      [] { return false; });
    }
};

} // namespace

std::shared_ptr<Clock> Clock::system() {
    static const std::shared_ptr<Clock> clock = std::make_shared<SystemClock>();
    return clock;
}

} // namespace mtpkit
