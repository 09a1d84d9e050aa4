/*
 * Tests the decoding of the build string and the facts the program shows about itself: its
 * version, build date, help and legal pages. Three of the AppInfo tests install made-up facts
 * through a scope object kept in a local variable while the facts are read. The last two install
 * none and so check what the build itself carries.
 */
#include "app/platform/AppInfo.h"
#include "app/platform/BuildCode.h"
#include "app/platform/WebAddress.h"
#include "testsupport/app/EnglishLocale.h"
#include "testsupport/app/QtPrinting.h"
#include "testsupport/app/TimeZone.h"

#include <QDateTime>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>

using namespace corvane;

namespace {

// Gives the date as UTC text, so that the expected values hold in any time zone of the machine.
// Whatever is below a minute does not show.
std::optional<QString> utc(const std::optional<mtpkit::Date> &date) {
    if (!date)
        return std::nullopt;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(date->time_since_epoch());
    return QDateTime::fromSecsSinceEpoch(seconds.count(), Qt::UTC).toString("yyyy-MM-dd HH:mm");
}

AppInfo::FactsScope facts(QString build, QString site = {}, std::filesystem::path pages = {}) {
    return AppInfo::FactsScope(std::make_shared<AppInfo::Facts>(
        AppInfo::Facts{"2.1", std::move(build), "© 2026 Corvane", std::move(site), std::move(pages)}));
}

} // namespace

// The code is five base-32 digits, in either case, without the letters I, L, O and U. "00100" is
// 32 * 32 = 1024 minutes, which is 17:04 on the first day. "0A1B2" is 10 * 32768 + 1024 + 11 * 32
// + 2 = 329058 minutes, which is 228 days and 12:18. Empty pieces at the end are passed over, but
// a last piece that is no code gives no date, even with a good code before it.
TEST(BuildCode, ReadsTheLastPieceOfTheBuildStringAsMinutesSince2026) {
    struct Case {
        const char *build;
        std::optional<QString> expected;
    };
    const Case cases[] = {
        {"00000", "2026-01-01 00:00"},
        {"00001", "2026-01-01 00:01"},
        {"00100", "2026-01-01 17:04"},
        {"10000", "2027-12-30 04:16"},
        {"ZZZZZ", "2089-10-18 16:31"},
        {"0A1B2", "2026-08-17 12:18"},
        {"2.1-0a1b2", "2026-08-17 12:18"},
        {"2.1-0A1B2-", "2026-08-17 12:18"},
        {"--0A1B2", "2026-08-17 12:18"},
        {"0A1B2-2.1", std::nullopt},
        {"", std::nullopt},
        {"---", std::nullopt},
        {"0A1B", std::nullopt},
        {"0A1B23", std::nullopt},
        {"0I000", std::nullopt},
        {"0L000", std::nullopt},
        {"0O000", std::nullopt},
        {"0U000", std::nullopt},
        {"0 000", std::nullopt},
        {"0\u00c9000", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.build);
        EXPECT_EQ(utc(BuildCode::date(QString::fromUtf8(c.build))), c.expected);
    }
}

TEST(AppInfo, TheBuildDateIsShownInTheUsersTimeZoneWhenTheBuildHoldsACode) {
    // A POSIX zone of "+5" lies five hours behind UTC, so the 12:18 UTC of this code shows as 7:18
    // AM.
    TimeZone zone("XST+5");
    EnglishLocale english;
    {
        // The inner block ends these facts before the next ones are installed.
        auto scope = facts("2.1-0A1B2");
        EXPECT_EQ(AppInfo::version(), "2.1");
        EXPECT_EQ(AppInfo::build(), "2.1-0A1B2");
        EXPECT_EQ(AppInfo::copyright(), "© 2026 Corvane");
        EXPECT_EQ(AppInfo::buildDate(), "Built 8/17/26 7:18 AM");
    }
    auto scope = facts("local");
    EXPECT_EQ(AppInfo::buildDate(), std::nullopt);
}

// A site that is not https, has no host or carries a user name counts as no site at all: there is
// no help address, help cannot be opened and a general phrase stands in for the name. A port stays
// in the address but is left out of the name, and the scheme may be in capitals.
TEST(AppInfo, TheMakersPagesOpenOnlyFromAnHttpsSite) {
    struct Case {
        const char *site;
        std::optional<QString> help;
        QString siteName;
    };
    const Case cases[] = {
        {"", std::nullopt, "its maker's site"},
        {"https://corvane.example", "https://corvane.example/help/", "corvane.example"},
        {"https://corvane.example:8443", "https://corvane.example:8443/help/", "corvane.example"},
        {"http://corvane.example", std::nullopt, "its maker's site"},
        {"HTTPS://corvane.example", "https://corvane.example/help/", "corvane.example"},
        {"file:///etc", std::nullopt, "its maker's site"},
        {"https://", std::nullopt, "its maker's site"},
        {"https://user@corvane.example", std::nullopt, "its maker's site"},
        {"javascript:alert(1)", std::nullopt, "its maker's site"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.site);
        auto scope = facts("0A1B2", c.site);
        const std::optional<QUrl> help = AppInfo::page("/help/");
        EXPECT_EQ(help ? std::optional(help->toString()) : std::nullopt, c.help);
        EXPECT_EQ(AppInfo::canOpenHelp(), c.help.has_value());
        EXPECT_EQ(AppInfo::siteName(), c.siteName);
    }
}

TEST(AppInfo, TheLocalHelpPageComesBeforeTheSite) {
    QTemporaryDir pages;
    const std::filesystem::path folder = pages.path().toStdString();
    auto scope = facts("0A1B2", {}, folder);
    // With neither a local page nor a site there is no help to open. The same facts find the page
    // once its index.html exists, so the folder is looked at again on a later call.
    EXPECT_EQ(AppInfo::localPage("Help"), std::nullopt);
    EXPECT_FALSE(AppInfo::canOpenHelp());

    std::filesystem::create_directories(folder / "Help");
    std::ofstream(folder / "Help" / "index.html") << "<html></html>";
    EXPECT_EQ(AppInfo::localPage("Help"), folder / "Help" / "index.html");
    EXPECT_EQ(AppInfo::localPage("Legal"), std::nullopt);
    EXPECT_TRUE(AppInfo::canOpenHelp());

    QList<QUrl> opened;
    const auto previous = WebAddress::browser;
    // The function captures `opened` by reference and `browser` is global, so the previous one is
    // put back right after the call. The file address arrives here although isSafe() accepts only
    // https: the local page does not pass through WebAddress::open().
    WebAddress::browser = [&](const QUrl &url) {
        opened.append(url);
        return true;
    };
    AppInfo::openHelp();
    WebAddress::browser = previous;
    EXPECT_EQ(opened, QList<QUrl>{QUrl::fromLocalFile(pages.path() + "/Help/index.html")});
}

// Without a maker's site these pages are all a person has to read before agreeing to the
// terms, so the build must carry them, with the sections the program links to.
TEST(AppInfo, TheBuildCarriesItsHelpAndLegalPages) {
    for (const char *folder : {"Help", "Legal"}) {
        SCOPED_TRACE(folder);
        const std::optional<std::filesystem::path> page = AppInfo::localPage(folder);
        // Stops the test here when the page is absent, as the next line dereferences it.
        ASSERT_TRUE(page.has_value());
        std::ifstream in(*page);
        const std::string text(std::istreambuf_iterator<char>(in), {});
        EXPECT_NE(text.find("Corvane"), std::string::npos);
        if (std::string(folder) == "Legal") {
            EXPECT_NE(text.find("id=\"license\""), std::string::npos);
            EXPECT_NE(text.find("id=\"privacy\""), std::string::npos);
        }
    }
}

// A build string without a code, such as "local", would leave the program without a build date;
// here it fails the test.
TEST(AppInfo, TheBuiltInFactsCarryTheProjectVersionAndAReadableBuildCode) {
    EXPECT_FALSE(AppInfo::version().isEmpty());
    EXPECT_TRUE(BuildCode::date(AppInfo::build()).has_value()) << AppInfo::build().toStdString();
}
