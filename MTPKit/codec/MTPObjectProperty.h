#pragma once

#include <cstdint>

namespace mtpkit {

// The object property codes the system asks a phone for.
namespace MTPObjectProperty {
inline constexpr std::uint16_t storageID = 0xDC01;
inline constexpr std::uint16_t objectFormat = 0xDC02;
inline constexpr std::uint16_t objectSize = 0xDC04;
inline constexpr std::uint16_t objectFileName = 0xDC07;
inline constexpr std::uint16_t dateModified = 0xDC09;
inline constexpr std::uint16_t parentObject = 0xDC0B;
// In a GetObjectPropList query: every property at once.
inline constexpr std::uint32_t all = 0xFFFFFFFF;
} // namespace MTPObjectProperty

} // namespace mtpkit
