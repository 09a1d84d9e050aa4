/*
 * Drives real browser windows offscreen and checks their names, their sizes and what they do when
 * first shown. The fixture puts a manual clock, a scripted agreement runner and a recording notice
 * presenter in place, so a test can read which prompts and notices came up. A test sets its
 * answers and presence flags first, shows the window, settles the clock, and only then looks at
 * what was recorded.
 */
#include <QApplication>
#include <QTest>

#include "app/platform/Defaults.h"
#include "app/platform/EventLog.h"
#include "app/platform/Notice.h"
#include "app/services/StatusCheck.h"
#include "app/shell/LicenseAgreement.h"
#include "app/shell/LoginItemOffer.h"
#include "app/shell/tests/ScriptedAgreementRunner.h"
#include "app/ui/browser/BrowserWindow.h"
#include "app/ui/shell/AppPresence.h"
#include "testsupport/app/InstalledManualClock.h"
#include "testsupport/app/RecordingNoticePresenter.h"
#include "testsupport/app/TemporaryXdg.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

class BrowserWindowTest : public ::testing::Test {
protected:
    // These flags are static and outlive the fixture, so a login launch set by one test would
    // otherwise reach the next.
    ~BrowserWindowTest() override {
        AppPresence::launchedAtLogin = false;
        AppPresence::windowHidden = false;
    }

    // Shows a main window and lets its first turn run.
    std::unique_ptr<BrowserWindow> showMain() {
        auto window = std::make_unique<BrowserWindow>(WindowRole::mainWindow(), new QWidget);
        window->show();
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has
        // to return the window.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ManualClock::settle();
        return window;
    }

    void agree() {
        runner->answerWith = [](const AgreementPrompt &) { return AgreementRunner::agreed; };
        LicenseAgreement::requireAcceptance(nullptr);
        // Drops the prompt just answered, so a test counts only those a window brings up.
        runner->shown.clear();
    }

    // Members are built in this order and destroyed in reverse: xdg is in place before the
    // defaults file is looked up, and each fake exists before the scope that installs it.
    TemporaryXdg xdg;
    InstalledManualClock clock;
    EventLog::Scope eventLog;
    Defaults::Scope installedDefaults{std::make_shared<Defaults>(Defaults::standardFile(), &EventLog::add)};
    std::shared_ptr<RecordingNoticePresenter> notices = std::make_shared<RecordingNoticePresenter>();
    Notice::PresenterScope installedNotices{notices};
    std::shared_ptr<ScriptedAgreementRunner> runner = std::make_shared<ScriptedAgreementRunner>();
    AgreementRunner::Scope installedRunner{runner};
    LicenseAgreement::Scope agreement;
    StatusCheck::Scope statusCheck{std::make_shared<StatusCheck>()};
};

} // namespace

TEST_F(BrowserWindowTest, WindowsHaveTheirSceneSizesAndNames) {
    BrowserWindow main(WindowRole::mainWindow(), new QWidget);
    EXPECT_EQ(main.objectName(), "main");
    EXPECT_EQ(main.windowTitle(), "Corvane");
    EXPECT_EQ(main.size(), BrowserWindow::defaultSize);
    EXPECT_EQ(main.centralWidget()->minimumSize(), BrowserWindow::minimumContentSize);
    BrowserWindow phone(WindowRole::phone("SERIAL"), new QWidget);
    EXPECT_EQ(phone.objectName(), "phone");
    EXPECT_EQ(phone.windowTitle(), "Phone");
}

TEST_F(BrowserWindowTest, TheFirstMainWindowAsksForTheTermsOverItselfOnce) {
    std::unique_ptr<BrowserWindow> window = showMain();
    ASSERT_EQ(runner->shown.size(), 1u);
    EXPECT_EQ(runner->shown[0].window, window->windowHandle());
    window->hide();
    window->show();
    ManualClock::settle();
    EXPECT_EQ(runner->shown.size(), 1u);
}

// Closed, the main window is kept; shown again it is a new window to the person.
TEST_F(BrowserWindowTest, AMainWindowClosedAndShownAgainRunsItsStartChecksAgain) {
    // Any result but agreed leaves the terms unaccepted, so the second start still has something
    // to ask.
    runner->answerWith = [](const AgreementPrompt &) { return AgreementRunner::agreed + 1; };
    std::unique_ptr<BrowserWindow> window = showMain();
    ASSERT_EQ(runner->shown.size(), 1u);
    window->hide();
    window->show();
    ManualClock::settle();
    EXPECT_EQ(runner->shown.size(), 1u) << "hidden is not closed";
    window->close();
    window->show();
    ManualClock::settle();
    ASSERT_EQ(runner->shown.size(), 2u);
    EXPECT_EQ(runner->shown[1].window, window->windowHandle());
}

TEST_F(BrowserWindowTest, WithoutATrayTheLoginOfferIsNotMadeAndALoginLaunchKeepsItsWindow) {
    ASSERT_FALSE(AppPresence::hasTray()) << "offscreen has no tray";
    agree();
    // Set before the window is shown, since its start checks run inside showMain.
    AppPresence::launchedAtLogin = true;
    std::unique_ptr<BrowserWindow> window = showMain();
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(AppPresence::windowHidden);
    EXPECT_TRUE(notices->notices().empty());
    // An absent key differs from a stored false: nothing was written, so the offer is still open.
    EXPECT_FALSE(Defaults::shared().boolean(LoginItemOffer::offeredKey).has_value())
        << "offered at a later start";
}
