/*
 * Builds twelve cases, three hidden characters by equal or different sizes by listing order, each
 * with the names both files should get on this computer. A test takes them from all() and feeds
 * listed() to a phone.
 */
#include "testsupport/phone/TwinNames.h"

namespace mtpkit::sim {

std::vector<std::pair<std::string, std::string>> TwinNames::listed() const {
    std::vector<std::pair<std::string, std::string>> files{{twin, twinBytes}, {plain, plainBytes}};
    if (!twinFirst)
        std::swap(files[0], files[1]);
    return files;
}

std::vector<TwinNames> TwinNames::all() {
    struct Hidden {
        const char *what;
        const char *character;
        bool beforeUnderscore; // in code-point order
    };
    // Tab (9) and line break (10) sort before "_" (95), so there the twin keeps "a_b.jpg" and the
    // plain file becomes "a_b (1).jpg". U+200B sorts after it, which swaps the two.
    const Hidden hidden[] = {
        {"tab", "\t", true}, {"line break", "\n", true}, {"zero-width space", "\u200B", false}};
    std::vector<TwinNames> all;
    for (const Hidden &each : hidden)
        for (const bool sameSize : {true, false})
            for (const bool twinFirst : {true, false}) {
                TwinNames names;
                names.what = std::string(each.what) + (sameSize ? ", one size" : ", two sizes") +
                             (twinFirst ? ", listed first" : ", listed second");
                names.twin = std::string("a") + each.character + "b.jpg";
                names.plain = "a_b.jpg";
                names.twinBytes = "twin!";
                // "plain" has five bytes like "twin!", so only the contents tell the files apart;
                // the longer text has thirteen.
                names.plainBytes = sameSize ? "plain" : "plain, longer";
                names.twinFirst = twinFirst;
                names.twinHere = each.beforeUnderscore ? "a_b.jpg" : "a_b (1).jpg";
                names.plainHere = each.beforeUnderscore ? "a_b (1).jpg" : "a_b.jpg";
                all.push_back(std::move(names));
            }
    return all;
}

} // namespace mtpkit::sim
