/*
 * Checks a queue that runs its jobs one after another on a thread of its own, and the scope that
 * makes a stop token current for a thread. Jobs go in by three ways: posted and forgotten,
 * submitted for a future, or run while the caller waits. The tests use latches to fix the moment
 * at which two threads meet, so the outcomes do not hang on timing.
 */
#include "MTPKit/runtime/CancellationError.h"
#include "MTPKit/runtime/SerialQueue.h"
#include "MTPKit/runtime/StopScope.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace mtpkit;

TEST(SerialQueue, RunsJobsInTheOrderTheyWerePosted) {
    std::vector<int> order;
    {
        SerialQueue queue("Corvane.Test");
        for (int i = 0; i < 100; ++i)
            queue.post([&order, i] { order.push_back(i); });
        // An empty job waited for here ends only after the 100 posted before it, so the vector is
        // complete when it is read.
        queue.runSync([] {});
    }
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(order[i], i);
}

TEST(SerialQueue, TwoQueuesRunInParallel) {
    SerialQueue first("Corvane.A");
    SerialQueue second("Corvane.B");
    std::latch both(2);
    // Each job waits for the other; on one shared thread this would never finish.
    auto a = first.submit([&] {
        both.arrive_and_wait();
        return 1;
    });
    auto b = second.submit([&] {
        both.arrive_and_wait();
        return 2;
    });
    EXPECT_EQ(a.get() + b.get(), 3);
}

TEST(SerialQueue, AJobSeesItsOwnStopToken) {
    SerialQueue queue("Corvane.Test");
    std::stop_source source;
    std::latch started(1);
    auto seen = queue.submit(
        [&] {
            started.count_down();
            while (!currentStop().stop_requested())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return true;
        },
        source.get_token());
    // Waits until the job is running, so that the stop reaches it midway through its loop.
    started.wait();
    source.request_stop();
    EXPECT_TRUE(seen.get());
    // A later job given no token must not inherit the one before it, whose source is already
    // stopped.
    EXPECT_FALSE(queue.runSync([] { return currentStop().stop_possible(); }));
}

TEST(SerialQueue, CarriesAnExceptionBackThroughTheFuture) {
    SerialQueue queue("Corvane.Test");
    auto result = queue.submit([]() -> int { throw std::runtime_error("broken"); });
    EXPECT_THROW(result.get(), std::runtime_error);
}

// A job that ends within the caller's awake wait and one that outlasts it, so the caller
// sleeps: either way its result or its exception comes back.
TEST(SerialQueue, RunSyncGivesTheResultOrTheExceptionOfQuickAndSlowJobs) {
    SerialQueue queue("Corvane.Test");
    for (const std::chrono::milliseconds lasting :
         {std::chrono::milliseconds(0), std::chrono::milliseconds(20)}) {
        SCOPED_TRACE(lasting.count());
        // The result is move-only, so this compiles only if it is moved all the way back to the
        // caller.
        const std::unique_ptr<int> result = queue.runSync([lasting] {
            std::this_thread::sleep_for(lasting);
            return std::make_unique<int>(7);
        });
        EXPECT_EQ(*result, 7);
        int ran = 0;
        // A job without a result: the flag it sets after its sleep shows that the caller really
        // waited.
        queue.runSync([&] {
            std::this_thread::sleep_for(lasting);
            ran = 1;
        });
        EXPECT_EQ(ran, 1);
        try {
            queue.runSync([lasting]() -> int {
                std::this_thread::sleep_for(lasting);
                throw std::runtime_error("broken");
            });
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error &error) {
            EXPECT_STREQ(error.what(), "broken");
        }
    }
}

TEST(SerialQueue, RunSyncOnItsOwnThreadRunsInline) {
    SerialQueue queue("Corvane.Test");
    // If the inner call were queued, it would wait for a job that cannot start until the outer one
    // ends, and neither would finish.
    EXPECT_EQ(queue.runSync([&] { return queue.runSync([] { return 7; }); }), 7);
}

TEST(SerialQueue, DestroyedByItsOwnJobDetachesAndFinishesTheQueuedJobs) {
    auto *queue = new SerialQueue("Corvane.Test");
    std::atomic<bool> laterJobRan = false;
    std::latch gate(1), done(1);
    queue->post([queue, &gate] {
        // Holds the first job until the second is queued, so the queue is deleted with work still
        // waiting.
        gate.wait();
        delete queue;
    });
    queue->post([&] {
        laterJobRan = true;
        done.count_down();
    });
    gate.count_down();
    // The queue is gone by now, so a latch tells when the last job ran. The wait also keeps the
    // locals captured by reference alive until then.
    done.wait();
    EXPECT_TRUE(laterJobRan);
}

TEST(StopScope, InstallsAndRestoresTheCurrentToken) {
    std::stop_source outer, inner;
    StopScope outerScope(outer.get_token());
    {
        StopScope innerScope(inner.get_token());
        inner.request_stop();
        EXPECT_THROW(throwIfCancelled(), CancellationError);
    }
    // The inner scope has ended and the outer token, never stopped, is current again. Had the
    // stopped inner one stayed, this would throw.
    EXPECT_NO_THROW(throwIfCancelled());
}
