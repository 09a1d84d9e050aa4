#pragma once

#include <cstdint>
#include <span>

namespace mtpkit::sim {

// The bytes of one file on the simulated phone. Read lazily, a piece at a time, so a
// download of a file of several GiB never holds the whole file.
class ObjectContent {
public:
    virtual ~ObjectContent() = default;
    virtual std::uint64_t size() const = 0;
    // Copies the bytes at `offset` into `into`; the range lies within size().
    virtual void read(std::uint64_t offset, std::span<std::uint8_t> into) const = 0;
};

// A content that an upload writes, one piece after another.
class WritableContent : public ObjectContent {
public:
    virtual void append(std::span<const std::uint8_t> bytes) = 0;
};

} // namespace mtpkit::sim
