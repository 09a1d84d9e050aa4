#include <QApplication>
#include <QTest>
#include <QTimer>

#include "app/appmodel/AppModel.h"
#include "app/browser/PanelRunner.h"
#include "app/browser/QuickLook.h"
#include "app/platform/Defaults.h"
#include "app/platform/Notice.h"
#include "app/shell/LegacyMigration.h"
#include "app/shell/tests/AgreedTerms.h"
#include "app/ui/browser/BrowserWindow.h"
#include "app/ui/shell/AgreementPanelRunner.h"
#include "app/ui/shell/AppKitNoticePresenter.h"
#include "app/ui/shell/CorvaneApp.h"
#include "app/ui/shell/FileDialogRunner.h"
#include "testsupport/app/TemporaryXdg.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace corvane;

namespace {

// The application takes the process's model, made once and never ended; a test's own is
// made by its application and goes with the test, so that no later test meets it.
AppModel::Scope freshModel() { return AppModel::Scope(nullptr); }

} // namespace

TEST(CorvaneApp, TakesOverFromTheEarlierProductBeforeTheModelAndInstallsTheRealSeams) {
    TemporaryXdg xdg;
    const LegacyMigration::Places places = LegacyMigration::standardPlaces();
    std::filesystem::create_directories(places.oldSettings.parent_path());
    std::ofstream(places.oldSettings) << R"({"viewMode": "columns", "resumeTransfers": "yes"})";
    std::filesystem::create_directories(places.oldHistory);
    std::ofstream(places.oldHistory / "SERIAL.json") << "[]";
    const AppModel::Scope ownModel = freshModel();

    {
        CorvaneApp app({"corvane"});
        ASSERT_TRUE(app.isFirstCopy());
        EXPECT_EQ(Defaults::shared().string("viewMode"), "columns");
        EXPECT_FALSE(Defaults::shared().boolean("resumeTransfers").has_value()) << "reads as the default";
        EXPECT_TRUE(std::filesystem::exists(places.history / "SERIAL.json"));
        EXPECT_FALSE(std::filesystem::exists(places.oldHistory));
        EXPECT_EQ(&AppModel::shared(), &app.model());
        EXPECT_NE(dynamic_cast<AppKitNoticePresenter *>(&Notice::presenter()), nullptr);
        EXPECT_NE(dynamic_cast<AgreementPanelRunner *>(&AgreementRunner::shared()), nullptr);
        EXPECT_NE(dynamic_cast<FileDialogRunner *>(&PanelRunner::shared()), nullptr);
    }
    // The settings were written on the way out.
    EXPECT_EQ(Defaults::read(Defaults::standardFile()).value_or(nlohmann::json())["viewMode"], "columns");
}

// An ended application takes its preview window and its way to its browsers with it: one
// made after it in the same process starts clean.
TEST(CorvaneApp, LeavesNoWindowBehindOnceItEnds) {
    TemporaryXdg xdg;
    const AppModel::Scope ownModel = freshModel();
    const QWidgetList before = QApplication::topLevelWidgets();
    {
        CorvaneApp app({"corvane"});
        ASSERT_TRUE(app.isFirstCopy());
        test::agreeToTerms();
        app.launch();
        EXPECT_NE(QuickLook::shared().panel(), nullptr);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(QuickLook::shared().panel(), nullptr);
    for (QWidget *window : QApplication::topLevelWidgets())
        EXPECT_TRUE(before.contains(window)) << window->metaObject()->className();
}

// Corvane stays until it is quit: a later start or the tray brings its window back.
TEST(CorvaneApp, ClosingTheLastWindowDoesNotQuit) {
    TemporaryXdg xdg;
    const AppModel::Scope ownModel = freshModel();
    CorvaneApp app({"corvane"});
    ASSERT_TRUE(app.isFirstCopy());
    test::agreeToTerms();
    app.launch();
    QWidget *window = nullptr;
    for (QWidget *shown : QApplication::topLevelWidgets())
        if (qobject_cast<BrowserWindow *>(shown) != nullptr && shown->isVisible())
            window = shown;
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));

    // The end the last window's closing would post comes before the test's own.
    QTimer::singleShot(0, window, [window] {
        window->close();
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(7); });
    });
    EXPECT_EQ(QApplication::exec(), 7);
    EXPECT_FALSE(window->isVisible());
}
