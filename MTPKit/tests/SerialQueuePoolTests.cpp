/*
 * Checks a pool that lends out serial queues under leases, telling queues apart by the thread
 * their jobs run on.
 */
#include "MTPKit/runtime/detail/SerialQueuePool.h"

#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

using namespace mtpkit;

namespace {

std::thread::id threadOf(SerialQueue &queue) {
    return queue.runSync([] { return std::this_thread::get_id(); });
}

} // namespace

TEST(SerialQueuePool, LendsAGivenBackQueueAndItsThreadAgain) {
    SerialQueuePool pool("Corvane.Writer", 2);
    SerialQueuePool::Lease first = pool.lend();
    EXPECT_EQ(first->label(), "Corvane.Writer");
    const std::thread::id thread = threadOf(*first);
    // Resetting the lease gives the queue back. Were it still held, the next lend would need
    // another queue, with another thread.
    first.reset();

    SerialQueuePool::Lease again = pool.lend();
    EXPECT_EQ(threadOf(*again), thread);
}

TEST(SerialQueuePool, QueuesLentAtOnceRunInParallel) {
    SerialQueuePool pool("Corvane.Writer", 2);
    SerialQueuePool::Lease first = pool.lend();
    SerialQueuePool::Lease second = pool.lend();
    std::latch both(2);
    // Each job waits for the other; on one shared thread this would never finish.
    auto a = first->submit([&] { both.arrive_and_wait(); });
    auto b = second->submit([&] { both.arrive_and_wait(); });
    a.get();
    b.get();
}

TEST(SerialQueuePool, KeepsNoMoreIdleQueuesThanItMay) {
    SerialQueuePool pool("Corvane.Writer", 2);
    std::vector<SerialQueuePool::Lease> lent;
    // Four leases are out although the limit is 2: it bounds the queues kept idle after they come
    // back, not those lent at once.
    for (int i = 0; i < 4; ++i)
        lent.push_back(pool.lend());
    lent.clear();
    EXPECT_EQ(pool.idleCount(), 2u);
}
