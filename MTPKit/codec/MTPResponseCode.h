#pragma once

#include <cstdint>
#include <string>

namespace mtpkit {

// The response codes the system compares against, and the text of any response code.
namespace MTPResponseCode {
inline constexpr std::uint16_t ok = 0x2001;
inline constexpr std::uint16_t generalError = 0x2002;
inline constexpr std::uint16_t sessionNotOpen = 0x2003;
inline constexpr std::uint16_t operationNotSupported = 0x2005;
inline constexpr std::uint16_t accessDenied = 0x200F;
inline constexpr std::uint16_t storeFull = 0x200C;
inline constexpr std::uint16_t invalidObjectHandle = 0x2009;
inline constexpr std::uint16_t deviceBusy = 0x2019;
inline constexpr std::uint16_t sessionAlreadyOpen = 0x201E;
inline constexpr std::uint16_t transactionCancelled = 0x201F;

std::string describe(std::uint16_t code);
} // namespace MTPResponseCode

} // namespace mtpkit
