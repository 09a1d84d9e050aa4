/*
 * Lets threads reuse chunk buffers: take hands out an idle one or makes one, giveBack stores up to
 * `kept`.
 */
#include "MTPKit/files/detail/ChunkPool.h"

#include <utility>

namespace mtpkit {

ChunkPool::ChunkPool(std::size_t capacity, std::size_t kept) : capacity(capacity), kept(kept) {}

ChunkPool::Buffer ChunkPool::take() {
    {
        std::lock_guard guard(lock);
        if (!idle.empty()) {
            Buffer buffer = std::move(idle.back());
            idle.pop_back();
            return buffer;
        }
    }
    // Made outside the lock, so other threads need not wait.
    return Buffer(capacity);
}

void ChunkPool::giveBack(Buffer buffer) {
    // Resized buffers are dropped, as take checks no size.
    if (buffer.size() != capacity)
        return;
    std::lock_guard guard(lock);
    if (idle.size() < kept)
        idle.push_back(std::move(buffer));
}

std::size_t ChunkPool::idleCount() const {
    std::lock_guard guard(lock);
    return idle.size();
}

} // namespace mtpkit
