#pragma once

#include <QString>

namespace corvane {

// The order of names that must not depend on the locale or on how a name's accents were
// composed: by Unicode code point after composing both (NFC).
namespace NameOrder {

// Whether `a` comes before `b`. A strict weak order, so it suits stable sorts.
bool before(const QString &a, const QString &b);

} // namespace NameOrder

} // namespace corvane
