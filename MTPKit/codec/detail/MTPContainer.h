#pragma once

#include <cstddef>
#include <cstdint>

namespace mtpkit {

// The framing every container on the bulk pipes shares: a 12-byte header of length, type,
// code and transaction ID, all little-endian.
namespace MTPContainer {
inline constexpr std::size_t headerSize = 12;
inline constexpr std::uint16_t commandType = 1;
inline constexpr std::uint16_t dataType = 2;
inline constexpr std::uint16_t responseType = 3;
// The length of a data container whose length is not stated.
inline constexpr std::uint32_t unknownLength = 0xFFFFFFFF;
} // namespace MTPContainer

} // namespace mtpkit
