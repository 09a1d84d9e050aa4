#include "app/ui/files/IconLabel.h"
#include "app/ui/kit/MarkedText.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

// Every character one unit wide, so that widths read as character counts.
int characters(QStringView text) { return static_cast<int>(text.size()); }

} // namespace

TEST(IconLabel, BreaksAtABlankOrBeforeTheExtensionAndLeavesOutTheMiddleOfWhatIsStillTooLong) {
    struct Case {
        const char *name;
        int width;
        QStringList lines;
    };
    const Case cases[] = {
        {"short.jpg", 13, {"short.jpg"}},
        {"exactly13.jpg", 13, {"exactly13.jpg"}},
        {"PXL_thumb1.jpg", 13, {"PXL_thumb1", ".jpg"}},
        {"My holiday photo.jpg", 12, {"My holiday", "photo.jpg"}},
        {"IMG 2024.jpeg", 10, {"IMG 2024", ".jpeg"}},
        {"Holiday in Paris with friends.jpg", 13, {"Holiday in", "Paris …ds.jpg"}},
        // No blank and no extension that fit: a dash or an underscore, else as much as fits.
        {"PXL_20260108_123456789.jpg", 13, {"PXL_20260108_", "123456789.jpg"}},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ.jpg", 13, {"ABCDEFGHIJKLM", "NOPQRS…YZ.jpg"}},
        // A break that leaves the first line mostly empty is not taken when the rest is
        // still too long.
        {"A verylongnamewithoutbreaks.jpg", 13, {"A verylongnam", "ewitho…ks.jpg"}},
        // A leading dot starts the name: it is no extension.
        {".thumbnailsdatabase", 13, {".thumbnailsda", "tabase"}},
        {"archive.tar.gz", 10, {"archive", ".tar.gz"}},
        {"archive.tar.gz", 12, {"archive.tar", ".gz"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList lines = IconLabel::lines(QString::fromUtf8(c.name), characters, c.width);
        EXPECT_EQ(lines, c.lines);
        for (const QString &line : lines)
            EXPECT_LE(line.size(), c.width) << line.toStdString();
    }
}

TEST(IconLabel, ElidesTheMiddleKeepingBothEnds) {
    EXPECT_EQ(IconLabel::elidedMiddle("fits", characters, 4), "fits");
    EXPECT_EQ(IconLabel::elidedMiddle("abcdefghij", characters, 5), "ab…ij");
    EXPECT_EQ(IconLabel::elidedMiddle("abcdefghij", characters, 1), "…");
}

TEST(MarkedText, ACutNeverFallsInsideAMarkOrAWholeCharacter) {
    struct Case {
        QString text;
        Qt::TextElideMode mode;
        int width;
        QString shown;
    };
    const QString mark = QStringLiteral("‹U+202E›"); // 8 units
    const Case cases[] = {
        // The mark is kept whole or left out whole, never "‹U+2…".
        {QStringLiteral("Holiday") + mark + QStringLiteral("esuoh 00.jpg"), Qt::ElideMiddle, 24,
         QStringLiteral("Holiday‹U+202E›…h 00.jpg")},
        {QStringLiteral("Holiday") + mark + QStringLiteral("esuoh 00.jpg"), Qt::ElideMiddle, 22,
         QStringLiteral("Holiday… 00.jpg")},
        {QStringLiteral("ab") + mark + QStringLiteral("cd"), Qt::ElideRight, 8, QStringLiteral("ab…")},
        {QStringLiteral("ab") + mark + QStringLiteral("cd"), Qt::ElideRight, 11,
         QStringLiteral("ab‹U+202E›…")},
        {QStringLiteral("ab") + mark + QStringLiteral("cd"), Qt::ElideLeft, 8, QStringLiteral("…cd")},
        // A "‹" that opens no mark is a character of its own.
        {QStringLiteral("a‹bcdefg"), Qt::ElideRight, 3, QStringLiteral("a‹…")},
        // A flag is one character: never half of it.
        {QStringLiteral("x🇫🇷yz"), Qt::ElideRight, 4, QStringLiteral("x…")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const QString shown = MarkedText::elided(c.text, c.mode, characters, c.width);
        EXPECT_EQ(shown, c.shown);
        EXPECT_LE(shown.size(), c.width);
    }
}

TEST(IconLabel, ANameWithNoBreakIsNeverWrappedInsideAMark) {
    const QString name = QStringLiteral("abcdefghij‹U+200B›klmnopqrs");
    EXPECT_EQ(IconLabel::lines(name, characters, 13),
              (QStringList{QStringLiteral("abcdefghij"), QStringLiteral("‹U+200B›kl…rs")}));
}
