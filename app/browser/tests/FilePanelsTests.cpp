#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QWindow>

#include "app/browser/FilePanels.h"
#include "app/browser/tests/ScriptedPanelRunner.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace corvane;
using namespace corvane::test;

namespace {

class FilePanelsTest : public ::testing::Test {
protected:
    // A shown window of this type and name, active or not.
    QWindow &window(Qt::WindowType type, const QString &name, bool active) {
        windows.push_back(std::make_unique<QWindow>());
        QWindow &made = *windows.back();
        made.setFlags(type);
        made.setObjectName(name);
        made.resize(200, 100);
        made.show();
        if (active) {
            made.requestActivate();
            QDeadlineTimer deadline(5000);
            while (QGuiApplication::focusWindow() != &made && !deadline.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return made;
    }

    QWindow *sheetParentOf(const OpenPanel &panel) {
        FilePanels::run(panel);
        return runner->shown.back().sheetParent;
    }

    std::shared_ptr<ScriptedPanelRunner> runner = std::make_shared<ScriptedPanelRunner>();
    PanelRunner::Scope installed{runner};
    std::vector<std::unique_ptr<QWindow>> windows;
};

} // namespace

TEST_F(FilePanelsTest, WithoutAnyWindowAPanelIsModalToTheApplication) {
    runner->results.push_back({PanelRunner::ok, {"/home/me/a.jpg"}});
    const PanelRunner::Result result = FilePanels::run({.title = "Upload to DCIM"});
    EXPECT_EQ(result.response, PanelRunner::ok);
    EXPECT_EQ(result.urls, std::vector<std::filesystem::path>{"/home/me/a.jpg"});
    ASSERT_EQ(runner->shown.size(), 1u);
    EXPECT_EQ(runner->shown[0].panel.title, "Upload to DCIM");
    EXPECT_EQ(runner->shown[0].sheetParent, nullptr);
}

TEST_F(FilePanelsTest, APanelHangsFromTheActiveWindow) {
    runner->main = &window(Qt::Window, "mainWindow-1", false);
    QWindow &active = window(Qt::Window, "browser", true);
    ASSERT_EQ(QGuiApplication::focusWindow(), &active);
    EXPECT_EQ(sheetParentOf({}), &active);
}

TEST_F(FilePanelsTest, OverANoticeOrThePreviewThePanelIsModalToTheApplication) {
    for (const Qt::WindowType panel : {Qt::Dialog, Qt::Tool}) {
        runner->main = &window(Qt::Window, "mainWindow-1", false);
        QWindow &notice = window(panel, "notice", true);
        ASSERT_EQ(QGuiApplication::focusWindow(), &notice);
        EXPECT_EQ(sheetParentOf({}), nullptr);
        windows.clear();
    }
}

TEST_F(FilePanelsTest, WithNoActiveWindowThePanelHangsFromTheMainWindowUnlessItIsAPanel) {
    QWindow &main = window(Qt::Window, "mainWindow-1", false);
    ASSERT_EQ(QGuiApplication::focusWindow(), nullptr);
    runner->main = &main;
    EXPECT_EQ(sheetParentOf({}), &main);
    runner->main = &window(Qt::Dialog, "notice", false);
    EXPECT_EQ(sheetParentOf({}), nullptr);
}
