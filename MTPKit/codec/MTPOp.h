/*
 * Names the 16-bit operation codes as inline constants, so that many sources can include them
 * without defining them twice.
 */
#pragma once

#include <cstdint>

namespace mtpkit {

// The MTP operation codes the system sends.
namespace MTPOp {
inline constexpr std::uint16_t getDeviceInfo = 0x1001;
inline constexpr std::uint16_t openSession = 0x1002;
inline constexpr std::uint16_t closeSession = 0x1003;
inline constexpr std::uint16_t getStorageIDs = 0x1004;
inline constexpr std::uint16_t getStorageInfo = 0x1005;
inline constexpr std::uint16_t getObjectHandles = 0x1007;
inline constexpr std::uint16_t getObjectInfo = 0x1008;
inline constexpr std::uint16_t getObject = 0x1009;
inline constexpr std::uint16_t getThumb = 0x100A;
inline constexpr std::uint16_t deleteObject = 0x100B;
inline constexpr std::uint16_t sendObjectInfo = 0x100C;
// Carries the bytes of the object that the sendObjectInfo just before it announced, so the two go
// in that order.
inline constexpr std::uint16_t sendObject = 0x100D;
inline constexpr std::uint16_t getPartialObject = 0x101B;
inline constexpr std::uint16_t getDevicePropValue = 0x1015;
inline constexpr std::uint16_t getObjectPropValue = 0x9803;
inline constexpr std::uint16_t setObjectPropValue = 0x9804;
inline constexpr std::uint16_t getObjectPropList = 0x9805;
// An Android extension that takes a 64-bit offset, where the offset of getPartialObject has 32
// bits.
inline constexpr std::uint16_t getPartialObject64 = 0x95C1;
} // namespace MTPOp

} // namespace mtpkit
