#include "app/ui/files/IconLabel.h"

#include "app/ui/kit/MarkedText.h"

#include <optional>
#include <vector>

namespace corvane::IconLabel {

namespace {

// Where the first line may end, latest first: after a blank, and before a dot that starts
// an extension ("tar.gz" has two; a leading dot starts a name, not an extension).
std::vector<int> wordBreaks(const QString &name) {
    std::vector<int> breaks;
    for (int at = name.size() - 1; at > 0; --at)
        if (name[at - 1] == QLatin1Char(' ') || name[at] == QLatin1Char('.'))
            breaks.push_back(at);
    return breaks;
}

// Breaks inside a word, after a dash or an underscore, latest first.
std::vector<int> joinBreaks(const QString &name) {
    std::vector<int> breaks;
    for (int at = name.size() - 1; at > 0; --at)
        if (name[at - 1] == QLatin1Char('-') || name[at - 1] == QLatin1Char('_'))
            breaks.push_back(at);
    return breaks;
}

QString firstLine(const QString &name, int at) { return name.left(at).trimmed(); }

// The latest break whose first line fits: taken when the rest then fits too, or when the
// first line is not left mostly empty.
std::optional<int> chosenBreak(const QString &name, const std::vector<int> &breaks, const Advance &advance,
                               int width, int filled) {
    for (const int at : breaks) {
        if (advance(firstLine(name, at)) > width)
            continue;
        if (advance(name.mid(at)) <= width || 2 * at >= filled)
            return at;
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

QString elidedMiddle(const QString &text, const Advance &advance, int width) {
    return MarkedText::elided(text, Qt::ElideMiddle, advance, width);
}

QStringList lines(const QString &name, const Advance &advance, int width) {
    if (advance(name) <= width)
        return {name};
    // As many whole characters as fit on the first line, a mark kept whole.
    const std::vector<qsizetype> cuts = MarkedText::cuts(name);
    int filled = static_cast<int>(cuts[1]);
    for (std::size_t next = 2; next < cuts.size() && advance(name.left(cuts[next])) <= width; ++next)
        filled = static_cast<int>(cuts[next]);
    int at = filled;
    if (const std::optional<int> word = chosenBreak(name, wordBreaks(name), advance, width, filled))
        at = *word;
    else if (const std::optional<int> join = chosenBreak(name, joinBreaks(name), advance, width, filled))
        at = *join;
    return {firstLine(name, at), elidedMiddle(name.mid(at), advance, width)};
}

} // namespace corvane::IconLabel
