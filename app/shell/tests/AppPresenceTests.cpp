/*
 * Checks which kinds of window make the model report a visible window, with AppPresence watching
 * real Qt widgets and no phones involved.
 */
#include <QApplication>
#include <QDialog>
#include <QMainWindow>
#include <QMenu>

#include "app/appmodel/AppModel.h"
#include "app/platform/Defaults.h"
#include "app/platform/EventLog.h"
#include "app/shell/AppPresence.h"
#include "app/transfers/TransferHistory.h"
#include "testsupport/app/InstalledManualClock.h"
#include "testsupport/app/TemporaryXdg.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

// Discovers nothing.
class NoPhones final : public DeviceDiscovery {
public:
    void start() override {}
    void forEachCurrentInterface(const AttachHandler &) override {}
};

// The order of the members matters: the settings, log and history are installed before the model
// and the presence are built, and are removed only after those two are gone.
class AppPresenceTest : public ::testing::Test {
protected:
    TemporaryXdg xdg;
    InstalledManualClock clock;
    std::shared_ptr<Defaults> defaults =
        std::make_shared<Defaults>(Defaults::standardFile(), [](const QString &) {});
    Defaults::Scope installedDefaults{defaults};
    EventLog::Scope log;
    TransferHistory::Scope history{std::make_shared<TransferHistory>()};
    AppModel model{std::make_unique<NoPhones>()};
    AppPresence presence{model};
};

TEST_F(AppPresenceTest, AShownOrMinimisedWindowCountsAndDialogsToolsAndPopupsDoNot) {
    QDialog dialog;
    dialog.show();
    QWidget tool(nullptr, Qt::Tool);
    tool.show();
    QMenu popup;
    // Stays open until the end of the test, as do the dialog and the tool window, so the later
    // false result shows again that none of them counts.
    popup.popup({0, 0});
    EXPECT_FALSE(model.hasVisibleWindow());

    QMainWindow window;
    window.show();
    EXPECT_TRUE(model.hasVisibleWindow());
    window.showMinimized();
    EXPECT_TRUE(model.hasVisibleWindow());

    window.hide();
    EXPECT_FALSE(model.hasVisibleWindow());
    window.show();
    EXPECT_TRUE(model.hasVisibleWindow());
    popup.close();
}

} // namespace
