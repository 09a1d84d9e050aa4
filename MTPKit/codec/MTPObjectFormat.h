#pragma once

#include <cstdint>
#include <string_view>

namespace mtpkit {

// Object format codes, and the format a new object is announced with.
namespace MTPObjectFormat {
inline constexpr std::uint16_t undefined = 0x3000;
inline constexpr std::uint16_t association = 0x3001;
inline constexpr std::uint16_t text = 0x3004;
inline constexpr std::uint16_t html = 0x3005;
inline constexpr std::uint16_t wav = 0x3008;
inline constexpr std::uint16_t mp3 = 0x3009;
inline constexpr std::uint16_t avi = 0x300A;
inline constexpr std::uint16_t mpeg = 0x300B;
inline constexpr std::uint16_t jpeg = 0x3801;
inline constexpr std::uint16_t gif = 0x3807;
inline constexpr std::uint16_t bmp = 0x3804;
inline constexpr std::uint16_t png = 0x380B;
inline constexpr std::uint16_t mp4 = 0xB982;
inline constexpr std::uint16_t threeGP = 0xB984;

// The extension is given without its dot and compared after lower-casing.
std::uint16_t forExtension(std::string_view extension);
} // namespace MTPObjectFormat

} // namespace mtpkit
