// What the diagnostics package masks, and what it leaves alone.
#include "app/services/Redactor.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

namespace corvane {

namespace {

using Person = Redactor::Person;
using Phone = Redactor::Phone;

} // namespace

TEST(RedactorTest, MasksNamesAsPlainTextLongestFirstThenQuotedNames) {
    const Redactor redactor(Person{"/home/ann/", "/srv/people/ann", "ann", "Ann Smith", "anns-laptop"},
                            {Phone{"ABC", "R5CT1234", QStringLiteral("A")},
                             Phone{"SERIAL-77", "SERIAL-77", QStringLiteral("a.*b")},
                             Phone{"SN-9", "SN-9", QStringLiteral("Ann's Pixel")}},
                            {"ann-cv.pdf", "report", "x", QStringLiteral("Ann's notes.txt")});
    struct Case {
        const char *text;
        const char *masked;
    };
    const Case cases[] = {
        {"/home/ann/Pictures and /srv/people/ann/x", "~/Pictures and ~/x"},
        // The full name goes whole, before the account name inside it.
        {"Ann Smith opened it", "<user> opened it"},
        {"ANN, aNn and Joanna", "<user>, <user> and Jo<user>a"},
        {"on anns-laptop", "on <computer>"},
        {"serial ABC, nickname A", "serial ABC, nickname A"},
        {"usb r5ct1234, mtp serial-77", "usb <serial>, mtp <serial>"},
        // A nickname made of pattern characters is found as it is written, nothing else.
        {"a.*b but not axxb", "<nickname> but not axxb"},
        {"Ann's Pixel is ready", "<nickname> is ready"},
        {"copied “IMG_1.JPG” and “notes", "copied “<file>” and “notes"},
        {"“runs past\nits line”", "“runs past\nits line”"},
        {"renamed “Ann's Pixel”", "renamed “<file>”"},
        // The files of listed transfers: each name where it stands whole, before the
        // shorter names in it; a one-letter name is left alone.
        {"so ann-cv.pdf was not replaced", "so <file> was not replaced"},
        {"ANN-CV.PDF and ann", "<file> and <user>"},
        {"report, reports and report.pdf", "<file>, reports and <file>.pdf"},
        {"x marks the spot", "x marks the spot"},
        {"Ann's notes.txt: no room", "<file>: no room"},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(redactor.apply(QString::fromUtf8(c.text)), QString::fromUtf8(c.masked)) << c.text;
}

TEST(RedactorTest, ShortValuesAndEmptyOnesAreLeftOut) {
    struct Case {
        const char *what;
        Person person;
        std::vector<Phone> phones;
        const char *text;
        const char *masked;
    };
    const Case cases[] = {
        {"a one-letter account", {"/home/b", "", "b", "", "h"}, {}, "b wrote ~", "b wrote ~"},
        // An empty text to find would put the mask between every letter.
        {"no full name", {"/home/bob", "/home/bob", "bob", "", ""}, {}, "Bob's files", "<user>'s files"},
        {"a three-letter serial, a one-letter nickname",
         {},
         {Phone{"A12", "A12", QStringLiteral("x")}},
         "A12 x",
         "A12 x"},
        {"a four-letter serial", {}, {Phone{"A123", "", std::nullopt}}, "a123", "<serial>"},
        // The root as home would turn every "/" into "~".
        {"the root as home", {"/", "/", "", "", ""}, {}, "/etc/os-release", "/etc/os-release"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Redactor(c.person, c.phones).apply(QString::fromUtf8(c.text)), QString::fromUtf8(c.masked))
            << c.what;
}

TEST(RedactorTest, TextsOfOneLengthKeepTheOrderTheyWereAddedIn) {
    const Redactor redactor(Person{"/home/abcd", "", "user", "", "host"},
                            {Phone{"SN12", "SN12", QStringLiteral("nick")}});
    std::vector<QString> found;
    for (const Redactor::Pair &pair : redactor.pairs())
        found.push_back(pair.find);
    EXPECT_EQ(found, (std::vector<QString>{"/home/abcd", "user", "host", "SN12", "SN12", "nick"}));
}

TEST(RedactorTest, TheRunningUserIsFoundInThePasswordEntry) {
    const Person person = Person::current();
    const struct passwd *entry = ::getpwuid(::getuid());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(person.account, QString::fromUtf8(entry->pw_name));
    EXPECT_EQ(person.passwordHome, QString::fromUtf8(entry->pw_dir));
    EXPECT_FALSE(person.fullName.contains(u','));
    EXPECT_EQ(person.home, qEnvironmentVariable("HOME"));
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    EXPECT_EQ(person.host, QString::fromUtf8(host));
}

} // namespace corvane
