/*
 * Tests sleeping on a clock, for the most part on one the tests move by hand. A coroutine started
 * by a plain call runs up to its sleep, advance() moves the time and wakes whoever is due, and
 * settle() lets a stopped sleep end. A sleep returns true at its deadline and false when stopped,
 * and a stop does not wake the sleeper from inside request_stop(). The last test checks this on
 * the shared clock with the real event loop.
 */
#include "app/platform/Clock.h"
#include "testsupport/app/InstalledManualClock.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace corvane;
using namespace std::chrono_literals;

namespace {

// Keeps what a sleep returned, so the test body can look at it.
QCoro::Task<> sleepInto(Clock &clock, mtpkit::Seconds duration, std::stop_token stop,
                        std::optional<bool> &result) {
    // While the sleep lasts `result` stays empty. It is a reference, as is `clock`, so both must
    // outlive the coroutine.
    result = co_await clock.sleep(duration, stop);
}

class ManualClockTest : public ::testing::Test {
protected:
    InstalledManualClock clock;
};

} // namespace

TEST_F(ManualClockTest, ALongSleepEndsExactlyAtItsDeadline) {
    const mtpkit::MonotonicTime start = clock->monotonic();
    std::optional<bool> result;
    sleepInto(*clock, 300s, {}, result);
    clock->advance(299.999s);
    EXPECT_FALSE(result.has_value());
    // The two steps add up to exactly 300 s: the sleeper must wake at the deadline itself, not a
    // tick after it.
    clock->advance(0.001s);
    EXPECT_EQ(result, true);
    EXPECT_EQ(clock->monotonic() - start, std::chrono::steady_clock::duration(300s));
}

TEST_F(ManualClockTest, AStoppedSleepReturnsFalseOnTheNextTurnWithoutWaitingForItsDeadline) {
    std::stop_source stop;
    std::optional<bool> result;
    sleepInto(*clock, 300s, stop.get_token(), result);
    stop.request_stop();
    EXPECT_FALSE(result.has_value()) << "woke inside request_stop()";
    ManualClock::settle();
    EXPECT_EQ(result, false);
    // A stopped sleeper also leaves the clock's list, though its deadline was not reached.
    EXPECT_EQ(clock->sleepers(), 0u);
}

TEST_F(ManualClockTest, ASleepStartedWithAStoppedTokenReturnsFalseOnTheNextTurn) {
    std::stop_source stop;
    stop.request_stop();
    std::optional<bool> result;
    sleepInto(*clock, 1s, stop.get_token(), result);
    EXPECT_FALSE(result.has_value());
    ManualClock::settle();
    EXPECT_EQ(result, false);
}

TEST_F(ManualClockTest, SleepersWakeInTimeOrderEachAtItsOwnDeadline) {
    std::vector<std::string> woke;
    const mtpkit::Date start = clock->now();
    // The lambda stays in a named variable until its sleeps have ended, because the coroutine
    // reaches its captures through the lambda object.
    auto sleeper = [&](std::string name, mtpkit::Seconds duration) -> QCoro::Task<> {
        co_await clock->sleep(duration, {});
        woke.push_back(name + "@" + std::to_string((clock->now() - start) / 1s));
    };
    sleeper("c", 30s);
    sleeper("a", 10s);
    sleeper("b", 20s);
    sleeper("a2", 10s); // same deadline as "a": wakes after it, in the order they started
    // A sleeper that sleeps again inside the same advance wakes at its second deadline.
    auto twice = [&]() -> QCoro::Task<> {
        co_await clock->sleep(5s, {});
        // Counted from the waking at 5 s, so it ends at 25 s, between "b" and "c", although a
        // single advance() covers it all.
        co_await clock->sleep(20s, {});
        woke.push_back("twice@" + std::to_string((clock->now() - start) / 1s));
    };
    twice();

    clock->advance(60s);

    EXPECT_EQ(woke, (std::vector<std::string>{"a@10", "a2@10", "b@20", "twice@25", "c@30"}));
    EXPECT_EQ((clock->now() - start) / 1s, 60);
}

TEST_F(ManualClockTest, WorkPostedByAWakingSleeperRunsBeforeTheNextDeadline) {
    std::vector<std::string> order;
    auto sleeper = [&]() -> QCoro::Task<> {
        co_await clock->sleep(1s, {});
        // A queued call runs only when the event loop turns. For "posted" to come first, advance()
        // has to run the loop between the deadlines at 1 s and 2 s.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [&] { order.push_back("posted"); }, Qt::QueuedConnection);
    };
    auto later = [&]() -> QCoro::Task<> {
        co_await clock->sleep(2s, {});
        order.push_back("second sleeper");
    };
    sleeper();
    later();
    clock->advance(5s);
    EXPECT_EQ(order, (std::vector<std::string>{"posted", "second sleeper"}));
}

TEST(SystemClock, AStopWakesASleepLongBeforeItsDeadline) {
    std::stop_source stop;
    std::optional<bool> result;
    sleepInto(Clock::shared(), 3600s, stop.get_token(), result);
    stop.request_stop();
    EXPECT_FALSE(result.has_value()) << "woke inside request_stop()";
    // One turn of the event loop is enough to end the stopped sleep; the hour is not waited for.
    QCoreApplication::processEvents();
    EXPECT_EQ(result, false);
}
