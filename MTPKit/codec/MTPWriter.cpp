/*
 * Appends values to one growing byte vector, low byte first. The shifts work on the value, so the
 * host's own byte order has no effect. Nothing is put between calls, so their order is the layout
 * of the dataset.
 */
#include "MTPKit/codec/MTPWriter.h"

#include "MTPKit/codec/UTF16.h"

#include <cstddef>

namespace mtpkit {

template <typename T> void MTPWriter::littleEndian(T value) {
    for (std::size_t i = 0; i < sizeof(T); ++i)
        bytes_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void MTPWriter::u8(std::uint8_t value) { bytes_.push_back(value); }
void MTPWriter::u16(std::uint16_t value) { littleEndian(value); }
void MTPWriter::u32(std::uint32_t value) { littleEndian(value); }
void MTPWriter::u64(std::uint64_t value) { littleEndian(value); }

void MTPWriter::string(std::string_view text) {
    if (text.empty()) {
        u8(0);
        return;
    }
    std::u16string units = UTF16::fromUTF8(text);
    if (units.size() > maxStringUnits) {
        // Never split a surrogate pair: half a character would reach the phone as a
        // broken name.
        const bool splitsPair = UTF16::isHighSurrogate(units[maxStringUnits - 1]);
        units.resize(splitsPair ? maxStringUnits - 1 : maxStringUnits);
    }
    // The count includes the NUL: a three-unit text gives 4, and the limit of 254 units gives 255,
    // the most this byte can hold.
    u8(static_cast<std::uint8_t>(units.size() + 1));
    for (const char16_t unit : units)
        u16(unit);
    u16(0);
}

// An empty span still writes its count, four zero bytes.
template <typename T> void MTPWriter::array(std::span<const T> values) {
    u32(static_cast<std::uint32_t>(values.size()));
    for (const T value : values)
        littleEndian(value);
}

void MTPWriter::u16Array(std::span<const std::uint16_t> values) { array(values); }
void MTPWriter::u32Array(std::span<const std::uint32_t> values) { array(values); }

} // namespace mtpkit
