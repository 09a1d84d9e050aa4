#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace mtpkit {

// Buffers for chunks of file data, handed back once their chunk is written and lent
// again, so a long download neither allocates nor faults in a fresh buffer per chunk.
// Keeps at most `kept` idle buffers; any more handed back are freed. Thread-safe.
class ChunkPool {
public:
    using Buffer = std::vector<std::uint8_t>;

    ChunkPool(std::size_t capacity, std::size_t kept);
    ChunkPool(const ChunkPool &) = delete;
    ChunkPool &operator=(const ChunkPool &) = delete;

    // An empty buffer that holds `capacity` bytes without growing.
    Buffer take();
    void giveBack(Buffer buffer);
    std::size_t idleCount() const;

private:
    const std::size_t capacity;
    const std::size_t kept;
    mutable std::mutex lock;
    std::vector<Buffer> idle;
};

} // namespace mtpkit
