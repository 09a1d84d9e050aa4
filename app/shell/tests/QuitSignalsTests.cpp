/*
 * Raises real signals in the test process and checks what the handler object makes of them. The
 * callback has to run later, from the Qt event loop, and not inside raise itself. Two signals
 * raised back to back give one call, and destroying the object puts the earlier disposition back.
 */
#include <QCoreApplication>
#include <QTest>

#include "app/shell/QuitSignals.h"

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

using namespace corvane;

TEST(QuitSignals, EachSignalThatAsksToEndReachesTheMainThreadAsACall) {
    for (const int signal : QuitSignals::handled) {
        std::vector<int> received;
        QuitSignals handler([&received](int number) { received.push_back(number); });
        std::raise(signal);
        EXPECT_TRUE(received.empty()) << "not inside the handler";
        EXPECT_TRUE(QTest::qWaitFor([&] { return !received.empty(); }, 10000)) << signal;
        EXPECT_EQ(received, std::vector<int>{signal});
    }
}

TEST(QuitSignals, SignalsArrivingTogetherAskForOneQuit) {
    int calls = 0;
    QuitSignals handler([&calls](int) { ++calls; });
    std::raise(SIGTERM);
    std::raise(SIGHUP);
    EXPECT_TRUE(QTest::qWaitFor([&] { return calls > 0; }, 10000));
    // One more pass of the event loop gives a second call its chance to arrive; without it the
    // count could be read too early.
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 1);
}

TEST(QuitSignals, TheEarlierHandlersAreBackOnceItEnds) {
    struct sigaction before {};
    ::sigaction(SIGHUP, nullptr, &before);
    {
        QuitSignals handler([](int) {});
    }
    struct sigaction after {};
    ::sigaction(SIGHUP, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}
