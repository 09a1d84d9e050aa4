/*
 * Checks the conversions between UTF-8 and UTF-16 in both directions, each against a table of
 * inputs and exact results. Malformed input is expected to turn into U+FFFD while the text around
 * it survives.
 */
#include "MTPKit/codec/UTF16.h"

#include <gtest/gtest.h>

using namespace mtpkit;

TEST(UTF16, FromUTF8) {
    struct Case {
        const char *name;
        std::string text;
        std::u16string units;
    };
    // The number of U+FFFD counts too: a valid start cut short (E6 B0) gives one in all, while
    // bytes that can't form a sequence give one each, so ED A0 80 gives three.
    const Case cases[] = {
        {"ASCII", "ab", u"ab"},
        {"two bytes", "\u00E9", u"\u00E9"},
        {"three bytes", "\u6C34", u"\u6C34"},
        {"four bytes", "\U0001F600", {0xD83D, 0xDE00}},
        {"highest code point", "\U0010FFFF", {0xDBFF, 0xDFFF}},
        {"NUL", std::string("\0", 1), std::u16string(1, u'\0')},
        {"stray continuation byte", "a\x80z", u"a\uFFFDz"},
        {"sequence cut by the end", "a\xE6\xB0", u"a\uFFFD"},
        {"sequence cut by ASCII", "\xE6\xB0z", u"\uFFFDz"},
        {"overlong", "\xC0\xAF", u"\uFFFD\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"invalid lead byte", "\xFF", u"\uFFFD"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(UTF16::fromUTF8(c.text), c.units) << c.name;
}

TEST(UTF16, ToUTF8) {
    struct Case {
        const char *name;
        std::u16string units;
        std::string text;
    };
    // U+1F600 less 0x10000 is 0xF600: its upper bits 0x3D give 0xD83D, its low ten bits 0x200 give
    // 0xDE00.
    const Case cases[] = {
        {"ASCII", u"ab", "ab"},
        {"BMP", u"\u00E9\u6C34", "\u00E9\u6C34"},
        {"pair", {0xD83D, 0xDE00}, "\U0001F600"},
        {"highest code point", {0xDBFF, 0xDFFF}, "\U0010FFFF"},
        {"NUL", std::u16string(1, u'\0'), std::string("\0", 1)},
        {"lone high", {0xD83D, u'a'}, "\uFFFDa"},
        {"lone low", {0xDE00}, "\uFFFD"},
        {"two highs then a low", {0xD83D, 0xD83D, 0xDE00}, "\uFFFD\U0001F600"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(UTF16::toUTF8(c.units), c.text) << c.name;
}
