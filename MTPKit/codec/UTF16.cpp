/*
 * Converts between UTF-8 and UTF-16 one code point at a time: each direction decodes the next
 * character from its input, then appends it in the other encoding. Ill-formed input never stops
 * the loop; it yields U+FFFD and the scan goes on behind it.
 */
#include "MTPKit/codec/UTF16.h"

#include <cstddef>
#include <cstdint>

namespace mtpkit::UTF16 {

namespace {

constexpr char32_t replacementCharacter = 0xFFFD;

// Relies on the caller for a code point up to U+10FFFF that is no surrogate. U+20AC, for example,
// takes the three-byte branch and becomes E2 82 AC.
void appendUTF8(std::string &out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void appendUTF16(std::u16string &out, char32_t c) {
    if (c < 0x10000) {
        out += static_cast<char16_t>(c);
    } else {
        // What remains fits in 20 bits, ten for each half: U+1F600 leaves 0xF600, whose parts 0x3D
        // and 0x200 give the pair D83D DE00.
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 | (c >> 10));
        out += static_cast<char16_t>(0xDC00 | (c & 0x3FF));
    }
}

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// Decodes one well-formed UTF-8 sequence at `text[i]`, advancing `i` past it; on an
// ill-formed one gives U+FFFD and advances by its maximal valid prefix (at least one byte).
char32_t decodeUTF8(std::string_view text, std::size_t &i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    std::size_t length;
    char32_t c;
    unsigned char low = 0x80, high = 0xBF; // the allowed range of the second byte
    // C0 and C1 could only start overlong forms and F5 upwards would pass U+10FFFF, so those leads
    // end in the last branch, together with stray continuation bytes.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        c = lead & 0x0F;
        if (lead == 0xE0)
            low = 0xA0; // overlong
        if (lead == 0xED)
            high = 0x9F; // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        c = lead & 0x07;
        if (lead == 0xF0)
            low = 0x90; // overlong
        if (lead == 0xF4)
            high = 0x8F; // beyond U+10FFFF
    } else {
        ++i;
        return replacementCharacter;
    }
    std::size_t k = i + 1;
    for (; k < i + length; ++k) {
        // Text that ends inside a sequence stops here, before the byte is read.
        if (k >= text.size())
            break;
        const unsigned char next = byte(k);
        const bool inRange = k == i + 1 ? next >= low && next <= high : isContinuation(next);
        if (!inRange)
            break;
        c = (c << 6) | (next & 0x3F);
    }
    const bool complete = k == i + length;
    // After a break, k is at the byte that did not fit, which is then decoded afresh: E2 82 41
    // gives one U+FFFD followed by the letter A.
    i = k;
    return complete ? c : replacementCharacter;
}

} // namespace

std::string toUTF8(std::span<const char16_t> units) {
    std::string out;
    // Only a starting size, since one unit can need three bytes.
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t unit = units[i];
        if (isHighSurrogate(unit) && i + 1 < units.size() && isLowSurrogate(units[i + 1])) {
            const char32_t c =
                0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            appendUTF8(out, c);
            // The low half was used up with the high one; without this step it would be taken for
            // a lone surrogate.
            ++i;
        } else if (isHighSurrogate(unit) || isLowSurrogate(unit)) {
            appendUTF8(out, replacementCharacter);
        } else {
            appendUTF8(out, unit);
        }
    }
    return out;
}

std::u16string fromUTF8(std::string_view text) {
    std::u16string out;
    // Enough for any input, as no sequence gives more units than it has bytes.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();)
        appendUTF16(out, decodeUTF8(text, i));
    return out;
}

} // namespace mtpkit::UTF16
