/*
 * Tests how the names of a phone folder become file names on this computer. Each table row gives a
 * folder's listing and the answer NamesHere should give: of() for an entry's name now, earlier()
 * for a name it alone had before, savedCopy() for the path where its copy is looked for. The first
 * table is run through namedHere(), which asks again with the listing reversed.
 */
#include "app/transfers/NamesHere.h"

#include "testsupport/app/QtPrinting.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

using namespace corvane;

namespace {

// Each name of `folder` with its name here, from the folder listed in this order and in the
// reverse order: the names must not depend on the phone's order.
std::map<QString, QString> namedHere(std::vector<QString> folder) {
    std::map<QString, QString> named;
    const NamesHere names(folder);
    for (const QString &name : folder)
        named[name] = names.of(name);
    std::ranges::reverse(folder);
    const NamesHere reversed(folder);
    for (const QString &name : folder)
        EXPECT_EQ(reversed.of(name), named[name]) << name.toStdString() << " listed in the other order";
    return named;
}

} // namespace

TEST(NamesHere, EachEntryOfAPhoneFolderHasANameOfItsOwn) {
    struct Case {
        const char *what;
        std::map<QString, QString> named;
    };
    // Names that turn into one safe name are ranked by code point: tab (U+0009) and line break
    // (U+000A) come before the underscore (U+005F), the zero-width space (U+200B) after it. The
    // lowest gets the plain name, the next ones a number before the extension. A number is skipped
    // when another entry already has that name: with "a_b (1).jpg" in the folder, a_b.jpg becomes
    // "a_b (2).jpg".
    const Case cases[] = {
        {"names alike to no other keep their safe names",
         {{"a.jpg", "a.jpg"}, {"b\u200B.jpg", "b_.jpg"}, {"c\td", "c_d"}}},
        {"a tab comes before the underscore", {{"a\tb.jpg", "a_b.jpg"}, {"a_b.jpg", "a_b (1).jpg"}}},
        {"a line break comes before the underscore", {{"a\nb.jpg", "a_b.jpg"}, {"a_b.jpg", "a_b (1).jpg"}}},
        {"the underscore comes before a zero-width space",
         {{"a_b.jpg", "a_b.jpg"}, {"a\u200Bb.jpg", "a_b (1).jpg"}}},
        {"three twins are numbered in code-point order",
         {{"a\u200Bb.jpg", "a_b (2).jpg"}, {"a\nb.jpg", "a_b.jpg"}, {"a_b.jpg", "a_b (1).jpg"}}},
        {"a numbered name the folder holds is passed over",
         {{"a\tb.jpg", "a_b.jpg"}, {"a_b.jpg", "a_b (2).jpg"}, {"a_b (1).jpg", "a_b (1).jpg"}}},
        {"a folder's name without an extension", {{"x\ty", "x_y"}, {"x_y", "x_y (1)"}}},
        {"a slash", {{"a/b", "a_b"}, {"a_b", "a_b (1)"}}},
        {"letters in other case are other names here", {{"A\tb.jpg", "A_b.jpg"}, {"a_b.jpg", "a_b.jpg"}}},
    };
    for (const Case &test : cases) {
        std::vector<QString> folder;
        // A std::map iterates in key order, so namedHere() gets the names sorted and then tries
        // them in descending order too.
        for (const auto &[name, here] : test.named)
            folder.push_back(name);
        EXPECT_EQ(namedHere(folder), test.named) << test.what;
    }
    EXPECT_EQ(NamesHere(std::vector<QString>{"a.jpg"}).of("b\u200B.jpg"), "b_.jpg")
        << "a name the folder does not hold";
}

TEST(NamesHere, AnEarlierNameIsAnEntrysOwnOnlyWhenNoOtherEntryClaimsIt) {
    struct Case {
        const char *what;
        std::vector<QString> folder;
        QString name;
        std::optional<QString> earlier;
    };
    // In the earlier names a tab became an underscore but a zero-width space stayed. An entry
    // whose name is the same now gives nullopt, and so does one whose earlier name another entry
    // uses now or had then, as in the last two rows.
    const Case cases[] = {
        {"a zero-width space kept then", {"zwsp\u200B.jpg"}, "zwsp\u200B.jpg", "zwsp\u200B.jpg"},
        {"a tab made safe then too", {"tab\t.jpg"}, "tab\t.jpg", std::nullopt},
        {"the twin numbered now", {"a_b.jpg", "a\u200Bb.jpg"}, "a\u200Bb.jpg", "a\u200Bb.jpg"},
        {"the earlier name is its twin's name here", {"a\tb.jpg", "a_b.jpg"}, "a_b.jpg", std::nullopt},
        {"two entries had one earlier name",
         {"a\tb\u200B.jpg", "a_b\u200B.jpg"},
         "a_b\u200B.jpg",
         std::nullopt},
    };
    for (const Case &test : cases)
        EXPECT_EQ(NamesHere(test.folder).earlier(test.name), test.earlier) << test.what;
}

TEST(NamesHere, FindsACopyAtItsNameHereOrUnderItsOwnEarlierName) {
    QTemporaryDir dir;
    const std::filesystem::path copies = dir.path().toStdString();
    struct Case {
        const char *what;
        std::vector<QString> folder;
        std::vector<const char *> here;
        QString name;
        const char *found;
    };
    // The name here wins when a file is there, then the entry's own earlier name. With neither on
    // disk the answer is still the name here, even if a twin's file has the earlier name, as in
    // the last row.
    const Case cases[] = {
        {"only the earlier copy is there",
         {"zwsp\u200B.jpg"},
         {"zwsp\u200B.jpg"},
         "zwsp\u200B.jpg",
         "zwsp\u200B.jpg"},
        {"both there: the copy at the name here",
         {"both\u200B.jpg"},
         {"both\u200B.jpg", "both_.jpg"},
         "both\u200B.jpg",
         "both_.jpg"},
        {"one name by both rules", {"tab\t.jpg"}, {"tab_.jpg"}, "tab\t.jpg", "tab_.jpg"},
        {"nothing saved yet", {"new\u200B.jpg"}, {}, "new\u200B.jpg", "new_.jpg"},
        {"the safe name is the twin's copy",
         {"a_b.jpg", "a\u200Bb.jpg"},
         {"a_b.jpg", "a\u200Bb.jpg"},
         "a\u200Bb.jpg",
         "a\u200Bb.jpg"},
        {"the earlier name is the twin's copy",
         {"a\tb.jpg", "a_b.jpg"},
         {"a_b.jpg"},
         "a_b.jpg",
         "a_b (1).jpg"},
    };
    for (const Case &test : cases) {
        // Each row starts from an empty folder; remove_all takes the folder itself too, so it has
        // to be made again.
        std::filesystem::remove_all(copies);
        std::filesystem::create_directories(copies);
        for (const char *name : test.here)
            QFile(dir.filePath(QString::fromUtf8(name))).open(QIODevice::WriteOnly);
        EXPECT_EQ(NamesHere(test.folder).savedCopy(copies, test.name), copies / test.found) << test.what;
    }
}
