#include "app/platform/NameOrder.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

struct OrderCase {
    const char16_t *first;
    const char16_t *second;
    bool before;
};

TEST(NameOrder, ComparesCodePointsOfComposedNames) {
    const OrderCase cases[] = {
        {u"B", u"a", true},                // capitals first: no locale folding
        {u"a", u"ab", true},               // a prefix first
        {u"ab", u"a", false},              //
        {u"e\u0301", u"\u00e9", false},    // composed alike: equal either way
        {u"\u00e9", u"e\u0301", false},    //
        {u"e\u0301x", u"\u00e9y", true},   // decomposed compares as composed
        {u"\uffff", u"\U0001F600", true},  // code points, not UTF-16 units
        {u"\U0001F600", u"\uffff", false}, //
        {u"", u"a", true},                 //
        {u"a", u"a", false},               //
    };
    for (const OrderCase &each : cases) {
        const QString first = QString::fromUtf16(each.first);
        const QString second = QString::fromUtf16(each.second);
        EXPECT_EQ(NameOrder::before(first, second), each.before)
            << first.toStdString() << " / " << second.toStdString();
    }
}

} // namespace
