#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace mtpkit {

// Encodes little-endian MTP values into a growing byte buffer; the caller takes the
// bytes when done.
class MTPWriter {
public:
    // The most UTF-16 units a string holds: its count byte includes the terminator. A
    // longer text is cut, so a name sent longer than this reaches the phone cut.
    static constexpr std::size_t maxStringUnits = 254;

    void u8(std::uint8_t value);
    void u16(std::uint16_t value);
    void u32(std::uint32_t value);
    void u64(std::uint64_t value);
    // A count byte, at most 254 UTF-16 units of the text and a terminating NUL unit;
    // the empty text is the single byte 0.
    void string(std::string_view text);
    // A UInt32 count, then the elements.
    void u16Array(std::span<const std::uint16_t> values);
    void u32Array(std::span<const std::uint32_t> values);

    const std::vector<std::uint8_t> &bytes() const & { return bytes_; }
    std::vector<std::uint8_t> bytes() && { return std::move(bytes_); }

private:
    template <typename T> void littleEndian(T value);
    template <typename T> void array(std::span<const T> values);

    std::vector<std::uint8_t> bytes_;
};

} // namespace mtpkit
