#pragma once

#include "app/platform/Completion.h"
#include "app/platform/Installed.h"

#include "MTPKit/codec/Date.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <stop_token>

namespace corvane {

// Time as the application sees it. Model code never reads the system clock or starts a
// timer of its own: it asks Clock::shared(), which tests replace with a manual clock so
// that a 300 s rule runs in microseconds and events between two ticks keep their order.
class Clock {
public:
    virtual ~Clock() = default;

    virtual mtpkit::Date now() const = 0;
    virtual mtpkit::MonotonicTime monotonic() const = 0;
    // Time since the computer started, the time it was suspended included (the monotonic
    // time stands still while suspended, and so do sleeps): a wait of a day measured by it
    // ends a day later even across a night in suspend.
    virtual std::chrono::nanoseconds sinceBoot() const = 0;

    // Waits `duration` on the main thread's event loop. Returns true when the time has
    // passed, false when `stop` was stopped first; never throws for a stop. A stop wakes
    // the sleeper on the next turn of the event loop, never inside request_stop(). A sleep
    // of no time returns at once.
    virtual QCoro::Task<bool> sleep(mtpkit::Seconds duration, std::stop_token stop = {}) = 0;

    // The installed clock; the system clock unless another was installed.
    static Clock &shared();
    static void setShared(std::shared_ptr<Clock> clock);
    using Scope = Installed<Clock>::Scope;

protected:
    // Posts the wake-up of a stopped sleep to the next turn of the event loop.
    struct WakeWhenStopped {
        Completion<bool> woke;
        void operator()();
    };
    static std::stop_callback<WakeWhenStopped> wakeWhenStopped(const std::stop_token &stop,
                                                               Completion<bool> woke) {
        return std::stop_callback<WakeWhenStopped>(stop, WakeWhenStopped{std::move(woke)});
    }
};

} // namespace corvane
