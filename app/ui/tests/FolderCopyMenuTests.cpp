// The Auto Folder Copy button of a phone's browser, clicked where it is drawn.
#include <QApplication>
#include <QMainWindow>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include "app/appmodel/tests/AppModelFixture.h"
#include "app/ui/browser/BrowserView.h"
#include "app/ui/browser/ContentView.h"
#include "app/ui/kit/AlertDialog.h"
#include "app/ui/tests/WidgetTexts.h"

#include "MTPKit/codec/MTPRootHandle.h"

#include <gtest/gtest.h>

namespace corvane::test {

namespace {

// Adds a pair whose folder on this computer does not exist, clicks the button in a real
// ContentView and follows the failure from FolderSync's status into the browser's error message
// and its open alert. The fixture fills the simulated phone and shows the window before plugging
// the phone in, so the view meets the phone as a new arrival. This helper runs between an action
// and its checks: it settles the clock, delivers events and deferred deletions, then settles the
// clock again for work those started.
void settleAll() {
    ManualClock::settle();
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ManualClock::settle();
}

class FolderCopyMenu : public AppModelTest {
protected:
    void SetUp() override {
        AppModelTest::SetUp();
        Phone made = makePhone("P1");
        const std::uint32_t dcim =
            made->addFolder(mtpkit::sim::PhoneStorage::internalID, mtpkit::MTPRootHandle, "DCIM");
        made->addFile(mtpkit::sim::PhoneStorage::internalID, dcim, "a.jpg", "abc");
        start();
        content = new ContentView(*model, WindowRole::mainWindow(), [](const std::optional<QString> &) {});
        window.setCentralWidget(content);
        window.resize(1100, 640);
        window.show();
        phone = &plugIn(made);
        settleAll();
        ASSERT_NE(content->browserView(), nullptr);
    }
    // The view was built on *model, so it goes before the base TearDown runs. takeCentralWidget()
    // passes ownership back to the caller, which is why it is deleted by hand.
    void TearDown() override {
        delete window.takeCentralWidget();
        settleAll();
        AppModelTest::TearDown();
    }

    // Searches by text and gives nullptr when the toolbar has no such button, so the caller
    // asserts before clicking.
    QToolButton *autoFolderCopy() const {
        for (QToolButton *candidate : content->browserView()->toolbar()->findChildren<QToolButton *>())
            if (candidate->text() == "Auto Folder Copy")
                return candidate;
        return nullptr;
    }

    QMainWindow window;
    ContentView *content = nullptr;
    ConnectedDevice *phone = nullptr;
};

TEST_F(FolderCopyMenu, APairWhoseFolderHereIsMissingSaysSoInTheBrowser) {
    const QString gone = QString::fromStdString((xdg.home() / "Gone").string());
    // The path is under the test's home but is never created, which is what makes the run fail.
    model->folderSync().add({QUuid::createUuid(), "Internal shared storage/DCIM", gone,
                             SyncFolder::Direction::toMac, false, std::nullopt},
                            *phone);
    QToolButton *button = autoFolderCopy();
    ASSERT_NE(button, nullptr);

    // The button's own part, left of its menu arrow.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
    settleAll();

    const BrowserModel &browser = content->browserView()->browser();
    const std::optional<FolderSync::Status> status = model->folderSync().status().begin()->second;
    ASSERT_EQ(status->kind, FolderSync::Status::Kind::failed);
    EXPECT_EQ(browser.errorMessage(), status->message);
    AlertDialog *report = content->browserView()->openAlert();
    ASSERT_NE(report, nullptr);
    EXPECT_TRUE(labelTexts(*report).contains(status->message));
    // The missing folder stops the run before a transfer is queued.
    EXPECT_TRUE(model->transfers().items().empty());
}

} // namespace

} // namespace corvane::test
