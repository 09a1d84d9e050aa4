/*
 * Follows a quit from AppDelegate::quit() to the termination callback, which here just counts.
 * Open notices close at once; on later turns the innermost sheets get Escape, again after each
 * interval, until none is left or the tries run out, and then the callback is called. The manual
 * clock drives the intervals and ManualClock::settle() runs the queued work, so each stage can be
 * looked at on its own. While the terms prompt is open, quitting ends the prompt instead.
 */
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include "app/platform/Defaults.h"
#include "app/platform/EventLog.h"
#include "app/platform/Notice.h"
#include "app/shell/LicenseAgreement.h"
#include "app/shell/tests/ScriptedAgreementRunner.h"
#include "app/ui/shell/AppDelegate.h"
#include "app/ui/shell/AppKitNoticePresenter.h"
#include "testsupport/app/InstalledManualClock.h"
#include "testsupport/app/TemporaryXdg.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

// A sheet that counts the Escapes it gets and closes on them only when told to.
class Sheet : public QDialog {
public:
    // Window modality ties the sheet to its parent and leaves unrelated windows usable. The line
    // edit gives it a child that can take the focus, as sheetOver() needs.
    Sheet(QWidget *parent, bool closesOnEscape) : QDialog(parent), closesOnEscape(closesOnEscape) {
        setWindowModality(Qt::WindowModal);
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(new QLineEdit);
    }
    // QDialog turns Escape into reject(); not passing it on leaves the sheet open.
    void reject() override {
        ++escapes;
        if (closesOnEscape)
            QDialog::reject();
    }
    int escapes = 0;

private:
    bool closesOnEscape;
};

class AppDelegateTest : public ::testing::Test {
protected:
    AppDelegateTest() {
        window.setObjectName("main");
        window.resize(600, 400);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // Closed sheets are deleted by a queued event. It is delivered here, before the members go,
    // among them the window that is their parent.
    ~AppDelegateTest() override { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // The sheet deletes itself when closed, so the tests keep it in a QPointer, which then turns
    // null.
    Sheet *sheetOver(QWidget *parent, bool closesOnEscape = true) {
        auto *sheet = new Sheet(parent, closesOnEscape);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet));
        sheet->findChild<QLineEdit *>()->setFocus();
        return sheet;
    }

    TemporaryXdg xdg;
    InstalledManualClock clock;
    EventLog::Scope eventLog;
    Defaults::Scope installedDefaults{std::make_shared<Defaults>(Defaults::standardFile(), &EventLog::add)};
    std::shared_ptr<AppKitNoticePresenter> notices = std::make_shared<AppKitNoticePresenter>();
    Notice::PresenterScope installedNotices{notices};
    std::shared_ptr<ScriptedAgreementRunner> runner = std::make_shared<ScriptedAgreementRunner>();
    AgreementRunner::Scope installedRunner{runner};
    LicenseAgreement::Scope agreement;
    QWidget window;
    int terminations = 0;
    // Counts in place of ending the test program. Declared after the counter, so that the counter
    // outlives it.
    AppDelegate delegate{[this] { ++terminations; }};
};

} // namespace

TEST_F(AppDelegateTest, WithoutSheetsQuitTerminatesOneTurnLater) {
    AppDelegate::quit();
    EXPECT_EQ(terminations, 0);
    ManualClock::settle();
    EXPECT_EQ(terminations, 1);
}

TEST_F(AppDelegateTest, NestedSheetsGetEscapeInnerFirstThenOuterATenthOfASecondApart) {
    QPointer<Sheet> outer = sheetOver(&window);
    QPointer<Sheet> inner = sheetOver(outer);
    // The outer sheet is left out, since it has another over it.
    EXPECT_EQ(AppDelegate::innermostSheets(), QList<QWidget *>{inner.data()});

    AppDelegate::quit();
    ManualClock::settle();
    EXPECT_EQ(inner, nullptr);
    ASSERT_NE(outer, nullptr);
    EXPECT_EQ(outer->escapes, 0);

    // One step per interval: settle() reached the inner sheet, this reaches the outer, and the
    // next finds no sheet and terminates.
    clock->advance(AppDelegate::escapeInterval);
    EXPECT_EQ(outer, nullptr);
    EXPECT_EQ(terminations, 0);

    clock->advance(AppDelegate::escapeInterval);
    EXPECT_EQ(terminations, 1);
}

TEST_F(AppDelegateTest, ASheetIgnoringEscapeHoldsQuitUpForTwentyTriesOnly) {
    QPointer<Sheet> stubborn = sheetOver(&window, false);
    AppDelegate::quit();
    ManualClock::settle();
    // The first Escape went out in settle(), so with 20 tries the loop adds 19 over 19 intervals;
    // the interval after it sends no more and terminates.
    for (int tick = 1; tick < AppDelegate::escapeTries; ++tick) {
        clock->advance(AppDelegate::escapeInterval);
        EXPECT_EQ(terminations, 0) << tick;
    }
    clock->advance(AppDelegate::escapeInterval);
    EXPECT_EQ(terminations, 1);
    ASSERT_NE(stubborn, nullptr);
    EXPECT_EQ(stubborn->escapes, AppDelegate::escapeTries);
    EXPECT_TRUE(stubborn->isVisible());
}

TEST_F(AppDelegateTest, SheetsOfSeveralWindowsAllGetEscapeAtOnce) {
    QWidget second;
    second.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&second));
    QPointer<Sheet> first = sheetOver(&window);
    QPointer<Sheet> other = sheetOver(&second);
    AppDelegate::quit();
    ManualClock::settle();
    // No interval has passed, so both got their Escape in the same step.
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(other, nullptr);
}

TEST_F(AppDelegateTest, NoticesCloseBeforeAnySheetIsTouched) {
    QPointer<Sheet> sheet = sheetOver(&window);
    int answer = 0;
    notices->post("Phone disconnected", "", {}, {"OK"}, Notice::Style::warning,
                  [&answer](int index) { answer = index; });
    ASSERT_TRUE(notices->isShowing());

    AppDelegate::quit();
    // The notice is gone when quit() returns, while the sheet waits for a later turn. The answer
    // started at 0, which would be OK, so -1 shows that no button was pressed.
    EXPECT_FALSE(notices->isShowing());
    EXPECT_EQ(answer, -1);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->escapes, 0);
    ManualClock::settle();
    EXPECT_EQ(sheet, nullptr);
}

TEST_F(AppDelegateTest, AModalNoticeEndsWithTheQuitCodeAndTheApplicationThenTerminates) {
    int result = 0;
    // show() blocks, so the quit is queued to arrive inside its event loop.
    QTimer::singleShot(0, [] { AppDelegate::quit(); });
    result =
        notices->show("Replace the file?", "", {}, {"Replace", "Cancel"}, Notice::Style::warning, nullptr);
    EXPECT_EQ(result, AppKitNoticePresenter::endedFromOutside);
    ManualClock::settle();
    EXPECT_EQ(terminations, 1);
}

TEST_F(AppDelegateTest, DuringTheTermsPromptQuitOnlyEndsThePrompt) {
    QPointer<Sheet> sheet = sheetOver(&window);
    // The script quits in mid-prompt and still answers agreed; the stop code has to differ from
    // agreed, else quitting would count as acceptance.
    runner->answerWith = [](const AgreementPrompt &) {
        AppDelegate::quit();
        return AgreementRunner::agreed;
    };
    LicenseAgreement::requireAcceptance(nullptr);
    ASSERT_EQ(runner->shown.size(), 1u);
    EXPECT_TRUE(runner->stoppedWith.has_value());
    EXPECT_NE(runner->stoppedWith, AgreementRunner::agreed);
    // The prompt's own answer ends the application; the delegate does nothing more.
    EXPECT_EQ(runner->terminations, 1);
    ManualClock::settle();
    // Long enough for a whole round of tries, had one begun.
    clock->advance(AppDelegate::escapeInterval * AppDelegate::escapeTries);
    EXPECT_EQ(terminations, 0);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->escapes, 0);
}

TEST_F(AppDelegateTest, ASecondQuitWhileSheetsCloseTerminatesOnce) {
    // A sheet that stays open keeps the first round of tries running when quit() is called again.
    sheetOver(&window, false);
    AppDelegate::quit();
    ManualClock::settle();
    AppDelegate::quit();
    ManualClock::settle();
    // One interval more than a round takes, so a second termination would show.
    clock->advance(AppDelegate::escapeInterval * (AppDelegate::escapeTries + 1));
    EXPECT_EQ(terminations, 1);
}
