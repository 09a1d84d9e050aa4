#pragma once

#include <cstdint>

namespace mtpkit {

// The parent handle that stands for the root of a storage.
inline constexpr std::uint32_t MTPRootHandle = 0xFFFFFFFF;

} // namespace mtpkit
