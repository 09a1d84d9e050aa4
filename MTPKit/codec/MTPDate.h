#pragma once

#include "MTPKit/codec/Date.h"

#include <optional>
#include <string>
#include <string_view>

namespace mtpkit {

// The protocol's date-time text "YYYYMMDDThhmmss", always read and written in the local
// time zone.
namespace MTPDate {
// Empty when the text cannot be read; anything after the 15th byte (a fraction, a "Z",
// an offset from UTC) is ignored.
std::optional<Date> parse(std::string_view text);
std::string format(Date date);
} // namespace MTPDate

} // namespace mtpkit
