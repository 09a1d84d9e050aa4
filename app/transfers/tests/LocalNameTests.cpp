#include "app/transfers/LocalName.h"

#include "testsupport/app/QtPrinting.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

#include <set>

using namespace corvane;

namespace {

// The marker is checked against Qt's own SHA-256, not the code under test.
QString marker(const QString &wholeName) {
    return "~" +
           QString::fromLatin1(
               QCryptographicHash::hash(wholeName.toUtf8(), QCryptographicHash::Sha256).left(4).toHex());
}

qsizetype bytes(const QString &text) { return text.toUtf8().size(); }

const QString cjk = QString(QChar(0x5199)); // three bytes of UTF-8
const QString thumbsUp = QStringLiteral("\U0001F44D\U0001F3FD");
const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");

} // namespace

TEST(LocalNameFitted, CutsOnlyWhatDoesNotFitAndMarksTheCut) {
    struct Case {
        const char *what;
        QString prefix, name, suffix;
        int limit;
        bool withHash;
        std::optional<int> utf8Limit;
        QString expected;
    };
    const QString longName(300, QLatin1Char('a'));
    const QString combining = QStringLiteral("abe\u0301");
    const Case cases[] = {
        {"cut by the character budget", "", "abcdef", ".txt", 8, false, std::nullopt, "abcd.txt"},
        {"fits: no marker even with a hash", ".", "photo.jpg", ".corvane-part", 255, true, 255,
         ".photo.jpg.corvane-part"},
        {"cut with the hash of the whole name", ".", longName, ".corvane-part", 255, true, 255,
         "." + longName.first(255 - 1 - 13 - 9) + marker(longName) + ".corvane-part"},
        {"cut by the byte budget", "", cjk.repeated(200), "", 255, true, 255,
         cjk.repeated(82) + marker(cjk.repeated(200))},
        {"UTF-16 only: no byte budget", "", cjk.repeated(200), "", 255, true, std::nullopt,
         cjk.repeated(200)},
        {"an emoji is never split", "", "ab" + family, "", 6, false, std::nullopt, "ab"},
        {"an emoji with its modifier stays whole", "", "a" + thumbsUp + "b", "", 5, false, std::nullopt,
         "a" + thumbsUp},
        {"a letter keeps its combining mark", "", combining, "", 3, false, std::nullopt, "ab"},
        {"no room even for the marker: the name vanishes", "pre", "abc", "suf", 8, true, std::nullopt,
         "pre" + marker("abc") + "suf"},
        {"an empty name fits", "", "", ".txt", 4, true, 4, ".txt"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LocalName::fitted(c.prefix, c.name, c.suffix, c.limit, c.withHash, c.utf8Limit), c.expected)
            << c.what;
}

TEST(LocalNameFitted, AnyTextStaysWithinItsLimits) {
    const QString loneSurrogates(300, QChar(0xD800));
    const QString endlessMarks = "a" + QString(10000, QChar(0x0301));
    const QString mixed = (cjk + "e\u0301" + family + QChar(0xDC00) + "x").repeated(40);
    const QString names[] = {QString(), loneSurrogates, endlessMarks, mixed, QString(1000, QChar(0))};
    for (const QString &name : names) {
        const QString result = LocalName::fitted(".", name, ".corvane-part", 255, true, 255);
        EXPECT_LE(result.size(), 255) << name.size();
        EXPECT_LE(bytes(result), 255) << name.size();
        EXPECT_TRUE(result.startsWith(".") && result.endsWith(".corvane-part"));
    }
    // One character made of a letter and ten thousand marks cannot be cut, so it goes whole.
    EXPECT_EQ(LocalName::fitted("", endlessMarks, "", 255, true, 255), marker(endlessMarks));
}

TEST(LocalNameNumbered, KeepsNumberAndExtensionAndFitsTheSide) {
    struct Case {
        const char *what;
        QString stem;
        long long number;
        QString ext;
        LocalName::Side side;
        QString expected;
    };
    const QString ascii(300, QLatin1Char('x'));
    const Case cases[] = {
        {"with an extension", "Photo", 2, "jpg", LocalName::Side::phone, "Photo (2).jpg"},
        {"without one", "Photo", 2, "", LocalName::Side::thisComputer, "Photo (2)"},
        // The phone is sent at most 254 units of a name.
        {"a long stem on the phone", ascii, 3, "jpg", LocalName::Side::phone, ascii.first(246) + " (3).jpg"},
        {"a long stem here", ascii, 3, "jpg", LocalName::Side::thisComputer, ascii.first(247) + " (3).jpg"},
        // 200 three-byte letters fit 255 UTF-16 units but not 255 bytes, here or on the
        // phone's file system.
        {"wide letters on the phone", cjk.repeated(200), 1, "jpg", LocalName::Side::phone,
         cjk.repeated(82) + " (1).jpg"},
        {"wide letters here", cjk.repeated(200), 1, "jpg", LocalName::Side::thisComputer,
         cjk.repeated(82) + " (1).jpg"},
        {"a letter with its mark at the cut", QString("e\u0301").repeated(130), 1, "", LocalName::Side::phone,
         QString("e\u0301").repeated(83) + " (1)"},
    };
    for (const Case &c : cases) {
        const QString result = LocalName::numbered(c.stem, c.number, c.ext, c.side);
        EXPECT_EQ(result, c.expected) << c.what;
        EXPECT_LE(result.size(), 255) << c.what;
    }
    EXPECT_EQ(LocalName::numbered(ascii, 3, "jpg", LocalName::Side::phone).size(), 254);
}

TEST(LocalNameShortened, FitsANameToWhereItLivesKeepingItsExtension) {
    struct Case {
        const char *what;
        QString name;
        LocalName::Side side;
        QString expected;
    };
    const QString stem(251, QLatin1Char('L'));
    const QString longExtension = "a." + QString(300, QLatin1Char('x'));
    const Case cases[] = {
        {"fits the phone", stem.first(250) + ".jpg", LocalName::Side::phone, stem.first(250) + ".jpg"},
        {"one unit too long for the phone", stem + ".jpg", LocalName::Side::phone,
         stem.first(241) + marker(stem) + ".jpg"},
        {"fits here", stem + ".jpg", LocalName::Side::thisComputer, stem + ".jpg"},
        // 94 units, but 274 bytes: the phone's file system counts bytes too.
        {"wide letters on the phone", cjk.repeated(90) + ".jpg", LocalName::Side::phone,
         cjk.repeated(80) + marker(cjk.repeated(90)) + ".jpg"},
        {"an extension too long to keep", longExtension, LocalName::Side::phone,
         longExtension.first(245) + marker(longExtension)},
    };
    for (const Case &c : cases) {
        const QString result = LocalName::shortened(c.name, c.side);
        EXPECT_EQ(result, c.expected) << c.what;
        EXPECT_LE(bytes(result), 255) << c.what;
    }
}

TEST(LocalNameSafe, TurnsAPhoneNameIntoAFileNameHere) {
    const QString withNul = QStringLiteral("a") + QChar(0) + QStringLiteral("b");
    const std::pair<QString, QString> cases[] = {
        {"DCIM", "DCIM"},
        {"a/b", "a_b"},
        {withNul, "a_b"},
        {"/", "_"},
        {"", "_"},
        {".", "_."},
        {"..", "_.."},
        {"...", "..."},
        {".hidden", ".hidden"},
        // Hidden characters go as "/" does, so that no saved name breaks a line, shows its
        // letters in another order than they are, or looks like another.
        {"line1\nline2.txt", "line1_line2.txt"},
        {"a\rb\u001B[31mc\u0007d\u007Fe", "a_b_[31mc_d_e"},
        {"next\u0085line", "next_line"},
        {"line\u2028sep\u2029.txt", "line_sep_.txt"},
        {"rtl\u202Etxt.exe", "rtl_txt.exe"},
        {"\u202Aa\u202B\u202C\u202D", "_a___"},
        {"\u2066x\u2067y\u2068z\u2069", "_x_y_z_"},
        {"zwsp\u200B.txt", "zwsp_.txt"},
        {"bom\uFEFF\u2060.txt", "bom__.txt"},
        {"a\u200Db\u200Cc.txt", "a_b_c.txt"},
        {"abc\u200F.txt", "abc_.txt"},
        {"tag\U000E0041.txt", "tag_.txt"},
        // Kept only in the sequence that uses them: not a flag's tags without their end, nor a
        // second direction mark.
        {"\U0001F3F4\U000E0067.txt", "\U0001F3F4_.txt"},
        {"\u05E9\u200F\u200F.txt", "\u05E9\u200F_.txt"},
        // Letters of right-to-left scripts, and the marks they are written with, stay.
        {"\u05E9\u05DC\u05D5\u05DD\u200F.txt", "\u05E9\u05DC\u05D5\u05DD\u200F.txt"},
        {family + ".jpg", family + ".jpg"},
    };
    for (const auto &[phoneName, expected] : cases)
        EXPECT_EQ(LocalName::safe(phoneName), expected) << phoneName.toStdString();
}

TEST(LocalNameSafe, ALongNameIsCutAtAWholeCharacterKeepingItsExtension) {
    const QString stem = (cjk + "e\u0301").repeated(100);
    const QString result = LocalName::safe(stem + ".jpg");
    EXPECT_TRUE(result.endsWith(marker(stem) + ".jpg")) << result.toStdString();
    EXPECT_LE(bytes(result), 255);
    const QString kept = result.first(result.size() - 13);
    EXPECT_TRUE(stem.startsWith(kept));
    EXPECT_FALSE(kept.endsWith(QLatin1Char('e'))) << "the mark was cut off its letter";

    // An extension too long to keep with a marker is cut like the rest of the name.
    const QString longExtension = "a." + QString(300, QLatin1Char('x'));
    const QString cut = LocalName::safe(longExtension);
    EXPECT_EQ(cut, longExtension.first(246) + marker(longExtension));
    EXPECT_LE(bytes(cut), 255);
}

TEST(LocalNameEarlierSafe, IsTheNameCopiesWereSavedUnderBeforeEveryHiddenCharacterWasMadeSafe) {
    // The phone's name, the name an earlier build saved it under, and whether that is the
    // safe name still.
    const std::tuple<QString, QString, bool> cases[] = {
        // What the earlier rule already made "_" is made so the same way.
        {"IMG_0001.jpg", "IMG_0001.jpg", true},
        {"a/b\nc\u007Fd\u0085e.txt", "a_b_c_d_e.txt", true},
        {"rtl\u202Etxt.exe", "rtl_txt.exe", true},
        {"\u2066x\u2069.jpg", "_x_.jpg", true},
        {"\u05E9\u05DC\u05D5\u05DD\u200F.txt", "\u05E9\u05DC\u05D5\u05DD\u200F.txt", true},
        {family + ".jpg", family + ".jpg", true},
        // What only the wider rule covers was kept.
        {"zwsp\u200B.jpg", "zwsp\u200B.jpg", false},
        {"bom\uFEFF\u2060.txt", "bom\uFEFF\u2060.txt", false},
        {"soft\u00ADhyphen.txt", "soft\u00ADhyphen.txt", false},
        {"line\u2028sep.txt", "line\u2028sep.txt", false},
        {"IMG_1\uFE0F.jpg", "IMG_1\uFE0F.jpg", false},
        {"tag\U000E0041.txt", "tag\U000E0041.txt", false},
        {"both\n\u200B.txt", "both_\u200B.txt", false},
    };
    for (const auto &[phoneName, earlier, same] : cases) {
        EXPECT_EQ(LocalName::earlierSafe(phoneName), earlier) << phoneName.toStdString();
        EXPECT_EQ(LocalName::safe(phoneName) == earlier, same) << phoneName.toStdString();
    }
    // A long name is cut as the safe one is, marked with the hash of what it was then.
    const QString longName = QString(300, QLatin1Char('x')) + "\u200B.jpg";
    EXPECT_EQ(LocalName::earlierSafe(longName),
              LocalName::shortened(longName, LocalName::Side::thisComputer));
}

TEST(LocalNameShown, MarksEachHiddenCharacterByItsCode) {
    const std::pair<QString, QString> cases[] = {
        {"IMG_0001.jpg", "IMG_0001.jpg"},
        // Controls: C0, DEL and C1.
        {"line1\nline2.txt", "line1‹U+000A›line2.txt"},
        {"new\tline.txt", "new‹U+0009›line.txt"},
        {"a\rb\u001B[31mc\u007Fd", "a‹U+000D›b‹U+001B›[31mc‹U+007F›d"},
        {"next\u0085line", "next‹U+0085›line"},
        // Line and paragraph separators.
        {"line\u2028sep\u2029.txt", "line‹U+2028›sep‹U+2029›.txt"},
        // Marks that reverse text: overrides, embeddings, isolates.
        {"rtl\u202Etxt.exe", "rtl‹U+202E›txt.exe"},
        {"\u202Aa\u202C", "‹U+202A›a‹U+202C›"},
        {"\u2067evil\u2069.jpg", "‹U+2067›evil‹U+2069›.jpg"},
        // Invisible format characters and fillers.
        {"zwsp\u200B.txt", "zwsp‹U+200B›.txt"},
        {"bom\uFEFF.txt", "bom‹U+FEFF›.txt"},
        {"soft\u00ADhyphen\u2060", "soft‹U+00AD›hyphen‹U+2060›"},
        {"\u3164.txt", "‹U+3164›.txt"},
        {"tag\U000E0041.txt", "tag‹U+E0041›.txt"},
        // Joiners, direction marks and selectors where no real name uses them.
        {"a\u200Db\u200Cc", "a‹U+200D›b‹U+200C›c"},
        {"abc\u200F.txt", "abc‹U+200F›.txt"},
        {"a\u200E\u05D0", "a\u200E\u05D0"},
        {"IMG_1\uFE0F.jpg", "IMG_1‹U+FE0F›.jpg"},
        {"\U0001F468\u200D", "\U0001F468‹U+200D›"},
        // A mark the name itself holds is marked too, so that no name can forge one.
        {"‹U+200B›.txt", "‹U+2039›U+200B›.txt"},
    };
    for (const auto &[name, shown] : cases)
        EXPECT_EQ(LocalName::shown(name), shown) << name.toStdString();
}

TEST(LocalNameShown, KeepsWhatRealNamesAreWrittenWith) {
    const QString names[] = {
        "\u05E9\u05DC\u05D5\u05DD\u200F.txt",                // Hebrew with its direction mark
        "\u0645\u061C\u0661.txt",                            // Arabic with its letter mark
        family + ".jpg",                                     // emoji joined into one
        "\u2764\uFE0F \U0001F3F3\uFE0F\u200D\U0001F308.jpg", // heart and rainbow flag
        "1\uFE0F\u20E3.png",                                 // a keycap
        "\U0001F3F4\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067\U000E007F", // a region's flag
        "\u0645\u06CC\u200C\u062E\u0648\u0627\u0645.pdf", // Persian with its non-joiner
        "\u0915\u094D\u200D\u0937.txt",                   // Devanagari half form
        "\u845B\U000E0100.txt",                           // an ideograph's variant
    };
    for (const QString &name : names) {
        EXPECT_EQ(LocalName::shown(name), name) << name.toStdString();
        EXPECT_EQ(LocalName::safe(name), name) << name.toStdString();
    }
}

TEST(LocalNameShown, NamesThatDifferOnlyByAHiddenCharacterShowDifferently) {
    const char16_t hidden[] = {0x0000, 0x0009, 0x000A, 0x000B, 0x000D, 0x001B, 0x007F, 0x0085, 0x00AD,
                               0x061C, 0x200B, 0x200C, 0x200D, 0x200E, 0x200F, 0x2028, 0x2029, 0x202A,
                               0x202E, 0x2060, 0x2066, 0x2069, 0x3164, 0xFE0F, 0xFEFF};
    std::set<QString> shownNames{LocalName::shown("ab.txt")};
    for (const char16_t c : hidden) {
        const QString name = "a" + QString(QChar(c)) + "b.txt";
        const QString shown = LocalName::shown(name);
        EXPECT_TRUE(shownNames.insert(shown).second)
            << "U+" << std::hex << int(c) << " hides in " << shown.toStdString();
        EXPECT_TRUE(shown.startsWith("a‹U+") && shown.endsWith("›b.txt")) << shown.toStdString();
        // The saved name needs no more than to stand apart from the name without it.
        const QString saved = LocalName::safe(name);
        EXPECT_EQ(saved, "a_b.txt") << "U+" << std::hex << int(c);
    }
}

TEST(LocalNameCaseless, NamesThePhoneHoldsForOneAreOne) {
    const std::tuple<QString, QString, bool> cases[] = {
        {"IMG_0016.jpg", "img_0016.JPG", true},
        {"Cre\u0300me bru\u0302le\u0301e", "CR\u00C8ME BR\u00DBL\u00C9E", true},
        {"\u00C5ngstr\u00F6m", "A\u030Angstro\u0308m", true},
        {"\u0391\u03B8\u03AE\u03BD\u03B1", "\u03B1\u0398\u0397\u0301\u039D\u0391", true},
        {"caf\u00E9", "cafe", false},
        {"a.txt", "a.txt ", false},
    };
    for (const auto &[one, other, same] : cases)
        EXPECT_EQ(LocalName::caseless(one) == LocalName::caseless(other), same)
            << one.toStdString() << " / " << other.toStdString();
}

TEST(LocalNamePhoneRefusal, SaysWhatThePhoneWouldRefuse) {
    const QString withNul = QStringLiteral("a") + QChar(0) + QStringLiteral("b");
    const std::pair<QString, std::optional<QString>> cases[] = {
        {"IMG_0001.jpg", std::nullopt},
        {"line1\nline2", std::nullopt},
        {QString(254, QLatin1Char('a')), std::nullopt},
        {QString(127, QChar(0x00E9)) + "a", std::nullopt}, // 255 bytes
        {"", "a name can't be empty"},
        {".", "“.” can't be a name"},
        {"..", "“..” can't be a name"},
        {"x/y.jpg", "a name can't contain “/”"},
        {withNul, "a name can't contain a NUL character"},
        // The phone would be sent only 254 units of these, and would keep only 255 bytes.
        {QString(255, QLatin1Char('a')), "the name is 1 character too long for the phone"},
        {QString(256, QLatin1Char('a')), "the name is 2 characters too long for the phone"},
        {QString(128, QChar(0x00E9)), "the name is 1 character too long for the phone"},     // 256 bytes
        {QString("e\u0301").repeated(86), "the name is 1 character too long for the phone"}, // 258 bytes
    };
    for (const auto &[name, refusal] : cases)
        EXPECT_EQ(LocalName::phoneRefusal(name), refusal) << name.toStdString();
}

TEST(LocalNameSplit, SplitsTheExtensionAsFilePathsDo) {
    const std::tuple<QString, QString, QString> cases[] = {
        {"photo.jpg", "photo", "jpg"}, {"archive.tar.gz", "archive.tar", "gz"},
        {".hidden", ".hidden", ""},    {"name.", "name.", ""},
        {"plain", "plain", ""},        {"", "", ""},
    };
    for (const auto &[name, stem, ext] : cases)
        EXPECT_EQ(LocalName::split(name), (LocalName::Parts{stem, ext})) << name.toStdString();
}

TEST(LocalNameOwnedPartialParts, ReadsOwnerAndTokenOnlyFromOurNames) {
    const std::string owner = "0123456789abcdef0123456789abcdef";
    const std::string token = "fedcba9876543210";
    using Parts = LocalName::PartialParts;
    const std::pair<std::string, std::optional<Parts>> cases[] = {
        {".photo.jpg." + owner + ".corvane-part", Parts{owner, std::nullopt}},
        {".photo.jpg." + owner + "-" + token + ".corvane-part", Parts{owner, token}},
        {".p." + owner + ".corvane-part", Parts{owner, std::nullopt}},
        {".p." + owner + "-" + token + ".corvane-part", Parts{owner, token}},
        {"." + owner + "-" + token + ".corvane-part", std::nullopt}, // no file name
        {".." + owner + ".corvane-part", std::nullopt},
        {".photo.jpg.0123456789ABCDEF0123456789abcdef.corvane-part", std::nullopt},
        {".photo.jpg." + owner + "-FEDCBA9876543210.corvane-part", std::nullopt},
        {"photo.jpg." + owner + ".corvane-part", std::nullopt},
        {".photo.jpg." + owner + ".part", std::nullopt},
        {".photo.jpg-" + owner + ".corvane-part", std::nullopt},
        {".corvane-part", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &[name, expected] : cases)
        EXPECT_EQ(LocalName::ownedPartialParts(name), expected) << name;
}
