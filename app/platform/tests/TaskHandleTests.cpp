#include "app/platform/TaskHandle.h"
#include "testsupport/app/InstalledManualClock.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

using namespace corvane;
using namespace std::chrono_literals;

namespace {

class TaskHandleTest : public ::testing::Test {
protected:
    InstalledManualClock clock;
};

// Awaits the handle's end and notes how it ended.
QCoro::Task<> awaitEnd(std::shared_ptr<TaskHandle> handle, std::string &ending) {
    try {
        co_await handle->value();
        ending = "done";
    } catch (const std::exception &error) {
        ending = error.what();
    }
}

} // namespace

TEST_F(TaskHandleTest, TheAwaiterResumesWhenTheWorkEnds) {
    auto handle = TaskHandle::start(
        [](std::stop_token stop) -> QCoro::Task<> { co_await Clock::shared().sleep(10s, stop); });
    std::string ending;
    awaitEnd(handle, ending);
    clock->advance(9s);
    EXPECT_EQ(ending, "");
    clock->advance(1s);
    EXPECT_EQ(ending, "done");
}

TEST_F(TaskHandleTest, WorkThatEndedBeforeTheAwaitGivesItsErrorAtOnce) {
    auto handle = TaskHandle::start([](std::stop_token) -> QCoro::Task<> {
        throw std::runtime_error("Disk full");
        co_return;
    });
    std::string ending;
    awaitEnd(handle, ending);
    EXPECT_EQ(ending, "Disk full");
}

TEST_F(TaskHandleTest, CancelReachesTheWorkThroughItsToken) {
    auto handle = TaskHandle::start([](std::stop_token stop) -> QCoro::Task<> {
        if (!co_await Clock::shared().sleep(10s, stop))
            throw std::runtime_error("stopped");
    });
    std::string ending;
    awaitEnd(handle, ending);
    handle->cancel();
    ManualClock::settle();
    EXPECT_EQ(ending, "stopped");
}

TEST_F(TaskHandleTest, WhatTheWorkCapturedGoesWhenItEnds) {
    // The work holds the object that keeps the handle, as a transfer's copy holds its item.
    struct Owner {
        std::shared_ptr<TaskHandle> task;
    };
    auto owner = std::make_shared<Owner>();
    std::weak_ptr<Owner> watched = owner;
    owner->task = TaskHandle::start([owner](std::stop_token stop) -> QCoro::Task<> {
        return [](std::stop_token stop) -> QCoro::Task<> { co_await Clock::shared().sleep(1s, stop); }(stop);
    });
    owner.reset();
    EXPECT_FALSE(watched.expired());
    clock->advance(1s);
    EXPECT_TRUE(watched.expired());
}
