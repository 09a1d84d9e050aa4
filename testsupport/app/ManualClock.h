#pragma once

#include "app/platform/Clock.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace corvane {

// A clock for tests that moves only when told. Sleepers wake in the order of their
// deadlines (in the order they started when deadlines are equal), and after each wake-up
// the main thread's queued work runs until it has settled, device calls included, so a
// test sees every consequence of one tick before the next. The time may be read from any
// thread; it is moved and slept on on the main thread only.
class ManualClock final : public Clock {
public:
    // Starts at 2026-01-01 00:00:00 UTC unless told otherwise.
    explicit ManualClock(mtpkit::Date start = mtpkit::Date(std::chrono::seconds(1767225600)));
    // Sleepers still waiting are woken as stopped, so that their coroutines end.
    ~ManualClock() override;

    mtpkit::Date now() const override;
    mtpkit::MonotonicTime monotonic() const override;
    std::chrono::nanoseconds sinceBoot() const override;
    QCoro::Task<bool> sleep(mtpkit::Seconds duration, std::stop_token stop) override;

    // Moves time forward by `duration`, waking each sleeper whose deadline is reached at its
    // own deadline, in time order.
    void advance(mtpkit::Seconds duration);
    // The same while a phone holds its answer: the queued work runs after each wake-up, but
    // the device calls in flight are not waited for, as they end only when the phone lets go.
    void advanceWhileHeld(mtpkit::Seconds duration);
    // The computer sleeps for `duration`: the wall clock and the time since boot move on,
    // the monotonic time stands still and no sleeper wakes.
    void suspend(mtpkit::Seconds duration);
    // Runs the main thread's queued work until none is left and no device call is in flight.
    static void settle();
    // Runs the main thread's queued work until none is left.
    static void runQueuedWork();

    // How many sleeps are waiting now.
    std::size_t sleepers() const;

private:
    void advance(mtpkit::Seconds duration, void (*settled)());

    struct Sleeper {
        std::chrono::steady_clock::duration deadline;
        std::uint64_t order;
        Completion<bool> woke;
    };

    const mtpkit::Date start;
    std::atomic<std::chrono::steady_clock::duration> elapsed{};
    std::atomic<std::chrono::steady_clock::duration> suspended{};
    std::uint64_t nextOrder = 0;
    std::vector<Sleeper> waiting;
};

} // namespace corvane
