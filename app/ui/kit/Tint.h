#pragma once

#include <QColor>

namespace corvane {

// The few colours the views mark things with: the accent, the secondary style of status
// texts, red for failures and low batteries, green for done and full, orange for a phone
// held by another program or a stale backup.
enum class Tint { primary, secondary, accent, red, green, orange };

// The colour of a tint in the application's current palette.
QColor colorOf(Tint tint);

} // namespace corvane
