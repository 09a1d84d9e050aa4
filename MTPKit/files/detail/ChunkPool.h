#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace mtpkit {

// Buffers for chunks of file data, handed back once their chunk is written and lent
// again, so a long download neither allocates nor faults in a fresh buffer per chunk.
// Every buffer is `capacity` bytes long, as a transport's read buffer is, so that one
// can be traded for the other; how much of it holds data is its user's to know. Keeps
// at most `kept` idle buffers; any more handed back are freed. Thread-safe.
class ChunkPool {
public:
    using Buffer = std::vector<std::uint8_t>;

    ChunkPool(std::size_t capacity, std::size_t kept);
    ChunkPool(const ChunkPool &) = delete;
    ChunkPool &operator=(const ChunkPool &) = delete;

    // A buffer of `capacity` bytes; those of a buffer lent before are left as they were.
    Buffer take();
    // A buffer of another length is freed.
    void giveBack(Buffer buffer);
    std::size_t idleCount() const;

private:
    const std::size_t capacity;
    const std::size_t kept;
    mutable std::mutex lock;
    std::vector<Buffer> idle;
};

} // namespace mtpkit
