/*
 * Checks that ChunkPool lends a returned buffer again with the same storage, drops one of another
 * length and bounds how many it keeps idle.
 */
#include "MTPKit/files/detail/ChunkPool.h"

#include <gtest/gtest.h>

#include <vector>

using namespace mtpkit;

TEST(ChunkPool, LendsAGivenBackBufferAgainAndFreesOthers) {
    ChunkPool pool(4096, 2);
    ChunkPool::Buffer first = pool.take();
    EXPECT_EQ(first.size(), 4096u);
    const std::uint8_t *storage = first.data();
    pool.giveBack(std::move(first));
    // A buffer of another length would not do for the next user.
    pool.giveBack(ChunkPool::Buffer(100));

    EXPECT_EQ(pool.idleCount(), 1u);
    ChunkPool::Buffer again = pool.take();
    EXPECT_EQ(again.data(), storage);
    EXPECT_EQ(again.size(), 4096u);
}

TEST(ChunkPool, KeepsNoMoreIdleBuffersThanItMay) {
    ChunkPool pool(4096, 2);
    // The limit of 2 caps idle buffers, not loans: all five takes succeed, then two returned
    // buffers are kept.
    std::vector<ChunkPool::Buffer> lent;
    for (int i = 0; i < 5; ++i)
        lent.push_back(pool.take());
    for (ChunkPool::Buffer &buffer : lent)
        pool.giveBack(std::move(buffer));
    EXPECT_EQ(pool.idleCount(), 2u);
}
