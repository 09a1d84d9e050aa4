/*
 * Keeps time that moves only when a test says so, and wakes sleeping coroutines in deadline order
 * as it does. sleep() queues a Sleeper, and advance() steps from one deadline to the next, letting
 * the work each wake-up sets off run before it looks for another. Sleepers and monotonic() go by
 * elapsed alone, while now() and sinceBoot() add the suspended time.
 */
#include "testsupport/app/ManualClock.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include "app/platform/DeviceCall.h"

#include <algorithm>

namespace corvane {

namespace {

// Counts the queued calls the main thread delivers: posted jobs, queued signals and
// invocations all arrive as meta-call events.
class QueuedWorkCounter final : public QObject {
public:
    // A filter on the application sees the events of every object in the main thread, so the
    // application must exist by now.
    QueuedWorkCounter() { QCoreApplication::instance()->installEventFilter(this); }
    ~QueuedWorkCounter() override { QCoreApplication::instance()->removeEventFilter(this); }

    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override {
        if (event->type() == QEvent::MetaCall)
            ++count;
        return false;
    }
};

// The epoch of the manual monotonic time; only differences between its values matter.
const mtpkit::MonotonicTime monotonicStart{std::chrono::hours(24)};

} // namespace

ManualClock::ManualClock(mtpkit::Date start) : start(start) {}

ManualClock::~ManualClock() {
    std::vector<Sleeper> left = std::move(waiting);
    waiting.clear();
    for (Sleeper &sleeper : left)
        sleeper.woke.complete(false);
}

mtpkit::Date ManualClock::now() const {
    return start + std::chrono::duration_cast<mtpkit::Date::duration>(elapsed.load() + suspended.load());
}

std::chrono::nanoseconds ManualClock::sinceBoot() const {
    return std::chrono::hours(1) + elapsed.load() + suspended.load();
}

void ManualClock::suspend(mtpkit::Seconds duration) {
    // Wakes nobody. After advancing 10 s and suspending 60 s, now() is 70 s past the start but
    // monotonic() only 10 s past its own.
    suspended = suspended.load() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(duration);
}

mtpkit::MonotonicTime ManualClock::monotonic() const { return monotonicStart + elapsed.load(); }

QCoro::Task<bool> ManualClock::sleep(mtpkit::Seconds duration, std::stop_token stop) {
    const auto span = std::chrono::duration_cast<std::chrono::steady_clock::duration>(duration);
    // A sleep of no length never enters the queue, so it ends without an advance().
    if (span.count() <= 0)
        co_return !stop.stop_requested();
    Completion<bool> woke;
    waiting.push_back(Sleeper{elapsed.load() + span, nextOrder++, woke});
    auto onStop = wakeWhenStopped(stop, woke);
    co_return co_await woke;
}

void ManualClock::advance(mtpkit::Seconds duration) { advance(duration, &ManualClock::settle); }

void ManualClock::advanceWhileHeld(mtpkit::Seconds duration) {
    advance(duration, &ManualClock::runQueuedWork);
}

void ManualClock::advance(mtpkit::Seconds duration, void (*settled)()) {
    const auto target =
        elapsed.load() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(duration);
    // Work already queued may be about to call sleep(); it has to do so before time moves, or its
    // deadline would be counted from too late.
    settled();
    for (;;) {
        std::erase_if(waiting, [](const Sleeper &sleeper) { return sleeper.woke.isDone(); });
        auto next = std::min_element(waiting.begin(), waiting.end(), [](const Sleeper &a, const Sleeper &b) {
            return a.deadline != b.deadline ? a.deadline < b.deadline : a.order < b.order;
        });
        // A deadline equal to the target still wakes. With sleepers at 3 s and 5 s, advancing by 5
        // s wakes the first at 3; if it then sleeps 1 s more, it wakes at 4, before the other.
        if (next == waiting.end() || next->deadline > target)
            break;
        // Copied out first, because erase() invalidates next.
        Completion<bool> woke = next->woke;
        elapsed = std::max(elapsed.load(), next->deadline);
        waiting.erase(next);
        woke.complete(true);
        settled();
    }
    elapsed = target;
    settled();
}

void ManualClock::runQueuedWork() {
    QueuedWorkCounter counter;
    // Delivered calls may queue others, so passes repeat until one delivers none.
    do {
        counter.count = 0;
        QCoreApplication::processEvents();
    } while (counter.count > 0);
}

void ManualClock::settle() {
    for (;;) {
        runQueuedWork();
        // A device call that the test is holding back would keep this waiting for good;
        // advanceWhileHeld() uses runQueuedWork() alone for that reason.
        if (deviceCallsInFlight() == 0)
            return;
        // A device job is still running on its queue; its end posts the wake-up.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

std::size_t ManualClock::sleepers() const {
    // Stopped sleepers stay in the list until the next advance(), so they are left out of the
    // count.
    return static_cast<std::size_t>(std::count_if(
        waiting.begin(), waiting.end(), [](const Sleeper &sleeper) { return !sleeper.woke.isDone(); }));
}

} // namespace corvane
