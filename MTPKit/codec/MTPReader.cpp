/*
 * Decodes little-endian values from borrowed bytes while one position moves forward. Each read
 * ends in take(), which checks the length before it moves, so a short dataset throws instead of
 * being read past its end. Strings and arrays start with their count, while skipValue() and
 * integer() find the width of a value from its data type code.
 */
#include "MTPKit/codec/MTPReader.h"

#include "MTPKit/codec/UTF16.h"
#include "MTPKit/runtime/MTPError.h"

#include <cstdio>

namespace mtpkit {

namespace {

constexpr std::uint16_t stringType = 0xFFFF;
constexpr std::uint16_t arrayFlag = 0x4000;
constexpr std::uint16_t arrayElementMask = 0x0FFF;

MTPError unknownDatatype(std::uint16_t type) {
    char text[32];
    std::snprintf(text, sizeof text, "Unknown datatype 0x%04X", type);
    return MTPError::protocolError(text);
}

} // namespace

MTPReader::MTPReader(std::span<const std::uint8_t> data) : bytes_(data) {}

std::span<const std::uint8_t> MTPReader::take(std::size_t count) {
    // position_ never exceeds the size, so the subtraction cannot wrap, as position_ + count could
    // for a huge count.
    if (count > bytes_.size() - position_)
        throw MTPError::protocolError("Dataset truncated");
    const std::span<const std::uint8_t> slice = bytes_.subspan(position_, count);
    position_ += count;
    return slice;
}

template <typename T> T MTPReader::littleEndian() {
    const auto bytes = take(sizeof(T));
    T value = 0;
    // Goes from the last byte to the first: 34 12 gives 0x12, then 0x1200 | 0x34 = 0x1234,
    // whatever the byte order of the host.
    for (std::size_t i = sizeof(T); i-- > 0;)
        value = static_cast<T>((value << 8) | bytes[i]);
    return value;
}

std::uint8_t MTPReader::u8() { return take(1)[0]; }
std::uint16_t MTPReader::u16() { return littleEndian<std::uint16_t>(); }
std::uint32_t MTPReader::u32() { return littleEndian<std::uint32_t>(); }
std::uint64_t MTPReader::u64() { return littleEndian<std::uint64_t>(); }

void MTPReader::skip(std::size_t count) { take(count); }

std::string MTPReader::string() {
    // One byte, so at most 255 units; a count of 0 has nothing after it and gives an empty string.
    const std::size_t count = u8();
    const auto bytes = take(count * 2);
    std::u16string units(count, u'\0');
    for (std::size_t i = 0; i < count; ++i)
        units[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    if (!units.empty() && units.back() == u'\0')
        units.pop_back();
    return UTF16::toUTF8(units);
}

// The count comes from the phone: the elements must all be there before anything is
// allocated for them.
template <typename T> std::vector<T> MTPReader::array() {
    // Widened so that the product below cannot wrap: 0x80000001 elements of 2 bytes make
    // 0x100000002, not 2.
    const std::uint64_t count = u32();
    if (count * sizeof(T) > bytes_.size() - position_)
        throw MTPError::protocolError("Array truncated");
    std::vector<T> values;
    values.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i)
        values.push_back(littleEndian<T>());
    return values;
}

std::vector<std::uint16_t> MTPReader::u16Array() { return array<std::uint16_t>(); }
std::vector<std::uint32_t> MTPReader::u32Array() { return array<std::uint32_t>(); }

std::optional<std::size_t> MTPReader::scalarSize(std::uint16_t type) {
    switch (type) {
    case 0x0001:
    case 0x0002:
        return 1;
    case 0x0003:
    case 0x0004:
        return 2;
    case 0x0005:
    case 0x0006:
        return 4;
    case 0x0007:
    case 0x0008:
        return 8;
    case 0x0009:
    case 0x000A:
        return 16;
    default:
        return std::nullopt;
    }
}

void MTPReader::skipValue(std::uint16_t type) {
    // Tested before the array bit, because 0xFFFF has 0x4000 set as well and would pass for an
    // array.
    if (type == stringType) {
        // The units are consumed as string() would, without being decoded.
        skip(std::size_t{u8()} * 2);
        return;
    }
    if (type & arrayFlag) {
        const std::size_t count = u32();
        // For 0x4006 this is 0x0006, 4 bytes wide, so a count of 3 skips 12 bytes after the count
        // itself.
        const std::uint16_t elementType = type & arrayElementMask;
        const auto size = scalarSize(elementType);
        if (!size)
            throw unknownDatatype(elementType);
        // At most 2^32 × 16 bytes: no overflow in a 64-bit size.
        static_assert(sizeof(std::size_t) >= 8);
        take(count * *size);
        return;
    }
    const auto size = scalarSize(type);
    if (!size)
        throw unknownDatatype(type);
    take(*size);
}

std::optional<std::uint64_t> MTPReader::integer(std::uint16_t type) {
    switch (type) {
    case 0x0001:
    case 0x0002:
        return u8();
    case 0x0003:
    case 0x0004:
        return u16();
    case 0x0005:
    case 0x0006:
        return u32();
    case 0x0007:
    case 0x0008:
        return u64();
    default:
        // The value is consumed here too, so the position stands at the next one. An unknown type
        // throws, since its length cannot be told.
        skipValue(type);
        return std::nullopt;
    }
}

} // namespace mtpkit
