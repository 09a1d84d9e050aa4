/*
 * Runs the terms prompt for real and plays the user inside it. run() queues a step, then blocks in
 * the runner; the step finds the open panel, checks or presses things and ends the prompt, whose
 * code run() returns. The facts in force at that moment decide whether the read buttons are
 * enabled and what they open. The last tests cover how the panel follows its window and which
 * window the runner takes as the main one.
 */
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include "app/platform/AppInfo.h"
#include "app/platform/Defaults.h"
#include "app/platform/EventLog.h"
#include "app/ui/shell/AgreementPanelRunner.h"
#include "app/ui/tests/OpenedAddresses.h"
#include "testsupport/app/EnglishLocale.h"
#include "testsupport/app/InstalledManualClock.h"
#include "testsupport/app/QtPrinting.h"
#include "testsupport/app/RecordingNoticePresenter.h"
#include "testsupport/app/TemporaryXdg.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace corvane;
using Kind = LicenseAgreement::Kind;

namespace {

// In milliseconds, as Qt's timers and qWaitFor() take it: ten seconds.
constexpr int waitLimit = 10000;

// Hidden panels are passed over, so that one closed but not yet deleted isn't taken for the open
// one. Null when none is open.
AgreementPanel *openPanel() {
    for (QWidget *window : QApplication::topLevelWidgets())
        if (auto *panel = qobject_cast<AgreementPanel *>(window); panel != nullptr && panel->isVisible())
            return panel;
    return nullptr;
}

// The text must match in full. Null when no button has it, which is how a test shows that a
// document is not offered.
QPushButton *buttonOf(QWidget *panel, const QString &text) {
    for (QPushButton *button : panel->findChildren<QPushButton *>())
        if (button->text() == text)
            return button;
    return nullptr;
}

// QRect::center() rounds differently: for x 60 and width 700 it gives 409, this gives 410. What
// matters is that both rectangles compared are measured alike.
QPoint centreOf(const QRect &rect) { return {rect.x() + rect.width() / 2, rect.y() + rect.height() / 2}; }

class AgreementPanelTest : public ::testing::Test {
protected:
    // The runner looks for a window named "main". It is shown before any run() because
    // windowHandle() is null until the native window exists.
    AgreementPanelTest() {
        mainWindow.setObjectName("main");
        mainWindow.setGeometry(60, 60, 700, 500);
        mainWindow.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&mainWindow));
    }

    // Runs the prompt, doing `step` once it is open, and returns its code.
    int run(const AgreementPrompt &prompt, std::function<void(AgreementPanel *)> step) {
        // The runner blocks, so the step is queued first and starts once its event loop turns. The
        // captured references are still valid then, as this call is waiting.
        QTimer::singleShot(0, qApp, [&] {
            AgreementPanel *panel = openPanel();
            ASSERT_NE(panel, nullptr);
            // Should the step not end the prompt, it ends here with a code no case expects.
            QTimer::singleShot(waitLimit, panel, [this] { runner.stop(12345); });
            step(panel);
        });
        return runner.run(prompt, mainWindow.windowHandle());
    }

    // A build with no site and a local legal page: returns the pages' folder.
    std::filesystem::path localPagesOnly() {
        const std::filesystem::path pages = xdg.home() / "pages";
        std::filesystem::create_directories(pages / "Legal");
        std::ofstream(pages / "Legal" / "index.html") << "<html></html>";
        // Kept in a member so that these facts outlast this call and hold until the end of the
        // test.
        localOnly.emplace(std::make_shared<AppInfo::Facts>(AppInfo::Facts{"2.1", "0A1B2", "", "", pages}));
        return pages;
    }

    TemporaryXdg xdg;
    InstalledManualClock clock;
    EnglishLocale english;
    EventLog::Scope eventLog;
    std::shared_ptr<Defaults> defaults = std::make_shared<Defaults>(Defaults::standardFile(), &EventLog::add);
    Defaults::Scope installedDefaults{defaults};
    StatusCheck::Scope statusCheck{std::make_shared<StatusCheck>()};
    AppInfo::FactsScope facts{
        std::make_shared<AppInfo::Facts>(AppInfo::Facts{"2.1", "0A1B2", "", "https://corvane.example", {}})};
    QWidget mainWindow;
    AgreementPanelRunner runner;
    // Both documents are pending, and 432 is the width asked for.
    const AgreementPrompt firstLaunch{432, true, {Kind::license, Kind::privacy}};
    // Declared after `facts`, so that the two scopes end in the reverse of the order they began.
    std::optional<AppInfo::FactsScope> localOnly;
};

} // namespace

TEST_F(AgreementPanelTest, OnlyQuitAndAgreeEndThePrompt) {
    struct Case {
        const char *name;
        std::function<void(AgreementPanel *)> end;
        int expected;
    };
    const Case cases[] = {
        {"Agree", [](AgreementPanel *panel) { buttonOf(panel, "Agree")->click(); }, AgreementRunner::agreed},
        {"Return", [](AgreementPanel *panel) { QTest::keyClick(panel, Qt::Key_Return); },
         AgreementRunner::agreed},
        {"Quit", [](AgreementPanel *panel) { buttonOf(panel, "Quit")->click(); }, -1001},
        {"Ctrl+Q",
         [](AgreementPanel *panel) { QTest::keySequence(panel->windowHandle(), QKeySequence("Ctrl+Q")); },
         -1001},
        {"the quit command", [this](AgreementPanel *) { runner.stop(-1001); }, -1001},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(firstLaunch,
                      [&](AgreementPanel *panel) {
                          // Both are tried in each case before its real end, so a prompt that gave
                          // way to them would show up here whatever ends it afterwards.
                          QTest::keyClick(panel, Qt::Key_Escape);
                          panel->close();
                          EXPECT_TRUE(panel->isVisible()) << "Escape and a close leave it open";
                          c.end(panel);
                      }),
                  c.expected);
        // A run must leave no visible panel behind, or openPanel() could find the old one in the
        // next case.
        EXPECT_EQ(openPanel(), nullptr);
    }
}

TEST_F(AgreementPanelTest, ThePromptShowsItsTextsAsPlainTextAndOffersToReadEachPendingDocument) {
    run(firstLaunch, [&](AgreementPanel *panel) {
        EXPECT_EQ(panel->findChild<QLabel *>("title")->text(),
                  "Corvane License Agreement and Privacy Policy");
        // Labels that hold a picture have no text to check, so they pass.
        for (QLabel *label : panel->findChildren<QLabel *>())
            EXPECT_TRUE(label->pixmap().isNull() ? label->textFormat() == Qt::PlainText : true);
        EXPECT_TRUE(buttonOf(panel, "Read Agreement")->isEnabled());
        EXPECT_TRUE(buttonOf(panel, "Read Privacy Policy")->isEnabled());
        EXPECT_TRUE(buttonOf(panel, "Agree")->isDefault());
        EXPECT_GE(panel->width(), 432) << "as wide as asked, or as the buttons need";
        buttonOf(panel, "Quit")->click();
    });

    // With neither a site nor local pages there is nothing to open, so the button stays but is
    // disabled.
    AppInfo::FactsScope noSite{std::make_shared<AppInfo::Facts>(AppInfo::Facts{"2.1", "0A1B2", "", "", {}})};
    defaults->set("licenseAgreementVersion", 1);
    // The prompt's own list decides which documents are offered; the agreement isn't in it, so it
    // gets neither a button nor a heading.
    run(AgreementPrompt{432, false, {Kind::privacy}}, [&](AgreementPanel *panel) {
        EXPECT_EQ(buttonOf(panel, "Read Agreement"), nullptr);
        EXPECT_FALSE(buttonOf(panel, "Read Privacy Policy")->isEnabled()) << "no site to read it on";
        QStringList headings;
        for (QLabel *heading : panel->findChildren<QLabel *>("heading"))
            headings.append(heading->text());
        EXPECT_EQ(headings, QStringList{"Privacy Policy, version 5, effective November 21, 2026"});
        buttonOf(panel, "Quit")->click();
    });
}

TEST_F(AgreementPanelTest, WithoutASiteTheReadButtonsOpenTheLocalLegalPage) {
    // Must come before run(), so that the panel opens with these facts in force.
    const std::filesystem::path pages = localPagesOnly();
    const test::OpenedAddresses browser;
    run(firstLaunch, [&](AgreementPanel *panel) {
        QPushButton *agreement = buttonOf(panel, "Read Agreement");
        QPushButton *privacy = buttonOf(panel, "Read Privacy Policy");
        ASSERT_TRUE(agreement->isEnabled());
        ASSERT_TRUE(privacy->isEnabled());
        QTest::mouseClick(agreement, Qt::LeftButton);
        QTest::mouseClick(privacy, Qt::LeftButton);
        buttonOf(panel, "Quit")->click();
    });
    const QUrl page = QUrl::fromLocalFile(QString::fromStdString((pages / "Legal" / "index.html").native()));
    ASSERT_EQ(browser.opened.size(), 2);
    // QUrl compares the fragment too, so this also proves that the agreement is opened without
    // one. The privacy policy is a section of the same page, hence the comparison below without
    // its fragment.
    EXPECT_EQ(browser.opened[0], page);
    EXPECT_EQ(browser.opened[1].adjusted(QUrl::RemoveFragment), page);
    EXPECT_EQ(browser.opened[1].fragment(), "privacy");
}

TEST_F(AgreementPanelTest, APageNoBrowserOpensIsNamedInANotice) {
    const std::filesystem::path pages = localPagesOnly();
    test::OpenedAddresses browser;
    // From here on the browser reports that it did not open the address.
    browser.answers = false;
    // Notices are recorded rather than shown, so nothing stands in the way of the press of Quit
    // that follows.
    const auto notices = std::make_shared<RecordingNoticePresenter>();
    const Notice::PresenterScope installedNotices{notices};
    run(firstLaunch, [&](AgreementPanel *panel) {
        QTest::mouseClick(buttonOf(panel, "Read Agreement"), Qt::LeftButton);
        buttonOf(panel, "Quit")->click();
    });
    ASSERT_EQ(notices->notices().size(), 1u);
    EXPECT_EQ(notices->notices()[0].title, "The page couldn't be opened");
    EXPECT_EQ(notices->notices()[0].message,
              "No web browser opened “" + QString::fromStdString((pages / "Legal" / "index.html").string()) +
                  "”. You can open it in a web browser yourself.");
}

TEST_F(AgreementPanelTest, ThePromptIsCentredOnItsWindowAndFollowsIt) {
    run(firstLaunch, [&](AgreementPanel *panel) {
        // Two pixels leave room for the halves of odd sizes, which are rounded down on both axes.
        EXPECT_LE((centreOf(panel->frameGeometry()) - centreOf(mainWindow.frameGeometry())).manhattanLength(),
                  2);
        mainWindow.move(120, 90);
        // The move reaches the panel through window events, so the check is repeated until it
        // holds or the limit passes.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return (centreOf(panel->frameGeometry()) - centreOf(mainWindow.frameGeometry()))
                           .manhattanLength() <= 2;
            },
            waitLimit));
        buttonOf(panel, "Agree")->click();
    });
}

TEST_F(AgreementPanelTest, TheMainWindowIsTheFirstVisibleOneNamedMain) {
    EXPECT_EQ(runner.mainWindow(), mainWindow.windowHandle());
    // There is no fallback here: with the main window hidden the answer is null, and a visible
    // phone window doesn't step in.
    mainWindow.hide();
    EXPECT_EQ(runner.mainWindow(), nullptr);
    QWidget phone;
    phone.setObjectName("phone-SER1");
    phone.show();
    EXPECT_EQ(runner.mainWindow(), nullptr);
}
