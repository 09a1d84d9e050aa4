#pragma once

#include <QString>

namespace corvane {

// The one way a string that came from a phone (a name, a path, a model, a storage's
// description, an extension) enters a text a person reads: each hidden character becomes a
// visible mark naming it, "‹U+200B›" for a zero-width space, "‹U+000A›" for a line break,
// and a "‹" the string holds is marked the same way, so that two different strings never
// look the same, none breaks a line, turns the text around it, or poses as another
// ("rtl\u202Etxt.exe" does not show as "rtlexe.txt"). Marks once: a text made of a shown
// string is not shown again. Stateless; callable from any thread.
class ShownText {
public:
    ShownText() = delete;

    static QString of(const QString &fromPhone);
};

} // namespace corvane
