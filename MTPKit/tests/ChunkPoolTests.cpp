#include "MTPKit/ChunkPool.h"

#include <gtest/gtest.h>

#include <vector>

using namespace mtpkit;

TEST(ChunkPool, LendsAGivenBackBufferAgainEmpty) {
    ChunkPool pool(4096, 2);
    ChunkPool::Buffer first = pool.take();
    EXPECT_TRUE(first.empty());
    EXPECT_GE(first.capacity(), 4096u);
    first.assign(4096, 7);
    const std::uint8_t *storage = first.data();
    pool.giveBack(std::move(first));

    ChunkPool::Buffer again = pool.take();
    EXPECT_EQ(again.data(), storage);
    EXPECT_TRUE(again.empty());
    EXPECT_GE(again.capacity(), 4096u);
}

TEST(ChunkPool, KeepsNoMoreIdleBuffersThanItMay) {
    ChunkPool pool(4096, 2);
    std::vector<ChunkPool::Buffer> lent;
    for (int i = 0; i < 5; ++i)
        lent.push_back(pool.take());
    for (ChunkPool::Buffer &buffer : lent)
        pool.giveBack(std::move(buffer));
    EXPECT_EQ(pool.idleCount(), 2u);
}
