#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace mtpkit {

// Decodes the little-endian values of a dataset a phone sent. Reads the bytes where they
// are, without a copy, so they must outlive the reader; the position only moves forward.
// Every read throws MTPError::protocolError when the bytes run out, and a reader that
// threw is not used further.
class MTPReader {
public:
    explicit MTPReader(std::span<const std::uint8_t> data);
    // A temporary's bytes would be gone before the first read.
    explicit MTPReader(std::vector<std::uint8_t> &&) = delete;

    std::uint8_t u8();
    std::uint16_t u16();
    std::uint32_t u32();
    std::uint64_t u64();
    // Consumes `count` bytes without looking at them.
    void skip(std::size_t count);

    // A count byte of UTF-16 units (a terminating NUL unit included), then the units.
    // Ill-formed UTF-16 becomes U+FFFD; a NUL inside the text is kept.
    std::string string();
    std::vector<std::uint16_t> u16Array();
    std::vector<std::uint32_t> u32Array();

    // Consumes one value of the given MTP data type code.
    void skipValue(std::uint16_t type);
    // The value of an integer type up to 64 bits as its unsigned bit pattern; empty after
    // skipping a value of any other known type.
    std::optional<std::uint64_t> integer(std::uint16_t type);

private:
    std::span<const std::uint8_t> take(std::size_t count);
    template <typename T> T littleEndian();
    template <typename T> std::vector<T> array();
    static std::optional<std::size_t> scalarSize(std::uint16_t type);

    std::span<const std::uint8_t> bytes_;
    std::size_t position_ = 0;
};

} // namespace mtpkit
