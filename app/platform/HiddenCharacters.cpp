#include "app/platform/HiddenCharacters.h"

#include "app/platform/detail/PresentationChoice.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <array>
#include <optional>

namespace corvane {

namespace {

constexpr char32_t zeroWidthNonJoiner = 0x200C;
constexpr char32_t zeroWidthJoiner = 0x200D;
constexpr char32_t leftToRightMark = 0x200E;
constexpr char32_t rightToLeftMark = 0x200F;
constexpr char32_t arabicLetterMark = 0x061C;
constexpr char32_t blackFlag = 0x1F3F4;
constexpr char32_t cancelTag = 0xE007F;
constexpr char32_t combiningKeycap = 0x20E3;
constexpr char32_t textPresentation = 0xFE0E;
constexpr char32_t emojiPresentation = 0xFE0F;

// Scripts whose letters join or stack, where a joiner or non-joiner between two letters
// changes how they are drawn.
constexpr std::array joiningScripts{
    QChar::Script_Arabic,     QChar::Script_Syriac,  QChar::Script_Nko,      QChar::Script_Mongolian,
    QChar::Script_Devanagari, QChar::Script_Bengali, QChar::Script_Gurmukhi, QChar::Script_Gujarati,
    QChar::Script_Oriya,      QChar::Script_Tamil,   QChar::Script_Telugu,   QChar::Script_Kannada,
    QChar::Script_Malayalam,  QChar::Script_Sinhala, QChar::Script_Tibetan,  QChar::Script_Myanmar,
    QChar::Script_Khmer,
};

bool between(char32_t c, char32_t first, char32_t last) { return c >= first && c <= last; }

bool isVariationSelector(char32_t c) { return between(c, 0xFE00, 0xFE0F) || between(c, 0xE0100, 0xE01EF); }

bool isTag(char32_t c) { return between(c, 0xE0020, 0xE007F); }

bool isMongolianSelector(char32_t c) { return between(c, 0x180B, 0x180F); }

bool isDirectionMark(char32_t c) {
    return c == leftToRightMark || c == rightToLeftMark || c == arabicLetterMark;
}

bool isEmojiModifier(char32_t c) { return between(c, 0x1F3FB, 0x1F3FF); }

bool isKeycapBase(char32_t c) { return between(c, U'0', U'9') || c == U'#' || c == U'*'; }

bool isRightToLeft(char32_t c) {
    return !isDirectionMark(c) && (QChar::direction(c) == QChar::DirR || QChar::direction(c) == QChar::DirAL);
}

// A character that a joiner can join to what stands before it: one that starts a character
// of its own, not a mark, a selector or a modifier that would only add to the joiner.
bool startsCharacter(char32_t c) {
    return c != 0 && !QChar::isMark(c) && QChar::category(c) != QChar::Other_Format && !isEmojiModifier(c);
}

// Controls, separators of lines and paragraphs, format characters, and the characters
// that are drawn as nothing though they are none of these (fillers, selectors, and the
// ranges set aside for more of them).
bool mayBeHidden(char32_t c) {
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        break;
    }
    return c == 0x034F || c == 0x115F || c == 0x1160 || c == 0x17B4 || c == 0x17B5 || c == 0x3164 ||
           c == 0xFFA0 || isMongolianSelector(c) || isVariationSelector(c) || between(c, 0x2060, 0x206F) ||
           between(c, 0xFFF0, 0xFFF8) || between(c, 0xE0000, 0xE0FFF);
}

// One name read character by character, with what each hidden character stands beside.
class Reading {
public:
    explicit Reading(const QString &name) : text(name) {
        for (qsizetype at = 0; at < text.size();) {
            const QChar unit = text[at];
            if (unit.isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate()) {
                points.push_back({at, 2, QChar::surrogateToUcs4(unit, text[at + 1])});
                at += 2;
            } else {
                points.push_back({at, 1, unit.unicode()});
                ++at;
            }
        }
    }

    std::vector<HiddenCharacters::Found> hidden() {
        std::vector<HiddenCharacters::Found> found;
        for (std::size_t i = 0; i < points.size(); ++i)
            if (mayBeHidden(points[i].code) && !inUse(i))
                found.push_back(points[i]);
        return found;
    }

private:
    bool inUse(std::size_t i) {
        const char32_t c = points[i].code;
        if (c == zeroWidthJoiner)
            return joinsPictographs(i) || joinsLetters(i);
        if (c == zeroWidthNonJoiner)
            return joinsLetters(i);
        if (isDirectionMark(c))
            return marksDirection(i);
        if (isMongolianSelector(c))
            return scriptBefore(i) == QChar::Script_Mongolian;
        if (isVariationSelector(c))
            return selectsVariation(i);
        if (isTag(c))
            return inFlag(i);
        return false;
    }

    char32_t codeAt(std::size_t i) const { return i < points.size() ? points[i].code : 0; }

    // An emoji sequence goes on past its joiners; a joiner anywhere else ends its character.
    // One before a mark or a modifier would go on too, though it joins nothing.
    bool joinsPictographs(std::size_t i) {
        if (!startsCharacter(codeAt(i + 1)))
            return false;
        if (clusterEnds.empty()) {
            clusterEnds.assign(static_cast<std::size_t>(text.size()) + 1, false);
            QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
            for (qsizetype end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary())
                clusterEnds[static_cast<std::size_t>(end)] = true;
        }
        return !clusterEnds[static_cast<std::size_t>(points[i].at + points[i].length)];
    }

    // The character a mark before `i` belongs to: marks common to many scripts are skipped.
    std::optional<std::size_t> baseBefore(std::size_t i) const {
        while (i > 0) {
            --i;
            if (!QChar::isMark(points[i].code) || QChar::script(points[i].code) != QChar::Script_Inherited)
                return i;
        }
        return std::nullopt;
    }

    QChar::Script scriptBefore(std::size_t i) const {
        const std::optional<std::size_t> base = baseBefore(i);
        return base ? QChar::script(points[*base].code) : QChar::Script_Unknown;
    }

    // Between two letters of a script that joins or stacks them; the first may end in the
    // mark (a virama) that asks for the joined form.
    bool joinsLetters(std::size_t i) const {
        const std::optional<std::size_t> base = baseBefore(i);
        if (!base || i + 1 >= points.size())
            return false;
        const char32_t before = points[*base].code;
        const char32_t after = points[i + 1].code;
        const QChar::Script script = QChar::script(before);
        return (QChar::isLetter(before) || QChar::isMark(before)) && QChar::isLetter(after) &&
               QChar::script(after) == script &&
               std::ranges::find(joiningScripts, script) != joiningScripts.end();
    }

    // Beside a right-to-left letter, and not after another mark, which already said as much.
    bool marksDirection(std::size_t i) const {
        if (i > 0 && isDirectionMark(codeAt(i - 1)))
            return false;
        const std::optional<std::size_t> base = baseBefore(i);
        return (base && isRightToLeft(points[*base].code)) || isRightToLeft(codeAt(i + 1));
    }

    // A presentation selector after a character drawn either as text or as an emoji, or
    // making a digit a keycap; the other selectors after the ideographs, mathematical
    // symbols and letters that have such variants.
    bool selectsVariation(std::size_t i) const {
        if (i == 0)
            return false;
        const char32_t c = points[i].code;
        const char32_t before = codeAt(i - 1);
        if (c == textPresentation || c == emojiPresentation) {
            if (isKeycapBase(before))
                return codeAt(i + 1) == combiningKeycap;
            return PresentationChoice::offeredBy(before);
        }
        const QChar::Script script = QChar::script(before);
        if (between(c, 0xE0100, 0xE01EF))
            return script == QChar::Script_Han;
        return script == QChar::Script_Han || script == QChar::Script_Myanmar ||
               script == QChar::Script_PhagsPa || script == QChar::Script_Manichaean ||
               QChar::category(before) == QChar::Symbol_Math;
    }

    // Tags spell out the region of a flag: the black flag, the region's letters, and the
    // cancel tag that ends them. Tags that never reach their end spell nothing.
    bool inFlag(std::size_t i) const {
        std::size_t first = i;
        while (first > 0 && isTag(codeAt(first - 1)))
            --first;
        std::size_t end = i;
        while (isTag(codeAt(end)))
            ++end;
        if (first == 0 || codeAt(first - 1) != blackFlag || end - first < 2 || codeAt(end - 1) != cancelTag)
            return false;
        for (std::size_t at = first; at + 1 < end; ++at)
            if (codeAt(at) == cancelTag)
                return false;
        return true;
    }

    const QString &text;
    std::vector<HiddenCharacters::Found> points;
    std::vector<bool> clusterEnds; // made on the first joiner
};

} // namespace

std::vector<HiddenCharacters::Found> HiddenCharacters::in(const QString &name) {
    const bool anyCandidate =
        std::ranges::any_of(name, [](QChar c) { return c.isSurrogate() || mayBeHidden(c.unicode()); });
    if (!anyCandidate)
        return {};
    return Reading(name).hidden();
}

} // namespace corvane
