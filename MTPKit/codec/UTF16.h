#pragma once

#include <span>
#include <string>
#include <string_view>

namespace mtpkit {

// Conversions between the UTF-16 of MTP strings and the UTF-8 used everywhere else.
// Neither fails: an ill-formed sequence becomes U+FFFD. A NUL is an ordinary character.
namespace UTF16 {
std::string toUTF8(std::span<const char16_t> units);
std::u16string fromUTF8(std::string_view text);

inline bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
inline bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
} // namespace UTF16

} // namespace mtpkit
