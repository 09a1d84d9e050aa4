/*
 * Checks how an available or downloaded update shows in the sidebar's banner and in the menu item.
 * A status offer is made through the fixture and the phase is set on the shared Updater; both
 * widgets follow the two without being told, and the banner also heeds the version stored in the
 * defaults as dismissed. Addresses that would open in a browser are recorded instead. The Updater
 * outlives a test, so its phase is put back afterwards.
 */
#include "SignedStatus.h"
#include "WidgetTexts.h"
#include "app/platform/AppInfo.h"
#include "app/platform/Defaults.h"
#include "app/platform/EventLog.h"
#include "app/services/StatusCheck.h"
#include "app/services/Updater.h"
#include "app/ui/shell/UpdateBanner.h"
#include "app/ui/shell/UpdateMenuItem.h"
#include "app/ui/tests/OpenedAddresses.h"
#include "testsupport/app/InstalledManualClock.h"
#include "testsupport/app/QtPrinting.h"
#include "testsupport/app/TemporaryXdg.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;
using Phase = Updater::Phase;

namespace {

class UpdateBannerTest : public ::testing::Test {
protected:
    // The Updater is shared by the whole process, so a ready phase left behind would show in the
    // next test. The body runs before the members are destroyed, while the defaults and the clock
    // are still there.
    ~UpdateBannerTest() override { Updater::shared().setPhase(Phase::idle()); }
    // Finds the button by its tooltip, as it has no title to go by, and gives nullptr when the
    // banner has none, as for a ready update.
    QAbstractButton *hideButton(const QWidget &banner) {
        for (QToolButton *candidate : banner.findChildren<QToolButton *>())
            if (candidate->toolTip() == "Hide until the next version")
                return candidate;
        return nullptr;
    }

    void offer(const char *version, const char *url) { status.offer(version, url); }

    TemporaryXdg xdg;
    InstalledManualClock clock;
    AppInfo::FactsScope facts{
        std::make_shared<AppInfo::Facts>(AppInfo::Facts{"1.9", "0A1B2", "", "https://example.org", {}})};
    EventLog::Scope log;
    std::shared_ptr<Defaults> defaults =
        std::make_shared<Defaults>(Defaults::standardFile(), [](const QString &) {});
    // Declared after `defaults`, so it is built from a finished object and ends before the fixture
    // lets go of it.
    Defaults::Scope installedDefaults{defaults};
    SignedStatus status;
    OpenedAddresses browser;
};

TEST_F(UpdateBannerTest, AHiddenOfferStaysHiddenUntilAnotherVersionIsOfferedAndReadyShowsRegardless) {
    UpdateBanner banner;
    EXPECT_TRUE(banner.isHidden());
    offer("2.1", "https://example.org/2.1");
    EXPECT_FALSE(banner.isHidden());
    EXPECT_TRUE(labelTexts(banner).contains("Corvane 2.1 is available"));

    button(banner, "Download…")->click();
    ASSERT_EQ(browser.opened.size(), 1);
    EXPECT_EQ(browser.opened[0], QUrl("https://example.org/2.1"));

    hideButton(banner)->click();
    // Hiding is remembered as the version, not as a flag, which is why the offer of 2.2 brings the
    // banner back.
    EXPECT_EQ(defaults->string("dismissedUpdate"), "2.1");
    EXPECT_TRUE(banner.isHidden());

    offer("2.2", "https://example.org/2.2");
    EXPECT_FALSE(banner.isHidden());
    Updater::shared().setPhase(Phase::ready({"2.2"}));
    // The ready version is marked as dismissed on purpose: it would hide an offer of 2.2, but not
    // an update that is ready.
    defaults->set("dismissedUpdate", "2.2");
    EXPECT_FALSE(banner.isHidden());
    EXPECT_TRUE(labelTexts(banner).contains("Corvane 2.2 is ready"));
    EXPECT_NE(button(banner, "Restart to Update"), nullptr);
    EXPECT_EQ(hideButton(banner), nullptr) << "a ready update cannot be hidden";
}

TEST_F(UpdateBannerTest, AnOfferWhosePageWouldNotOpenIsNoOffer) {
    UpdateBanner banner;
    UpdateMenuItem item;
    // Neither a file address nor plain http counts as a page to open, so both leave the banner and
    // the menu item hidden, as if nothing were offered.
    offer("2.1", "file:///tmp/Corvane.sh");
    EXPECT_TRUE(banner.isHidden());
    EXPECT_FALSE(item.action()->isVisible());
    offer("2.1", "http://example.org/2.1");
    EXPECT_TRUE(banner.isHidden());
    EXPECT_TRUE(browser.opened.empty());
}

TEST_F(UpdateBannerTest, TheMenuItemShowsTheOfferAndThenTheReadyUpdate) {
    UpdateMenuItem item;
    EXPECT_FALSE(item.action()->isVisible());
    // A single & in an action's text marks a shortcut letter and would vanish, so the version's &
    // is doubled to be shown.
    offer("2.1 & more", "https://example.org/2.1");
    EXPECT_TRUE(item.action()->isVisible());
    EXPECT_EQ(item.action()->text(), "Update Available (2.1 && more)…");
    item.action()->trigger();
    EXPECT_EQ(browser.opened.size(), 1);
    Updater::shared().setPhase(Phase::ready({"2.1"}));
    EXPECT_EQ(item.action()->text(), "Restart to Update (2.1)");
}

// The sidebar may be as narrow as it goes: a title that does not fit on one line takes two.
TEST_F(UpdateBannerTest, ATitleTooLongForTheSidebarWrapsInsteadOfBeingCut) {
    QWidget sidebar;
    sidebar.setFixedSize(200, 400);
    auto *bottom = new QVBoxLayout(&sidebar);
    bottom->addStretch();
    // Adding it to the layout makes the sidebar its parent, which deletes it.
    auto *banner = new UpdateBanner;
    bottom->addWidget(banner);
    sidebar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sidebar));
    // The two phases give the two titles, "is available" and "is ready", which share the beginning
    // searched for below.
    for (const Phase &phase : {Phase::idle(), Phase::ready({"12.10.3"})}) {
        offer("12.10.3", "https://example.org/12.10.3");
        Updater::shared().setPhase(phase);
        QApplication::processEvents();
        QLabel *title = nullptr;
        for (QLabel *label : banner->findChildren<QLabel *>())
            if (label->text().startsWith("Corvane 12.10.3 is "))
                title = label;
        ASSERT_NE(title, nullptr);
        EXPECT_TRUE(showsWholeText(*title)) << title->text().toStdString();
        // A label can be tall enough for its text and still stick out of the banner, so its place
        // is checked besides its size.
        EXPECT_TRUE(banner->rect().contains(QRect(title->mapTo(banner, QPoint()), title->size())))
            << title->text().toStdString();
    }
}

} // namespace
