/*
 * Checks on a fake clock when a waiting read counts as silent: the wait must exceed both its own
 * timeout and the minimum asked about.
 */
#include "MTPKit/device/LinkActivity.h"

#include "testsupport/phone/FakeClock.h"

#include <gtest/gtest.h>

using namespace mtpkit;
using namespace std::chrono_literals;

TEST(LinkActivity, SilentOnlyAfterTheLongerOfTimeoutAndMinimum) {
    auto clock = std::make_shared<sim::FakeClock>();
    LinkActivity activity(clock);
    EXPECT_FALSE(activity.isSilent(Seconds(20))) << "no read is waiting";

    activity.waiting(Seconds(5));
    clock->advance(15s);
    activity.waiting(Seconds(5)); // a failed read was retried: the wait continues from the first start
    clock->advance(5s);
    EXPECT_FALSE(activity.isSilent(Seconds(20))) << "exactly 20 s is not more than 20 s";
    clock->advance(1s);
    EXPECT_TRUE(activity.isSilent(Seconds(20)));
    // The same 21 s wait is still too short for a minimum of 30 s.
    EXPECT_FALSE(activity.isSilent(Seconds(30)));

    activity.received();
    // No read waits after data arrived, so even a minimum of 0 reports no silence.
    EXPECT_FALSE(activity.isSilent(Seconds(0)));
}

TEST(LinkActivity, ALongTimeoutOutweighsTheMinimum) {
    auto clock = std::make_shared<sim::FakeClock>();
    LinkActivity activity(clock);
    activity.waiting(Seconds(60));
    clock->advance(30s);
    // 30 s exceeds the minimum but not the 60 s timeout; 61 s exceeds both.
    EXPECT_FALSE(activity.isSilent(Seconds(20)));
    clock->advance(31s);
    EXPECT_TRUE(activity.isSilent(Seconds(20)));
}
