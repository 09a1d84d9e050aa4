/*
 * Computes file bytes from a seed and an offset, with no stored data. read() and byteAt() share
 * word() and the same byte order, so a test can check any delivered byte alone.
 */
#include "testsupport/phone/GeneratedContent.h"

namespace mtpkit::sim {

namespace {

// One well-mixed 64-bit word per 8 bytes of the file.
std::uint64_t word(std::uint64_t seed, std::uint64_t index) {
    // The 1 keeps seed 0, index 0 from mixing a zero, which would stay zero through every step
    // below.
    std::uint64_t z = seed * 0x9E3779B97F4A7C15ull + index + 1;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

} // namespace

GeneratedContent::GeneratedContent(std::uint64_t size, std::uint64_t seed) : length(size), seed(seed) {}

std::uint64_t GeneratedContent::size() const { return length; }

void GeneratedContent::read(std::uint64_t offset, std::span<std::uint8_t> into) const {
    std::uint64_t index = offset / 8;
    std::uint64_t value = word(seed, index);
    for (std::uint8_t &byte : into) {
        if (offset / 8 != index) {
            index = offset / 8;
            value = word(seed, index);
        }
        // Lowest byte first: offset 10 lies in word 1 and is shifted down by 16 bits.
        byte = static_cast<std::uint8_t>(value >> (8 * (offset % 8)));
        ++offset;
    }
}

std::uint8_t GeneratedContent::byteAt(std::uint64_t seed, std::uint64_t offset) {
    return static_cast<std::uint8_t>(word(seed, offset / 8) >> (8 * (offset % 8)));
}

} // namespace mtpkit::sim
