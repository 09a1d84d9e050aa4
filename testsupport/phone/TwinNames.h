#pragma once

#include <string>
#include <utility>
#include <vector>

namespace mtpkit::sim {

// Two files of one phone folder whose names become one name on this computer: a name with
// a hidden character and the name with "_" in its place. Every tool that copies a phone
// folder or looks for its copies meets them in each form listed by all(): a tab, a line
// break and a zero-width space; of one size or of two; the hidden one listed first or
// second.
struct TwinNames {
    std::string what;
    std::string twin;  // "a<hidden>b.jpg"
    std::string plain; // "a_b.jpg"
    std::string twinBytes;
    std::string plainBytes;
    bool twinFirst = true;
    // Where each is saved here: the first in code-point order keeps "a_b.jpg", the other is
    // numbered.
    std::string twinHere;
    std::string plainHere;

    // Name and contents of each file, in the order the phone lists them.
    std::vector<std::pair<std::string, std::string>> listed() const;

    static std::vector<TwinNames> all();
};

} // namespace mtpkit::sim
