/*
 * Puts a reporter on a window's content and checks two effects: a callback each time the window
 * becomes the key window, and the title the window list shows for it. Both tests wait for real
 * activation, because the counts depend on the window system's focus changes.
 */
#include <QMainWindow>
#include <QTest>

#include "app/ui/kit/KeyWindowReporter.h"
#include "app/ui/kit/WindowList.h"

#include <gtest/gtest.h>

#include <memory>

using namespace corvane;

namespace {

TEST(KeyWindowReporter, ReportsTheKeyWindowAndListsItUnderItsTitle) {
    QMainWindow window;
    window.setWindowTitle("Corvane");
    auto *content = new QWidget;
    window.setCentralWidget(content);
    int reports = 0;
    KeyWindowReporter *reporter = KeyWindowReporter::install(content, "Pixel 7", [&] { ++reports; });
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(WindowList::menuTitle(&window), "Pixel 7");
    window.setWindowTitle("Something else");
    EXPECT_EQ(WindowList::menuTitle(&window), "Pixel 7")
        << "listed under its own title whatever the window shows";

    // Activating a window that is already active changes nothing, so focus goes to another window
    // and back to raise the count from 1 to 2.
    QMainWindow other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    EXPECT_EQ(reports, 2) << "again at each later activation";

    reporter->setMenuTitle("Work phone");
    EXPECT_EQ(WindowList::menuTitle(&window), "Work phone") << "relisted at once";
}

TEST(KeyWindowReporter, JoiningTheKeyWindowReportsAtOnceAndAnEmptyTitleListsNothing) {
    QMainWindow window;
    window.setWindowTitle("Corvane");
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto *content = new QWidget;
    int reports = 0;
    // Installed while the content has no window. The window it joins is already active and sends
    // no new activation, so the one report must come from the joining itself.
    KeyWindowReporter::install(content, "", [&] { ++reports; });
    window.setCentralWidget(content);
    content->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(WindowList::menuTitle(&window), "Corvane");
}

} // namespace
