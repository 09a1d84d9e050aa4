#include "app/platform/StoredTask.h"
#include "testsupport/app/InstalledManualClock.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace corvane;
using namespace std::chrono_literals;

namespace {

class StoredTaskTest : public ::testing::Test {
protected:
    InstalledManualClock clock;
};

} // namespace

TEST_F(StoredTaskTest, CancelStopsTheRunningWorkThroughItsToken) {
    StoredTask task;
    std::vector<bool> sleeps;
    task.start([&](std::stop_token stop) -> QCoro::Task<> {
        while (!stop.stop_requested())
            sleeps.push_back(co_await Clock::shared().sleep(10s, stop));
    });
    clock->advance(25s);
    task.cancel();
    ManualClock::settle();
    EXPECT_EQ(sleeps, (std::vector<bool>{true, true, false}));
}

TEST_F(StoredTaskTest, StartingAgainReplacesWithoutCancellingTheEarlierRun) {
    StoredTask task;
    std::stop_token first;
    std::stop_token second;
    task.start([&](std::stop_token stop) -> QCoro::Task<> {
        first = stop;
        co_await Clock::shared().sleep(10s, stop);
    });
    task.start([&](std::stop_token stop) -> QCoro::Task<> {
        second = stop;
        co_await Clock::shared().sleep(10s, stop);
    });
    task.cancel();
    EXPECT_FALSE(first.stop_requested());
    EXPECT_TRUE(second.stop_requested());
    clock->advance(10s);
}

TEST_F(StoredTaskTest, TheWorkKeepsWhatItCapturedAfterTheCallerHasGone) {
    StoredTask task;
    std::string seen;
    std::weak_ptr<std::string> captured;
    {
        auto text = std::make_shared<std::string>("still here");
        captured = text;
        task.start([text, &seen](std::stop_token stop) -> QCoro::Task<> {
            co_await Clock::shared().sleep(1s, stop);
            seen = *text;
        });
    }
    // Seen without AddressSanitizer too: a capture dropped with the caller's lambda is gone.
    EXPECT_FALSE(captured.expired());
    clock->advance(1s);
    EXPECT_EQ(seen, "still here");
}
