/*
 * Checks the sidebar's transfer summary, the small peek it opens and the badge on the transfers
 * button. Tests queue items or start a scan on a shared TransferManager, publish the progress
 * where needed, and read the labels and buttons of the widgets that follow it. Each summary gets a
 * function that lists its window's phones, and much of the checking is that two windows over one
 * manager don't show or pause each other's work. Changes that arrive through queued work need
 * ManualClock::settle() before they are read.
 */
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
    // Gives each phone one queued file and publishes once both are in, so that a window of either
    // phone has something to show.
    void copyOnTwoPhones() {
        attach(phoneA, "Pixel 7");
        attach(phoneB, "Tab");
        add(phoneA, "A.jpg");
        add(phoneB, "B.jpg");
        manager->publishProgress();
    }

    // The phones of a window, as its sidebar gives them.
    TransferSummaryButton::Phones phonesOf(std::set<std::uint64_t> ids) {
        // The IDs are captured by value because the summary keeps calling this after phonesOf has
        // returned. The devices are looked up anew at each call, so the fixture must outlive the
        // summary.
        return [this, ids] {
            std::vector<ConnectedDevice *> window;
            for (std::uint64_t id : ids)
                window.push_back(&device(id));
            return window;
        };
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
    // Each row of the table turns on at most one condition, so each is shown to be enough by
    // itself.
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
    // A window without a phone: its toggle, like its panel, covers every phone.
    TransfersButtonLabel toggle(*manager, [] { return std::vector<ConnectedDevice *>(); });
    EXPECT_FALSE(toggle.hasBadge());
    // The badge is read straight afterwards, without settling, so the toggle must follow this
    // change at once.
    manager->setLooking(QString("Looking at photos"), phoneA);
    EXPECT_TRUE(toggle.hasBadge());
    EXPECT_EQ(toggle.accessibleDescription(), "Transfers in progress");
    manager->setLooking(std::nullopt, std::nullopt);
    EXPECT_FALSE(toggle.hasBadge());
}

// A window's peek pauses and resumes the copying of the window's own phones.
TEST_F(TransferSummaryTest, PauseInThePeekPausesTheWindowsCopyingPhonesAndResumeResumesThem) {
    // One queue serves both rounds, so the second depends on the first having resumed its phone
    // and closed its peek.
    copyOnTwoPhones();
    struct Case {
        const char *name;
        std::set<std::uint64_t> window;
    };
    const Case cases[] = {
        {"a phone's own window", {phoneA}},
        {"a window of both phones", {phoneA, phoneB}},
    };
    for (const Case &test : cases) {
        TransferSummaryButton summary(*manager, phonesOf(test.window), [] {});
        summary.togglePeek();
        ASSERT_NE(summary.peek(), nullptr) << test.name;
        button(*summary.peek(), "Pause")->click();
        ManualClock::settle();
        // Equality checks both sides: in the first round phoneA is paused and phoneB, outside the
        // window, is not.
        EXPECT_EQ(manager->pausedPhones(), test.window) << test.name;

        EXPECT_TRUE(labelTexts(*summary.peek()).contains("Paused")) << test.name;
        // Looked up again, because the peek now offers "Resume" where it had "Pause".
        button(*summary.peek(), "Resume")->click();
        ManualClock::settle();
        EXPECT_TRUE(manager->pausedPhones().empty()) << test.name;
        summary.togglePeek();
    }
}

// Two phones at once: each window's summary tells of its own phone's copies and scan only.
TEST_F(TransferSummaryTest, EachWindowsSummaryShowsOnlyItsOwnPhone) {
    attach(phoneA, "Pixel 7");
    attach(phoneB, "Galaxy");
    QWidget pixelWindow, galaxyWindow;
    // Each window owns its summary as a child, so neither is deleted here. A summary can also be
    // visible only while its window is, hence the two show() calls before any check.
    auto *pixel = new TransferSummaryButton(
        *manager, phonesOf({phoneA}), [] {}, &pixelWindow);
    auto *galaxy = new TransferSummaryButton(
        *manager, phonesOf({phoneB}), [] {}, &galaxyWindow);
    for (TransferSummaryButton *summary : {pixel, galaxy})
        summary->setFixedWidth(320);
    pixelWindow.show();
    galaxyWindow.show();
    const Item clip = add(phoneB, "Clip.mp4", 1'000'000);
    clip->setPhonePath("Internal shared storage/Clips/Clip.mp4");
    // Both files lie in the folder "Clips", which gives the heading its name, "Copying Clips…".
    // The second file also stays unfinished, so the summary still has work left after the first
    // one completes.
    add(phoneB, "Clip 2.mp4", 1'000'000)->setPhonePath("Internal shared storage/Clips/Clip 2.mp4");
    ManualClock::settle();
    manager->publishProgress();
    EXPECT_FALSE(pixel->isVisible()) << "nothing of the Pixel's is copied";
    ASSERT_TRUE(galaxy->isVisible());
    EXPECT_TRUE(labelTexts(*galaxy).contains("Copying Clips…"));

    add(phoneA, "A.jpg", 3'000'000);
    // A scan alongside queued copies reads "Still looking at photos"; a scan alone reads "Looking
    // at photos", as a later test checks.
    manager->setLooking(QString("Looking at photos"), phoneA);
    ManualClock::settle();
    ASSERT_TRUE(pixel->isVisible());
    EXPECT_FALSE(labelTexts(*pixel).contains("Copying Clips…"));
    EXPECT_TRUE(labelTexts(*pixel).contains("Still looking at photos"));
    EXPECT_FALSE(labelTexts(*galaxy).contains("Still looking at photos")) << "the scan is the Pixel's";
    // One of the Galaxy's two files is done. The count must appear in that window only, though
    // both summaries read the same published progress.
    complete(clip);
    manager->publishProgress();
    EXPECT_TRUE(labelTexts(*galaxy).contains("1 copied"));
    EXPECT_FALSE(labelTexts(*pixel).contains("1 copied"));
    manager->setLooking(std::nullopt, std::nullopt);
}

TEST_F(TransferSummaryTest, ShowTransfersOpensOnlyItsOwnWindowsPanel) {
    copyOnTwoPhones();
    int firstWindow = 0;
    int secondWindow = 0;
    QWidget one, two;
    auto *first = new TransferSummaryButton(
        *manager, phonesOf({phoneA}), [&] { ++firstWindow; }, &one);
    // No pointer is kept, as the window owns it. It is here so that its counter would show a
    // request sent to the wrong window.
    new TransferSummaryButton(
        *manager, phonesOf({phoneB}), [&] { ++secondWindow; }, &two);
    one.show();
    two.show();
    EXPECT_TRUE(first->isVisible());

    // A click on the summary opens the peek and not the full panel; the panel is asked for only by
    // the button inside it.
    first->click();
    ASSERT_NE(first->peek(), nullptr);
    EXPECT_TRUE(labelTexts(*first->peek()).contains("Still to copy"));
    button(*first->peek(), "Show Transfers")->click();
    // Lets the peek finish closing, so that the last check finds no peek.
    ManualClock::settle();
    EXPECT_EQ(firstWindow, 1);
    EXPECT_EQ(secondWindow, 0);
    EXPECT_EQ(first->peek(), nullptr) << "the peek closed first";
}

TEST_F(TransferSummaryTest, TheSummaryFollowsTheProgressAndHidesWhenNothingIsLeft) {
    attach(phoneA, "Pixel 7");
    QWidget sidebar;
    auto *summary = new TransferSummaryButton(
        *manager, phonesOf({phoneA}), [] {}, &sidebar);
    sidebar.show();
    // Hidden although its window is shown, because there is neither a copy nor a scan to report.
    EXPECT_FALSE(summary->isVisible());
    manager->setLooking(QString("Looking at photos"), phoneA);
    EXPECT_TRUE(summary->isVisible());
    EXPECT_TRUE(labelTexts(*summary).contains("Looking at photos"));
    summary->click();
    ASSERT_NE(summary->peek(), nullptr);
    // A scan has queued nothing yet, so the peek offers neither button.
    EXPECT_FALSE(buttonTitles(*summary->peek()).contains("Pause")) << "nothing to pause during a scan";
    EXPECT_FALSE(buttonTitles(*summary->peek()).contains("Resume"));
    // Ending the scan takes away the last thing to report, so the summary hides and the peek left
    // open must close with it.
    manager->setLooking(std::nullopt, std::nullopt);
    ManualClock::settle();
    EXPECT_FALSE(summary->isVisible());
    EXPECT_EQ(summary->peek(), nullptr);
}

// One large file copied and many small ones still to go: the bytes round up to all of them,
// the files do not.
TEST_F(TransferSummaryTest, ABigFileCopiedReadsBelowAllDoneWhileSmallOnesAreToGo) {
    attach(phoneA, "Pixel 7");
    QWidget sidebar;
    auto *summary = new TransferSummaryButton(
        *manager, phonesOf({phoneA}), [] {}, &sidebar);
    sidebar.show();
    // The 500 small files add only 5,500 bytes to 2,000,000,000, so the fraction by bytes is about
    // 0.999997 once the big one is done, while only 1 file of 501 is finished.
    const Item big = add(phoneA, "Big.mov", 2'000'000'000);
    for (int index = 0; index < 500; ++index)
        add(phoneA, QString("note %1.txt").arg(index), 11);
    complete(big);
    manager->publishProgress();
    // Guards the test itself: above 0.995 a plain rounding to whole percent gives 100, so the 99%
    // below can't come from rounding alone. With fewer bytes copied, the check would pass without
    // testing this.
    ASSERT_GT(manager->progress().fraction, 0.995);
    EXPECT_TRUE(labelTexts(*summary).contains("99%")) << labelTexts(*summary).join(" | ").toStdString();
    EXPECT_FALSE(labelTexts(*summary).contains("100%"));
}

} // namespace
