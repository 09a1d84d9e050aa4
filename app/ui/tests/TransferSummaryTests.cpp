#include "app/ui/tests/TransfersScene.h"
#include "app/ui/tests/WidgetTexts.h"
#include "app/ui/transfers/TransferPeek.h"
#include "app/ui/transfers/TransferSummaryButton.h"
#include "app/ui/transfers/TransfersButtonLabel.h"

#include <QPushButton>

using namespace corvane;
using namespace corvane::test;

namespace {

class TransferSummaryTest : public TransfersScene {
protected:
    void copyOnTwoPhones() {
        attach(phoneA, "Pixel 7");
        attach(phoneB, "Tab");
        add(phoneA, "A.jpg");
        add(phoneB, "B.jpg");
        manager->publishProgress();
    }
};

TEST(TransfersBadge, ShowsWhileCopyingScanningOrRetryable) {
    struct Case {
        const char *what;
        int active;
        std::optional<QString> looking;
        bool retryable;
        bool badge;
    };
    const Case cases[] = {
        {"nothing", 0, std::nullopt, false, false},
        {"copying", 1, std::nullopt, false, true},
        {"a scan before anything is queued", 0, QString("Looking at photos"), false, true},
        {"a failure to retry", 0, std::nullopt, true, true},
    };
    for (const Case &test : cases) {
        TransferManager::Progress progress;
        progress.active = test.active;
        progress.looking = test.looking;
        progress.hasRetryable = test.retryable;
        EXPECT_EQ(TransfersButtonLabel::showsBadge(progress), test.badge) << test.what;
    }
}

TEST_F(TransferSummaryTest, TheToggleWearsTheBadgeWhileAScanRuns) {
    attach(phoneA, "Pixel 7");
    TransfersButtonLabel toggle(*manager);
    EXPECT_FALSE(toggle.hasBadge());
    manager->setLooking(QString("Looking at photos"), phoneA);
    EXPECT_TRUE(toggle.hasBadge());
    EXPECT_EQ(toggle.accessibleDescription(), "Transfers in progress");
    manager->setLooking(std::nullopt, std::nullopt);
    EXPECT_FALSE(toggle.hasBadge());
}

TEST_F(TransferSummaryTest, PauseInThePeekPausesEveryCopyingPhoneAndResumeResumesAll) {
    copyOnTwoPhones();
    TransferPeek peek(manager->progress(), *manager, [] {});
    button(peek, "Pause")->click();
    ManualClock::settle();
    EXPECT_EQ(manager->pausedPhones(), std::set<std::uint64_t>({phoneA, phoneB}));

    peek.setProgress(manager->progress());
    EXPECT_TRUE(labelTexts(peek).contains("Paused"));
    button(peek, "Resume")->click();
    ManualClock::settle();
    EXPECT_TRUE(manager->pausedPhones().empty());
}

TEST_F(TransferSummaryTest, ShowTransfersOpensOnlyItsOwnWindowsPanel) {
    copyOnTwoPhones();
    int firstWindow = 0;
    int secondWindow = 0;
    QWidget one, two;
    auto *first = new TransferSummaryButton(
        *manager, [&] { ++firstWindow; }, &one);
    new TransferSummaryButton(
        *manager, [&] { ++secondWindow; }, &two);
    one.show();
    two.show();
    EXPECT_TRUE(first->isVisible());

    first->click();
    ASSERT_NE(first->peek(), nullptr);
    EXPECT_TRUE(labelTexts(*first->peek()).contains("Still to copy"));
    button(*first->peek(), "Show Transfers")->click();
    ManualClock::settle();
    EXPECT_EQ(firstWindow, 1);
    EXPECT_EQ(secondWindow, 0);
    EXPECT_EQ(first->peek(), nullptr) << "the peek closed first";
}

TEST_F(TransferSummaryTest, TheSummaryFollowsTheProgressAndHidesWhenNothingIsLeft) {
    attach(phoneA, "Pixel 7");
    QWidget sidebar;
    auto *summary = new TransferSummaryButton(
        *manager, [] {}, &sidebar);
    sidebar.show();
    EXPECT_FALSE(summary->isVisible());
    manager->setLooking(QString("Looking at photos"), phoneA);
    EXPECT_TRUE(summary->isVisible());
    EXPECT_TRUE(labelTexts(*summary).contains("Looking at photos"));
    summary->click();
    ASSERT_NE(summary->peek(), nullptr);
    EXPECT_FALSE(buttonTitles(*summary->peek()).contains("Pause")) << "nothing to pause during a scan";
    EXPECT_FALSE(buttonTitles(*summary->peek()).contains("Resume"));
    manager->setLooking(std::nullopt, std::nullopt);
    ManualClock::settle();
    EXPECT_FALSE(summary->isVisible());
    EXPECT_EQ(summary->peek(), nullptr);
}

} // namespace
