#pragma once

#include <QString>

#include "MTPKit/codec/Date.h"

namespace corvane {

// How long ago a moment was, in words: "now", "5 minutes ago", "yesterday", "last week".
// The largest whole unit counts; a moment in the future reads as now.
namespace RelativeTime {

QString named(mtpkit::Date then, mtpkit::Date now);

} // namespace RelativeTime

} // namespace corvane
