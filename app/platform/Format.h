#pragma once

#include <QString>

#include <cstdint>

namespace corvane {

// The texts of byte counts, speeds and durations, alike in every view that shows them.
// Pure functions of their argument and the default locale. Numbers read from disk reach
// them unchecked, so none of them assumes its argument is finite or in range.
namespace Format {

// The count in decimal units as file sizes are shown ("Zero KB", "999 bytes", "12 KB",
// "1.5 MB", "2.35 GB"), counted up to the largest signed 64-bit value.
QString bytes(std::uint64_t count);
// The whole bytes of `bytesPerSecond` as bytes() shows them, then "/s". Negative and NaN
// count as 0; anything from 2^63 on (infinity included) as the largest signed 64-bit value.
QString speed(double bytesPerSecond);
// "under a second" below one second (and for NaN); otherwise the seconds rounded half away
// from zero, shown in at most two units of hours, minutes and seconds, the largest first,
// units of zero left out ("1h 2m", "30h", "1m 30s", "45s").
QString duration(double seconds);

} // namespace Format

} // namespace corvane
