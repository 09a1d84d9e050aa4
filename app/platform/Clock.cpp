/*
 * Supplies the clock used when no other is installed, and the stoppable sleep built on a QTimer. A
 * sleep fixes its deadline once and waits in steps towards it. In each step the timer and the stop
 * callback race to complete one shared Completion, and both post to the main thread instead of
 * resuming the sleeper directly.
 */
#include "app/platform/Clock.h"

#include "app/platform/MainActor.h"

#include <QObject>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <climits>

#include <time.h>

namespace corvane {

namespace {

class SystemClock final : public Clock {
public:
    mtpkit::Date now() const override { return std::chrono::system_clock::now(); }
    mtpkit::MonotonicTime monotonic() const override { return std::chrono::steady_clock::now(); }
    std::chrono::nanoseconds sinceBoot() const override {
        timespec reading{};
        clock_gettime(CLOCK_BOOTTIME, &reading);
        return std::chrono::seconds(reading.tv_sec) + std::chrono::nanoseconds(reading.tv_nsec);
    }

    QCoro::Task<bool> sleep(mtpkit::Seconds duration, std::stop_token stop) override {
        const mtpkit::MonotonicTime deadline =
            monotonic() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(duration);
        // A QTimer takes at most INT_MAX milliseconds, so a longer sleep waits in steps.
        for (;;) {
            // Rounded up, so that 0.4 ms left waits 1 ms instead of ending early. A sleep of 30
            // days, 2592000000 ms, takes one step of 2147483647 ms and a second for the rest.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - monotonic());
            // The token is asked again here, so a stop requested after the timer fired but before
            // the sleeper resumed still gives false.
            if (left.count() <= 0)
                co_return !stop.stop_requested();
            if (!co_await wait(std::min<std::chrono::milliseconds>(left, std::chrono::milliseconds(INT_MAX)),
                               stop))
                co_return false;
        }
    }

private:
    static QCoro::Task<bool> wait(std::chrono::milliseconds interval, std::stop_token stop) {
        Completion<bool> woke;
        QTimer timer;
        timer.setSingleShot(true);
        timer.setTimerType(Qt::PreciseTimer);
        // The wake-up is posted rather than run inside the timeout signal, because resuming
        // ends this frame and with it the timer that is emitting.
        QObject::connect(&timer, &QTimer::timeout,
                         [woke] { MainActor::post([woke]() mutable { woke.complete(true); }); });
        timer.start(interval);
        // Declared after the timer and the completion, so it is unregistered before they go. A
        // token already stopped runs the callback right here, which only posts, and the wait below
        // then ends with false.
        auto onStop = wakeWhenStopped(stop, woke);
        co_return co_await woke;
    }
};

} // namespace

void Clock::WakeWhenStopped::operator()() {
    MainActor::post([woke = woke]() mutable { woke.complete(false); });
}

Clock &Clock::shared() {
    if (Installed<Clock>::get() == nullptr)
        Installed<Clock>::set(std::make_shared<SystemClock>());
    return *Installed<Clock>::get();
}

void Clock::setShared(std::shared_ptr<Clock> clock) { Installed<Clock>::set(std::move(clock)); }

} // namespace corvane
