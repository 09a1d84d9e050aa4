/*
 * Drives a count with a manual clock to check when a change is shown and that changes not shown
 * still add up: 1 + 2 + 3 - 1 gives 5.
 */
#include "app/autocopy/ShownCount.h"
#include "testsupport/app/InstalledManualClock.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace std::chrono_literals;

TEST(ShownCount, TheFirstChangeShowsAtOnceAndLaterOnesAtMostEveryThreeSeconds) {
    InstalledManualClock clock;
    ShownCount count;
    EXPECT_TRUE(count.add(1));
    EXPECT_FALSE(count.add(2));
    clock->advance(2.999s);
    EXPECT_FALSE(count.add(3));
    clock->advance(0.001s);
    EXPECT_TRUE(count.add(-1)) << "a change exactly 3 s after the last shown one shows";
    EXPECT_EQ(count.value, 5) << "every change counts, shown or not";
}
