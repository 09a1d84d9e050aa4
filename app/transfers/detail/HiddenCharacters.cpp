#include "app/transfers/detail/HiddenCharacters.h"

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
constexpr char32_t combiningKeycap = 0x20E3;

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
            return continuesCluster(i) || joinsLetters(i);
        if (c == zeroWidthNonJoiner)
            return joinsLetters(i);
        if (c == leftToRightMark || c == rightToLeftMark || c == arabicLetterMark)
            return besideRightToLeft(i);
        if (isMongolianSelector(c))
            return scriptBefore(i) == QChar::Script_Mongolian;
        if (isVariationSelector(c))
            return selectsVariation(i);
        if (isTag(c))
            return tagsFlag(i);
        return false;
    }

    char32_t codeAt(std::size_t i) const { return i < points.size() ? points[i].code : 0; }

    // An emoji sequence goes on past its joiners; a joiner anywhere else ends its character.
    bool continuesCluster(std::size_t i) {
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

    bool joinsLetters(std::size_t i) const {
        const std::optional<std::size_t> base = baseBefore(i);
        if (!base || i + 1 >= points.size())
            return false;
        const char32_t before = points[*base].code;
        const char32_t after = points[i + 1].code;
        const QChar::Script script = QChar::script(before);
        return (QChar::isLetter(before) || QChar::isMark(before)) &&
               (QChar::isLetter(after) || QChar::isMark(after)) && QChar::script(after) == script &&
               std::ranges::find(joiningScripts, script) != joiningScripts.end();
    }

    bool besideRightToLeft(std::size_t i) const {
        const auto rightToLeft = [](char32_t c) {
            return QChar::direction(c) == QChar::DirR || QChar::direction(c) == QChar::DirAL;
        };
        const std::optional<std::size_t> base = baseBefore(i);
        return (base && rightToLeft(points[*base].code)) || rightToLeft(codeAt(i + 1));
    }

    // A selector picks the look of a symbol or an ideograph, or makes a digit a keycap.
    bool selectsVariation(std::size_t i) const {
        if (i == 0)
            return false;
        const char32_t before = codeAt(i - 1);
        const QChar::Category category = QChar::category(before);
        if (category == QChar::Symbol_Other || category == QChar::Symbol_Math ||
            QChar::script(before) == QChar::Script_Han)
            return true;
        const bool keycapBase = between(before, U'0', U'9') || before == U'#' || before == U'*';
        return keycapBase && codeAt(i + 1) == combiningKeycap;
    }

    // Tags spell out the region of a flag that starts with the black flag.
    bool tagsFlag(std::size_t i) const {
        while (i > 0 && isTag(codeAt(i - 1)))
            --i;
        return i > 0 && codeAt(i - 1) == blackFlag;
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
