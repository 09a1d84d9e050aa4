#include "app/platform/AppInfo.h"
#include "app/platform/EventLog.h"
#include "app/platform/WebAddress.h"
#include "testsupport/app/InstalledManualClock.h"
#include "testsupport/app/QtPrinting.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

TEST(WebAddress, OnlyHttpsAddressesOnTheMakersHostReachTheBrowserAndAnyOtherIsLogged) {
    InstalledManualClock clock;
    AppInfo::FactsScope facts{
        std::make_shared<AppInfo::Facts>(AppInfo::Facts{"2.1", "0A1B2", "", "https://example.org", {}})};
    EventLog::Scope log;
    std::vector<QUrl> opened;
    const auto previous = WebAddress::browser;
    WebAddress::browser = [&](const QUrl &url) {
        opened.push_back(url);
        return true;
    };
    const std::pair<const char *, bool> cases[] = {
        {"https://example.org/download/Corvane-2.0.dmg?via=update", true},
        {"HTTPS://example.org/x", true},
        {"http://example.org/x", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"smb://share/app", false},
        {"https:///no-host", false},
        {"/download/x", false},
        {"", false},
        {"https://exa mple.org/", false},
        {"https://user:secret@example.org/", false},
        {"https://www.example.org/x", false},
        {"https://example.org.evil.test/x", false},
        {"https://example.org:8443/x", false},
        {"https://EXAMPLE.org/x", true},
    };
    for (const auto &[text, safe] : cases) {
        opened.clear();
        EXPECT_EQ(WebAddress::open(text), safe) << text;
        EXPECT_EQ(opened.size(), safe ? 1u : 0u) << text;
    }
    ASSERT_EQ(EventLog::events().size(), 12u);
    EXPECT_EQ(
        EventLog::events()[1].message,
        "Update: an address that is not an https address on example.org was not opened: file:///etc/passwd");
    WebAddress::browser = previous;
}

TEST(WebAddress, NothingIsSafeWhileTheBuildNamesNoSite) {
    AppInfo::FactsScope facts{std::make_shared<AppInfo::Facts>(AppInfo::Facts{"2.1", "0A1B2", "", "", {}})};
    EXPECT_FALSE(WebAddress::isSafe(QUrl("https://example.org/")));
}

} // namespace
