#pragma once

#include <QString>

#include <vector>

namespace corvane {

// The characters of a name that a reader cannot see, or that change how the rest of it
// reads: control characters, line and paragraph separators, format characters (the marks
// that reverse text, zero-width spaces and joiners, the byte-order mark ...) and the other
// characters that fonts draw as nothing. Left out are the uses real names make of some of
// them, which draw differently with them than without, each only inside the sequence that
// uses it: a joiner between the emoji, or the letters of a script that joins or stacks them,
// that it joins; one direction mark beside a right-to-left letter; a variation selector after
// a character that has that variant; the tags of a whole flag, up to the tag that ends it.
// Stateless; callable from any thread.
class HiddenCharacters {
public:
    HiddenCharacters() = delete;

    struct Found {
        qsizetype at;     // in UTF-16 code units
        qsizetype length; // 1, or 2 for a character beyond the first plane
        char32_t code;
        bool operator==(const Found &) const = default;
    };

    // Every hidden character of `name`, first to last.
    static std::vector<Found> in(const QString &name);
};

} // namespace corvane
