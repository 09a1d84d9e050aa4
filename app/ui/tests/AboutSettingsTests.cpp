/*
 * Checks the About tab of the settings in surroundings the fixture installs: its own clock,
 * defaults, status file, facts and browser, which the tests change before reading the tab's
 * widgets by object name. The update row is tested in two ways: as a function from phase, offer
 * and last check to a text, and live, where a new offer or updater phase has to reach a tab that
 * is already open. The updater is shared by the whole process, so its phase is put back after each
 * test.
 */
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "SignedStatus.h"
#include "app/platform/AppInfo.h"
#include "app/platform/Defaults.h"
#include "app/platform/EventLog.h"
#include "app/services/StatusCheck.h"
#include "app/services/Updater.h"
#include "app/shell/LicenseAgreement.h"
#include "app/ui/kit/DoubleClickLabel.h"
#include "app/ui/settings/AboutSettings.h"
#include "app/ui/settings/UpdateStatusRow.h"
#include "app/ui/tests/OpenedAddresses.h"
#include "testsupport/app/EnglishLocale.h"
#include "testsupport/app/InstalledManualClock.h"
#include "testsupport/app/TemporaryXdg.h"
#include "testsupport/app/TimeZone.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace std::chrono_literals;
using Phase = Updater::Phase;

namespace {

class AboutSettingsTest : public ::testing::Test {
protected:
    // Runs before the members are torn down, so the shared updater goes idle while the clock and
    // the defaults are still installed.
    ~AboutSettingsTest() override { Updater::shared().setPhase(Phase::idle()); }

    // Gives a tab that is really on the screen, since the tests ask isVisible(), which is false
    // for children of a window not shown. The caller owns it, and as a local it goes before the
    // fixture's members.
    std::unique_ptr<AboutSettings> open() {
        auto tab = std::make_unique<AboutSettings>();
        tab->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(tab.get()));
        return tab;
    }

    static void doubleClick(QWidget *widget) { QTest::mouseDClick(widget, Qt::LeftButton); }

    // Members are built in this order and torn down in reverse: the temporary folders come first
    // because standardFile() is asked for while the defaults are built.
    TemporaryXdg xdg;
    InstalledManualClock clock;
    EventLog::Scope eventLog;
    Defaults::Scope installedDefaults{std::make_shared<Defaults>(Defaults::standardFile(), &EventLog::add)};
    test::SignedStatus signedStatus;
    AppInfo::FactsScope facts{std::make_shared<AppInfo::Facts>(
        AppInfo::Facts{"2.1", "2.1-0A1B2", "© 2026 Corvane", "https://corvane.example", {}})};
    LicenseAgreement::Scope agreement;
    // Texts such as "yesterday" and "3 hours ago" depend on time zone and language, so both are
    // fixed.
    TimeZone utc{"UTC"};
    EnglishLocale english;
    test::OpenedAddresses browser;
};

} // namespace

TEST_F(AboutSettingsTest, StatusTextsFollowTheFirstCaseThatApplies) {
    const mtpkit::Date now = clock->now();
    const StatusCheck::Update offered{"2.3", "https://corvane.example/download/2.3"};
    struct Case {
        Phase phase;
        std::optional<StatusCheck::Update> update;
        std::optional<mtpkit::Date> lastChecked;
        const char *expected;
        bool checks = true;
    };
    // A version ready to install wins over the offer, which wins over the last check. A download
    // counts if it is of the offered version: 2.4-test in progress beside an offered 2.3 still
    // reads "Corvane 2.3 is available." With the checks off, the text differs where there was no
    // check yet, but not after one 3 hours ago.
    const Case cases[] = {
        {Phase::ready({"2.3"}), offered, now, "Corvane 2.3 is ready to install."},
        {Phase::ready({"2.2"}), std::nullopt, std::nullopt, "Corvane 2.2 is ready to install."},
        {Phase::idle(), std::nullopt, std::nullopt,
         "Not checked yet. Corvane checks corvane.example when it starts and once a day."},
        {Phase::idle(), std::nullopt, std::nullopt, "This copy of Corvane doesn't check for new versions.",
         false},
        {Phase::idle(), std::nullopt, now - 3h, "Up to date. Last checked 3 hours ago.", false},
        {Phase::idle(), std::nullopt, now - 3h, "Up to date. Last checked 3 hours ago."},
        {Phase::idle(), std::nullopt, now - 26h, "Up to date. Last checked yesterday."},
        {Phase::idle(), std::nullopt, now, "Up to date. Last checked now."},
        {Phase::downloading({"2.3"}), offered, now, "Downloading Corvane 2.3…"},
        {Phase::downloading({"2.4-test"}), offered, now, "Corvane 2.3 is available."},
        {Phase::idle(), offered, std::nullopt, "Corvane 2.3 is available."},
    };
    for (const Case &c : cases)
        EXPECT_EQ(UpdateStatusRow::status(c.phase, c.update, c.lastChecked, now, c.checks), c.expected)
            << c.expected;
}

TEST_F(AboutSettingsTest, TheRowOffersTheActionThatFitsAndFollowsTheUpdaterLive) {
    std::unique_ptr<AboutSettings> tab = open();
    auto *row = tab->findChild<UpdateStatusRow *>();
    auto *action = row->findChild<QPushButton *>("action");
    auto *status = row->findChild<QLabel *>("status");
    auto *checkNow = row->findChild<QToolButton *>("checkNow");
    EXPECT_FALSE(action->isVisible());
    EXPECT_TRUE(checkNow->isVisible());
    EXPECT_TRUE(checkNow->isEnabled()) << "a verification key is configured";
    EXPECT_EQ(checkNow->toolTip(), "Check for Updates");

    // The tab is open already, so the row has to take up the offer while it is showing.
    signedStatus.offer("2.3", "https://corvane.example/download/2.3");
    EXPECT_EQ(status->text(), "Corvane 2.3 is available.");
    EXPECT_EQ(action->text(), "Download…");
    EXPECT_TRUE(action->isVisible());
    action->click();
    EXPECT_EQ(browser.opened, QList<QUrl>{QUrl("https://corvane.example/download/2.3")});

    // The offer of 2.3 still stands; the phase alone takes the button away.
    Updater::shared().setPhase(Phase::downloading({"2.3"}));
    EXPECT_EQ(status->text(), "Downloading Corvane 2.3…");
    EXPECT_FALSE(action->isVisible());

    Updater::shared().setPhase(Phase::ready({"2.3"}));
    EXPECT_EQ(status->text(), "Corvane 2.3 is ready to install.");
    EXPECT_EQ(action->text(), "Restart to Update");
    EXPECT_TRUE(action->isVisible());
}

TEST_F(AboutSettingsTest, AStatusFileOfferingAPageThatWouldNotOpenOffersNoDownload) {
    std::unique_ptr<AboutSettings> tab = open();
    auto *action = tab->findChild<QPushButton *>("action");
    // The addresses fail in different ways: another scheme, plain http on the right host, https
    // without a host, and https on a host other than that of the site in the facts.
    for (const char *address : {"file:///etc/passwd", "http://corvane.example/2.3", "javascript:alert(1)",
                                "smb://host/share", "https://", "https://elsewhere.test/2.3"}) {
        signedStatus.offer("2.3", address);
        EXPECT_FALSE(action->isVisible()) << address;
        EXPECT_TRUE(browser.opened.isEmpty()) << address;
    }
}

TEST_F(AboutSettingsTest, CheckingByHandNeedsAVerificationKey) {
    // Takes the place of the fixture's status check and must be in force before the tab opens,
    // since the button's state is read straight after.
    StatusCheck::Scope keyless{std::make_shared<StatusCheck>(StatusCheck::Config{})};
    std::unique_ptr<AboutSettings> tab = open();
    EXPECT_FALSE(tab->findChild<QToolButton *>("checkNow")->isEnabled());
}

TEST_F(AboutSettingsTest, ADoubleClickShowsTheBuildDateAndAnotherTheBuildAgain) {
    std::unique_ptr<AboutSettings> tab = open();
    auto *build = tab->findChild<DoubleClickLabel *>("build");
    EXPECT_EQ(build->text(), "2.1-0A1B2");
    EXPECT_EQ(tab->findChild<QLabel *>("version")->text(), "2.1");
    EXPECT_EQ(tab->findChild<QLabel *>("copyright")->text(), "© 2026 Corvane");

    doubleClick(build);
    EXPECT_EQ(build->text(), AppInfo::buildDate());
    EXPECT_TRUE(build->text().startsWith("Built ")) << build->text().toStdString();
    // A third click of a triple click is a plain press.
    QTest::mouseClick(build, Qt::LeftButton);
    EXPECT_EQ(build->text(), AppInfo::buildDate());
    doubleClick(build);
    EXPECT_EQ(build->text(), "2.1-0A1B2");

    // Leaves the build date showing, so that the hide and show have something to undo.
    doubleClick(build);
    tab->hide();
    tab->show();
    EXPECT_EQ(build->text(), "2.1-0A1B2") << "shown anew, the tab shows the build";
}

TEST_F(AboutSettingsTest, WithoutABuildCodeADoubleClickKeepsTheBuild) {
    AppInfo::FactsScope noCode{std::make_shared<AppInfo::Facts>(AppInfo::Facts{"2.1", "2.1", "", "", {}})};
    std::unique_ptr<AboutSettings> tab = open();
    auto *build = tab->findChild<DoubleClickLabel *>("build");
    doubleClick(build);
    EXPECT_EQ(build->text(), "2.1");
    EXPECT_EQ(tab->findChild<QLabel *>("copyright"), nullptr);
}

TEST_F(AboutSettingsTest, TheLicenseLinkOpensTheTermsOfUse) {
    std::unique_ptr<AboutSettings> tab = open();
    auto *license = tab->findChild<QPushButton *>("license");
    EXPECT_EQ(license->text(), "License Agreement");
    license->click();
    // The expected address comes from url(), so this checks which document the link stands for,
    // not where it lies.
    EXPECT_EQ(browser.opened, QList<QUrl>{*LicenseAgreement::url(LicenseAgreement::Kind::license)});
}
