#pragma once

namespace corvane::PresentationChoice {

// Whether `c` is drawn either as text or as an emoji, so that a text or emoji presentation
// selector after it changes how it looks (the emoji variation sequences of Unicode 15). The
// digits, "#" and "*" are left out: they take a selector only on the way to a keycap.
bool offeredBy(char32_t c);

} // namespace corvane::PresentationChoice
