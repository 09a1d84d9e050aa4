#pragma once

#include <QString>

#include "MTPKit/codec/Date.h"

#include <optional>

namespace corvane {

// The build process writes a short code into the build string that says when the build
// was made: five characters of a 32-letter alphabet that leaves out I, L, O and U, read
// as a base-32 number of whole minutes after 2026-01-01 00:00 UTC.
namespace BuildCode {

inline constexpr char alphabet[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
inline constexpr mtpkit::Date base{std::chrono::seconds(1767225600)};

// The moment the code in `build` stands for: the code is the last non-empty piece of the
// build string split at "-", in either letter case. None when it is not a valid code.
std::optional<mtpkit::Date> date(const QString &build);

} // namespace BuildCode

} // namespace corvane
