#include "app/platform/ShownText.h"

#include "app/platform/HiddenCharacters.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

const QString blackFlag = QStringLiteral("\U0001F3F4");
const QString england =
    blackFlag + QStringLiteral("\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067\U000E007F");
const QString hebrew = QStringLiteral("\u05E9\u05DC\u05D5\u05DD");

} // namespace

// A character that changes how its neighbours are drawn is kept inside the sequence that uses
// it, and shown by its code anywhere else.
TEST(ShownText, KeepsACharacterOnlyInTheSequenceThatUsesIt) {
    const std::pair<QString, QString> cases[] = {
        // Tags: a whole flag, up to the tag that ends it.
        {england + ".txt", england + ".txt"},
        {blackFlag + "\U000E0067.txt", blackFlag + "‹U+E0067›.txt"},
        {blackFlag + "\U000E0067\U000E0062.txt", blackFlag + "‹U+E0067›‹U+E0062›.txt"},
        {blackFlag + "\U000E007F.txt", blackFlag + "‹U+E007F›.txt"},
        {"x\U000E0067\U000E007F", "x‹U+E0067›‹U+E007F›"},
        {blackFlag + "\U000E0067\U000E007F\U000E007F", blackFlag + "‹U+E0067›‹U+E007F›‹U+E007F›"},
        // Direction marks: one, beside a right-to-left letter.
        {hebrew + "\u200F.txt", hebrew + "\u200F.txt"},
        {"\u200F" + hebrew, "\u200F" + hebrew},
        {"a\u200E\u05D0", "a\u200E\u05D0"},
        {hebrew + "\u200F\u200F\u200F.txt", hebrew + "\u200F‹U+200F›‹U+200F›.txt"},
        {"abc\u200F\u200F\u200F.txt", "abc‹U+200F›‹U+200F›‹U+200F›.txt"},
        {"\u200E\u200F", "‹U+200E›‹U+200F›"},
        // Selectors: after a character that has that variant.
        {"\u2764\uFE0F.jpg", "\u2764\uFE0F.jpg"},
        {"\u2764\uFE0E.jpg", "\u2764\uFE0E.jpg"},
        {"1\uFE0F\u20E3.png", "1\uFE0F\u20E3.png"},
        {"\u845B\U000E0100.txt", "\u845B\U000E0100.txt"},
        {"\u4E2D\uFE0F.txt", "\u4E2D‹U+FE0F›.txt"},
        {"A\uFE0F.txt", "A‹U+FE0F›.txt"},
        {"1\uFE0F.jpg", "1‹U+FE0F›.jpg"},
        {"a\U000E0100.txt", "a‹U+E0100›.txt"},
        // Joiners: between the emoji or the letters they join.
        {"\U0001F468\u200D\U0001F469\u200D\U0001F467", "\U0001F468\u200D\U0001F469\u200D\U0001F467"},
        {"\U0001F469\U0001F3FD\u200D\U0001F4BB", "\U0001F469\U0001F3FD\u200D\U0001F4BB"},
        {"\U0001F3F3\uFE0F\u200D\U0001F308", "\U0001F3F3\uFE0F\u200D\U0001F308"},
        {"\u0915\u094D\u200D\u0937", "\u0915\u094D\u200D\u0937"},
        {"\u0645\u06CC\u200C\u062E", "\u0645\u06CC\u200C\u062E"},
        {"e\u200D\u0301.txt", "e‹U+200D›\u0301.txt"},
        {"\u0915\u200D\u094D", "\u0915‹U+200D›\u094D"},
        {"\U0001F468\u200D\u0301", "\U0001F468‹U+200D›\u0301"},
        {"\U0001F468\u200D\U0001F3FD", "\U0001F468‹U+200D›\U0001F3FD"},
        {"\u0645\u200C\u064B", "\u0645‹U+200C›\u064B"},
    };
    for (const auto &[text, shown] : cases) {
        EXPECT_EQ(ShownText::of(text), shown) << text.toStdString();
        EXPECT_EQ(HiddenCharacters::in(text).empty(), text == shown) << text.toStdString();
    }
}

// Names that look alike in a list are told apart once shown.
TEST(ShownText, FlagsThatDifferOnlyInTagsShowApart) {
    const QString names[] = {blackFlag + ".txt", blackFlag + "\U000E0067.txt", blackFlag + "\U000E0068.txt",
                             england + ".txt"};
    for (const QString &a : names)
        for (const QString &b : names)
            EXPECT_EQ(ShownText::of(a) == ShownText::of(b), a == b)
                << a.toStdString() << " " << b.toStdString();
}
