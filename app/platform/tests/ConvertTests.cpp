/*
 * Checks that text and paths keep their exact bytes when converted to Qt strings and back.
 */
#include "app/platform/Convert.h"
#include "testsupport/app/QtPrinting.h"

#include <gtest/gtest.h>

using namespace corvane;

TEST(Convert, TextWithNulCharactersSurvivesBothWays) {
    // The length is given because the zero bytes would otherwise end the text. Six bytes become
    // five characters, as é takes two bytes.
    const std::string utf8("a\0b\xC3\xA9\0", 6);
    const QString text = Convert::toQString(utf8);
    EXPECT_EQ(text.size(), 5);
    EXPECT_EQ(text, QString::fromUtf8("a\0b\xC3\xA9\0", 6));
    EXPECT_EQ(Convert::toStdString(text), utf8);
}

TEST(Convert, ALeadingByteOrderMarkIsKept) {
    // The literal is split because the "b" would otherwise be read as a further digit of the hex
    // escape.
    const std::string utf8 = "\xEF\xBB\xBF"
                             "bom.txt";
    const QString text = Convert::toQString(utf8);
    EXPECT_EQ(text, QString(QChar(0xFEFF)) + "bom.txt");
    EXPECT_EQ(Convert::toStdString(text), utf8);
}

TEST(Convert, PathsKeepTheirBytes) {
    const std::filesystem::path path("/home/u/Fotos/\xC3\xA9t\xC3\xA9 2024.jpg");
    EXPECT_EQ(Convert::fromPath(path), QString::fromUtf8("/home/u/Fotos/été 2024.jpg"));
    EXPECT_EQ(Convert::toPath(Convert::fromPath(path)), path);
}
