/*
 * Checks how the application notices a start at login, when it reports that an ordinary window is
 * showing, and where it places a second window. The fixture registers a callback whose reports
 * collect in a vector, and the window tests read the newest one after running the event loop,
 * since a report comes a turn after the change. The login flag is static and outlives a test, so
 * the fixture clears it when it goes.
 */
#include <QApplication>
#include <QDialog>
#include <QScreen>
#include <QTest>

#include "app/platform/EventLog.h"
#include "app/ui/shell/AppPresence.h"
#include "testsupport/app/LogLines.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

class AppPresenceTest : public ::testing::Test {
protected:
    AppPresenceTest() {
        AppPresence::setUp(
            {"corvane"}, [this](bool visible) { reports.push_back(visible); }, &owner);
    }
    ~AppPresenceTest() override { AppPresence::launchedAtLogin = false; }

    // The last report once the window events have been counted.
    std::optional<bool> settled() {
        // One pass delivers the window's events, the next runs what they left for a later turn.
        // Without a report the result is nullopt, which equals neither true nor false, so silence
        // fails both expectations.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        return reports.empty() ? std::nullopt : std::optional<bool>(reports.back());
    }

    EventLog::Scope eventLog;
    QObject owner;
    std::vector<bool> reports;
};

} // namespace

TEST_F(AppPresenceTest, OnlyTheBackgroundOptionMarksALaunchAtLogin) {
    struct Case {
        QStringList arguments;
        bool expected;
    };
    // The option must match whole and stand after the first entry, which is the program's name.
    const Case cases[] = {
        {{"corvane"}, false},
        {{"corvane", "--background"}, true},
        {{"corvane", "-platform", "offscreen", "--background"}, true},
        {{"corvane", "--background=yes"}, false},
        {{"--background"}, false}, // the program's own name
        {{"corvane", "background"}, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AppPresence::detectLoginLaunch(c.arguments), c.expected)
            << c.arguments.join(' ').toStdString();
}

TEST_F(AppPresenceTest, ALoginLaunchIsLogged) {
    QObject another;
    // The fixture has already set up an ordinary launch, so the single log line expected below
    // also shows that such a launch logs nothing.
    AppPresence::setUp(
        {"corvane", "--background"}, [](bool) {}, &another);
    EXPECT_TRUE(AppPresence::launchedAtLogin);
    EXPECT_EQ(logLines(), QStringList{"Started at login, in the tray"});
}

TEST_F(AppPresenceTest, TheModelHearsOneTurnLaterWhetherAnOrdinaryWindowIsVisibleOrMinimised) {
    QWidget window;
    window.show();
    EXPECT_TRUE(reports.empty()) << "not before the next turn";
    EXPECT_EQ(settled(), true);

    window.showMinimized();
    EXPECT_EQ(settled(), true) << "minimised still counts";

    window.close();
    EXPECT_EQ(settled(), false);
}

TEST_F(AppPresenceTest, DialogsAndToolWindowsAloneDoNotCount) {
    QDialog notice;
    notice.show();
    QWidget tool(nullptr, Qt::Tool);
    tool.show();
    EXPECT_EQ(settled(), false);
    EXPECT_FALSE(AppPresence::hasVisibleWindow());
}

TEST_F(AppPresenceTest, AWindowIsCentredOnTheMainWindowAndKeptOnItsScreen) {
    QWidget main;
    main.setObjectName("main");
    main.setGeometry(200, 150, 800, 600);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    QWidget settings;
    settings.setObjectName("settings");
    settings.resize(400, 300);
    settings.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&settings));
    AppPresence::centre(&settings);
    // Within the frame's border, which some platforms count differently when moving.
    EXPECT_NEAR(settings.frameGeometry().center().x(), main.frameGeometry().center().x(), 4);
    EXPECT_NEAR(settings.frameGeometry().center().y(), main.frameGeometry().center().y(), 4);

    const QRect visible = main.screen()->availableGeometry();
    // Too large for the screen both ways, so one side must stick out: with the right edge held and
    // 200 pixels too many, the left edge lies about 200 outside.
    settings.resize(visible.width() + 200, visible.height() + 100);
    AppPresence::centre(&settings);
    EXPECT_NEAR(settings.frameGeometry().right(), visible.right(), 4) << "wider: aligned right";
    EXPECT_NEAR(settings.frameGeometry().top(), visible.top(), 4) << "taller: aligned to the top";
}

TEST_F(AppPresenceTest, WithoutAMainWindowAWindowStaysWhereItIs) {
    // No window is named "main" here, so there is nothing to centre on.
    QWidget settings;
    settings.setObjectName("settings");
    settings.setGeometry(30, 40, 300, 200);
    settings.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&settings));
    const QPoint before = settings.pos();
    AppPresence::centre(&settings);
    EXPECT_EQ(settings.pos(), before);
}
