#pragma once

#include <cstdint>

namespace mtpkit::sim {

// Operation codes the simulated phone answers that the host itself never sends (those it
// sends are in MTPOp).
namespace PhoneOp {
inline constexpr std::uint16_t getNumObjects = 0x1006;
inline constexpr std::uint16_t getDevicePropDesc = 0x1014;
inline constexpr std::uint16_t getObjectPropsSupported = 0x9801;
inline constexpr std::uint16_t getObjectPropDesc = 0x9802;
} // namespace PhoneOp

} // namespace mtpkit::sim
