// The window content and its sidebar over the app model, with simulated phones.
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include "app/appmodel/tests/AppModelFixture.h"
#include "app/browser/BrowserModel.h"
#include "app/browser/MTPObjectDisplay.h"
#include "app/browser/tests/ScriptedPanelRunner.h"
#include "app/services/Diagnostics.h"
#include "app/services/StatusCheck.h"
#include "app/shell/LicenseAgreement.h"
#include "app/shell/tests/ScriptedAgreementRunner.h"
#include "app/ui/browser/BrowserView.h"
#include "app/ui/browser/BrowserWindow.h"
#include "app/ui/browser/ContentView.h"
#include "app/ui/browser/SidebarStatus.h"
#include "app/ui/browser/SidebarView.h"
#include "app/ui/browser/StorageRow.h"
#include "app/ui/files/DropOverlay.h"
#include "app/ui/files/FileListModel.h"
#include "app/ui/files/FileTableView.h"
#include "app/ui/kit/AlertDialog.h"
#include "app/ui/kit/ElidedLabel.h"
#include "app/ui/kit/WindowList.h"
#include "app/ui/status/BatteryBadge.h"
#include "app/ui/status/PhoneInfoView.h"
#include "app/ui/tests/WidgetTexts.h"
#include "app/ui/tools/FreeUpSpaceSheet.h"
#include "app/ui/tools/MoveToNewPhoneSheet.h"
#include "app/ui/tools/PhoneStorageSheet.h"
#include "app/ui/transfers/TransferPeek.h"
#include "app/ui/transfers/TransferRow.h"
#include "app/ui/transfers/TransferSummaryButton.h"
#include "app/ui/transfers/TransfersButtonLabel.h"
#include "app/ui/transfers/TransfersPanelModel.h"
#include "app/ui/transfers/TransfersView.h"

#include "MTPKit/codec/MTPRootHandle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>

namespace corvane::test {

namespace {

using namespace std::chrono_literals;

using Detail = ContentView::Detail;

// Settles twice with Qt's events in between, because handling a posted event can start further
// work on the clock's side, which would otherwise still be pending when the test looks.
void settleAll() {
    ManualClock::settle();
    QApplication::processEvents();
    ManualClock::settle();
}

// A retried download first finds its file on the phone again, on the phone's own queue,
// before it is queued: settle until that answer has come back.
bool settlesInto(const std::function<bool()> &done) {
    // Settles before each look at the condition and gives up after 30 seconds of real time. A
    // timeout only returns false, so the caller has to check the result.
    return QTest::qWaitFor(
        [&] {
            settleAll();
            return done();
        },
        30'000);
}

// The result points into `commands`, so the list has to outlive it; with a temporary list it can
// only be compared with null. Separators are empty entries and are passed over.
const MenuCommand *entry(const MenuCommands &commands, const QString &title) {
    for (const std::optional<MenuCommand> &command : commands)
        if (command && command->title == title)
            return &*command;
    return nullptr;
}

// A missing button fails the test but returns only from this function, so the caller goes on with
// its next line.
void press(QWidget &dialog, const QString &title) {
    QAbstractButton *found = button(dialog, title);
    ASSERT_NE(found, nullptr) << title.toStdString();
    found->click();
}

} // namespace

TEST(WindowDetail, FirstMatchWins) {
    struct Case {
        const char *name;
        ContentView::DetailState state;
        Detail shown;
    };
    // Each case names only what differs from the defaults, under which the phones count as ready.
    // The order shows in the first case, where a selected storage wins over everything else, and
    // in the second: without phones a phone window says its phone is gone, while the main window
    // says there is no device.
    const Case cases[] = {
        {"a storage is selected", {.hasBrowser = true, .hasPhones = true}, Detail::browser},
        {"phone window without its phone", {.isPhoneWindow = true}, Detail::disconnectedPhone},
        {"main window without phones", {}, Detail::noDevice},
        {"one phone connecting", {.hasPhones = true, .allReady = false}, Detail::deviceStatus},
        {"phone window connecting",
         {.isPhoneWindow = true, .hasPhones = true, .allReady = false},
         Detail::deviceStatus},
        {"every phone ready, nothing selected", {.hasPhones = true}, Detail::selectStorage},
    };
    for (const Case &test : cases)
        EXPECT_EQ(ContentView::chooseDetail(test.state), test.shown) << test.name;
}

TEST(SidebarStatusTable, WhatAPhoneThatIsNotReadySays) {
    using State = ConnectedDevice::State;
    using Button = SidebarStatus::Button;
    struct Case {
        const char *name;
        State state;
        std::optional<SidebarStatus> status;
    };
    // The one icon shared by the three cases in which something else holds the phone.
    const QString held = QStringLiteral("lock.trianglebadge.exclamationmark");
    // Quitting the owner is offered only with a process ID: Shotwell with 4242 gets the button,
    // Shotwell without one only the advice. An unnamed owner becomes "another app". The failure's
    // text is passed on as it is, <b> included, and a ready phone has no status at all.
    const Case cases[] = {
        {"connecting", State::connecting(), SidebarStatus{"Connecting…", {}, false, {}, Button::none, {}}},
        {"locked", State::locked(),
         SidebarStatus{"Unlock phone to continue", "lock", false, {}, Button::none, {}}},
        {"held by a known process", State::inUse(mtpkit::USBOwner{"Shotwell", 4242}),
         SidebarStatus{"In use by Shotwell", held, true, "Quit it to connect.", Button::quitOwner,
                       "Quit Shotwell"}},
        {"held without a process ID", State::inUse(mtpkit::USBOwner{"Shotwell", std::nullopt}),
         SidebarStatus{"In use by Shotwell", held, true, "Quit it to connect.", Button::none, {}}},
        {"held by someone unknown", State::inUse(std::nullopt),
         SidebarStatus{"In use by another app", held, true, "Quit it to connect.", Button::none, {}}},
        {"failed", State::failed("The phone didn't answer <b>"),
         SidebarStatus{"Not connected", "exclamationmark.triangle", true, "The phone didn't answer <b>",
                       Button::tryAgain, "Try Again"}},
        {"ready", State::ready(), std::nullopt},
    };
    for (const Case &test : cases)
        EXPECT_EQ(SidebarStatus::of(test.state), test.status) << test.name;
}

class WindowContent : public AppModelTest {
protected:
    void TearDown() override {
        // Order matters here. Open popups are closed one by one until none is left, then the
        // windows go while the model their contents refer to still exists, and settling lets the
        // remaining work finish before the base class takes the model down.
        while (QWidget *open = QApplication::activePopupWidget())
            open->close();
        windows.clear();
        settleAll();
        AppModelTest::TearDown();
    }

    // A window of this role, shown, recording the windows it asks for.
    ContentView &window(WindowRole role) {
        auto made = std::make_unique<QMainWindow>();
        // The callback gets the phone's key, or nothing for the main window, which is noted as
        // "main". The window takes the content over when it becomes the central widget.
        auto *content = new ContentView(*model, role, [this](const std::optional<QString> &key) {
            opened.push_back(key.value_or(QStringLiteral("main")));
        });
        made->setCentralWidget(content);
        made->resize(1100, 640);
        made->show();
        // Kept until TearDown, so the returned reference stays good for the whole test, even after
        // the window was closed. The newest window is at the back, which some tests rely on.
        windows.push_back(std::move(made));
        settleAll();
        return *content;
    }

    std::vector<std::unique_ptr<QMainWindow>> windows;
    // The windows asked for, in order: a phone's key, or "main".
    std::vector<QString> opened;
};

TEST_F(WindowContent, TheDetailFollowsThePhonesAndTheSelection) {
    start();
    ContentView &main = window(WindowRole::mainWindow());
    EXPECT_EQ(main.detail(), Detail::noDevice);
    EXPECT_EQ(main.windowListTitle(), "Corvane");
    // With no storage chosen by the test, plugging in the phone is enough to bring up its files,
    // so the detail goes straight from no device to the browser.
    ConnectedDevice &pixel = plugIn(makePhone("P1"));
    settleAll();
    EXPECT_EQ(main.detail(), Detail::browser);
    EXPECT_EQ(main.windowListTitle(), "Pixel_7");
    EXPECT_EQ(WindowList::menuTitle(main.window()), "Pixel_7");
    ASSERT_NE(main.browserView(), nullptr);
    pixel.setNickname("Tom & Jerry");
    settleAll();
    EXPECT_EQ(WindowList::menuTitle(main.window()), "Tom & Jerry") << "the nickname as soon as it is given";
    // Unplugging removes the browser view itself, not just its contents, and the title falls back
    // to the app's name, so no trace of the nickname is left in the window list.
    unplug(phones.front());
    settleAll();
    EXPECT_EQ(main.detail(), Detail::noDevice);
    EXPECT_EQ(main.browserView(), nullptr);
    EXPECT_EQ(WindowList::menuTitle(main.window()), "Corvane");
}

TEST_F(WindowContent, TwoPhoneWindowsRequestedInOneTurnOpenInOrder) {
    ContentView &main = window(WindowRole::mainWindow());
    // Making the window may already have asked for others, so the record starts afresh here.
    opened.clear();
    // The keys are given as B, A so that sorting them would show. The model's list is emptied as
    // the windows are asked for, and so the further call below finds nothing and the count stays
    // at 2.
    model->setWindowsToOpen({QStringLiteral("B"), QStringLiteral("A")});
    EXPECT_EQ(opened, (std::vector<QString>{"B", "A"}));
    EXPECT_TRUE(model->windowsToOpen().empty());
    main.openRequestedWindows();
    EXPECT_EQ(opened.size(), 2u);
}

TEST_F(WindowContent, ABusyEjectAsksOnlyInTheActiveWindow) {
    start();
    ConnectedDevice &first = plugIn(makePhone("P1"));
    // Kept apart from the device, because the reference is no longer usable once the phone has
    // been ejected at the end.
    const std::uint64_t firstID = first.id();
    plugIn(makePhone("P2", "Galaxy"));
    ContentView &main = window(WindowRole::mainWindow());
    ContentView &phoneWindow = window(WindowRole::phone(first.historyKey()));
    // The request is made on the model, which both windows follow; the active role decides which
    // of them puts the question.
    model->setActiveRole(WindowRole::mainWindow());
    // A queued copy is what makes the phone busy, and being busy is what gives the question its
    // text about running transfers.
    queueDownload(first, "a.jpg");
    ASSERT_TRUE(model->isBusy(first));

    model->setEjectRequest(&first);
    ASSERT_NE(main.ejectConfirmation(), nullptr);
    EXPECT_EQ(phoneWindow.ejectConfirmation(), nullptr);
    EXPECT_EQ(main.ejectConfirmation()->windowTitle(), "Eject “Pixel_7” now?");
    EXPECT_TRUE(
        labelTexts(*main.ejectConfirmation())
            .contains("Transfers or Auto Folder Copy are running on this phone. They stop now and continue "
                      "when the phone is connected again."));
    press(*main.ejectConfirmation(), "Cancel");
    settleAll();
    // Cancel has to withdraw the request too, or the second request below would change nothing and
    // no question would open.
    EXPECT_EQ(model->ejectRequest(), nullptr);
    EXPECT_NE(model->device(first.id()), nullptr);

    // With resuming switched off, the sentence must not promise that the copies continue, so it
    // ends after "They stop now."
    defaults->set("resumeTransfers", false);
    model->setEjectRequest(&first);
    ASSERT_NE(main.ejectConfirmation(), nullptr);
    EXPECT_TRUE(labelTexts(*main.ejectConfirmation())
                    .contains("Transfers or Auto Folder Copy are running on this phone. They stop now."));
    press(*main.ejectConfirmation(), "Eject");
    settleAll();
    EXPECT_EQ(model->device(firstID), nullptr);
    EXPECT_EQ(model->ejectRequest(), nullptr);
}

TEST_F(WindowContent, TheToolbarEjectsAnIdlePhoneAtOnceAndAsksAboutABusyOne) {
    start();
    ConnectedDevice &pixel = plugIn(makePhone("P1"));
    const std::uint64_t id = pixel.id();
    ContentView &main = window(WindowRole::mainWindow());
    model->setActiveRole(WindowRole::mainWindow());
    ASSERT_NE(main.browserView(), nullptr);
    // Looked up anew for each use instead of being kept across the settling in between. Gives
    // nullptr when the toolbar has no such action.
    auto ejectAction = [&]() -> QAction * {
        for (QAction *action : main.browserView()->toolbar()->actions())
            if (action->text() == "Eject")
                return action;
        return nullptr;
    };
    ASSERT_NE(ejectAction(), nullptr);
    EXPECT_EQ(ejectAction()->toolTip(), "Eject Pixel_7 so it's safe to unplug");
    queueDownload(pixel, "a.jpg");
    // With a copy queued the action only files a request, and the phone stays until the question
    // is answered.
    ejectAction()->trigger();
    EXPECT_EQ(model->ejectRequest(), &pixel);
    ASSERT_NE(main.ejectConfirmation(), nullptr);
    press(*main.ejectConfirmation(), "Cancel");
    settleAll();
    // Nothing is named, so the copies of every phone are cancelled; the phone is idle afterwards
    // and the same action now ejects it without a question.
    model->transfers().cancelAll(std::nullopt);
    settleAll();
    ASSERT_FALSE(model->isBusy(pixel));
    ejectAction()->trigger();
    settleAll();
    EXPECT_EQ(model->device(id), nullptr);
    EXPECT_EQ(main.ejectConfirmation(), nullptr);
}

TEST_F(WindowContent, AnEjectRequestGoesWithItsPhone) {
    start();
    ConnectedDevice &pixel = plugIn(makePhone("P1"));
    const std::uint64_t id = pixel.id();
    ContentView &main = window(WindowRole::mainWindow());
    model->setActiveRole(WindowRole::mainWindow());
    // Set directly on the model, so the question opens even though this phone is idle; the toolbar
    // would have ejected it at once.
    model->setEjectRequest(&pixel);
    // A guarded pointer, because the dialog may be deleted together with the request when the
    // phone goes. It then turns null and the press below is left out.
    QPointer<AlertDialog> confirmation = main.ejectConfirmation();
    ASSERT_NE(confirmation, nullptr);
    unplug(phones.front());
    settleAll();
    EXPECT_EQ(model->device(id), nullptr);
    EXPECT_EQ(model->ejectRequest(), nullptr);
    // Whatever is left of the dialog acts on nothing.
    if (confirmation && button(*confirmation, "Eject"))
        press(*confirmation, "Eject");
    settleAll();
    // Being unplugged is not being ejected, and a late press on Eject must not count as one
    // either.
    EXPECT_TRUE(model->ejected().empty());
}

TEST_F(WindowContent, ClosingAPhoneWindowReturnsItsPhone) {
    start();
    ConnectedDevice &pixel = plugIn(makePhone("P1"));
    plugIn(makePhone("P2", "Galaxy"));
    window(WindowRole::mainWindow());
    // Showing the window is enough to claim the phone: its key is listed under the phone windows
    // and the main window is left with one phone of two.
    window(WindowRole::phone(pixel.historyKey()));
    ASSERT_TRUE(model->phoneWindows().contains(pixel.historyKey()));
    EXPECT_EQ(model->devices(WindowRole::mainWindow()).size(), 1u);
    // close() only hides the window here, as `windows` still owns it. The phone must come back at
    // that moment and not when the window is deleted.
    windows.back()->close();
    settleAll();
    EXPECT_FALSE(model->phoneWindows().contains(pixel.historyKey()));
    EXPECT_EQ(model->devices(WindowRole::mainWindow()).size(), 2u);
}

TEST_F(WindowContent, APhoneWindowOpensTheMainWindowOnlyWhenItsPhoneIsMovedBackWhileItShows) {
    start();
    ConnectedDevice &pixel = plugIn(makePhone("P1"));
    plugIn(makePhone("P2", "Galaxy"));
    // Both ways end with the phone back and its window gone. They differ in whether the main
    // window is asked for: not when the user closed the window, but certainly when the phone was
    // moved back, as it would otherwise be nowhere to be seen. No main window is open here.
    for (const bool closedByHand : {true, false}) {
        SCOPED_TRACE(closedByHand ? "closed by hand" : "moved back");
        window(WindowRole::phone(pixel.historyKey()));
        QMainWindow &own = *windows.back();
        opened.clear();
        if (closedByHand)
            own.close();
        else
            model->moveToMainWindow(pixel.historyKey());
        settleAll();
        EXPECT_FALSE(model->phoneWindows().contains(pixel.historyKey()));
        EXPECT_FALSE(own.isVisible());
        // Several requests for the main window are as good as one, so only more than none is
        // compared.
        EXPECT_EQ(std::ranges::count(opened, QStringLiteral("main")) > 0, !closedByHand);
    }
}

// Goes by the accessible name, which stays the same whatever shortcut the tooltip mentions. Gives
// nullptr when there is no such button.
QToolButton *closeButton(const TransfersView &panel) {
    for (QToolButton *candidate : panel.findChildren<QToolButton *>())
        if (candidate->accessibleName() == "Hide Transfers")
            return candidate;
    return nullptr;
}

// At the window's opening size with Transfers beside the files, the list still shows its
// kinds and its headings whole, in the folder and in a search of its subfolders, where the
// names and places give way instead.
TEST_F(WindowContent, TheListShowsItsTextsWholeBesideTransfersAtTheOpeningSize) {
    defaults->set("viewMode", std::string("list"));
    start();
    const Phone phone = makePhone("P1");
    const std::uint32_t internal = mtpkit::sim::PhoneStorage::internalID;
    const std::uint32_t documents = phone->addFolder(internal, mtpkit::MTPRootHandle, "Documents");
    phone->addFile(internal, mtpkit::MTPRootHandle, "notes.txt", "x");
    // Lies one folder down, so the search for "kinds" finds it only when subfolders are included,
    // and the column for places has something to show.
    phone->addFile(internal, documents, "kinds.txt", "x");
    plugIn(phone);
    ContentView &main = window(WindowRole::mainWindow());
    model->state(WindowRole::mainWindow()).setShowTransfers(true);
    settleAll();
    ASSERT_NE(main.transfersPanel(), nullptr);
    ASSERT_NE(main.browserView(), nullptr);
    FileTableView *table = main.browserView()->tableView();
    ASSERT_NE(table, nullptr);
    ASSERT_TRUE(table->isVisible());

    mtpkit::MTPObject text;
    text.name = "notes.txt";
    // The expected text comes from the function that describes kinds, not from a literal, so the
    // measured width fits whatever wording it gives.
    const QString kind = kindDescription(text);
    // Item text is drawn inside the style's focus margin plus one pixel, on both sides, so a text
    // needs its own width and twice this.
    const int margin = table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1;
    const auto expectKindsWhole = [&](const char *where) {
        SCOPED_TRACE(where);
        const QHeaderView *header = table->header();
        const int last = header->count() - 1;
        ASSERT_EQ(table->model()->headerData(last, Qt::Horizontal).toString(), "Kind");
        // The width really in sight: from where the last column starts to the edge of the
        // viewport. A column reaching past that edge would have a larger width of its own, and its
        // text would be cut all the same.
        const int shown = table->viewport()->width() - header->sectionViewportPosition(last);
        EXPECT_GE(shown, table->fontMetrics().horizontalAdvance(kind) + 2 * margin) << kind.toStdString();
        EXPECT_GE(shown, header->fontMetrics().horizontalAdvance("Kind") + 2 * margin);
        EXPECT_FALSE(table->horizontalScrollBar()->isVisible());
    };
    expectKindsWhole("the folder");

    BrowserModel &browser = main.browserView()->browser();
    // Scope and text are set first and the search is then run at once, so the test does not depend
    // on any delay after typing.
    browser.setSearchScope(BrowserModel::SearchScope::subfolders);
    browser.setSearchText("kinds");
    browser.runSearch();
    settleAll();
    ASSERT_TRUE(browser.searchResults().has_value());
    // The fifth column is the place of each result. It takes width from the others, which makes
    // this the tighter of the two checks.
    ASSERT_EQ(table->model()->columnCount(), 5) << "the places show";
    expectKindsWhole("a search of the subfolders");
}

TEST_F(WindowContent, TheToggleAndTheSummaryOpenOnlyTheirOwnWindowsPanel) {
    start();
    ConnectedDevice &pixel = plugIn(makePhone("P1"));
    ConnectedDevice &galaxy = plugIn(makePhone("P2", "Galaxy"));
    ContentView &main = window(WindowRole::mainWindow());
    // Opening this window takes the Galaxy out of the main window, so the Pixel is the only phone
    // the main window's panel can be about.
    ContentView &own = window(WindowRole::phone(galaxy.historyKey()));
    ASSERT_NE(main.browserView(), nullptr);
    auto *toggle = main.browserView()->toolbar()->findChild<TransfersButtonLabel *>();
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->toolTip(), "Show transfers");
    toggle->click();
    settleAll();
    ASSERT_NE(main.transfersPanel(), nullptr);
    EXPECT_TRUE(main.transfersPanel()->isVisible());
    EXPECT_EQ(main.transfersPanel()->model().device(), &pixel);
    // The panel belongs to one window's state, so opening it in the main window leaves the other
    // window without one.
    EXPECT_EQ(own.transfersPanel(), nullptr);
    QToolButton *close = closeButton(*main.transfersPanel());
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->toolTip(), "Hide transfers (Ctrl+Shift+T)");
    close->click();
    settleAll();
    // Hiding removes the panel instead of keeping it hidden, and the window's state is switched
    // off with it; were the state left on, the panel would be due to come back.
    EXPECT_EQ(main.transfersPanel(), nullptr);
    EXPECT_FALSE(model->state(WindowRole::mainWindow()).showTransfers());

    // The copy is on the Galaxy, so the button at the foot of the sidebar appears in the Galaxy's
    // own window.
    queueDownload(galaxy, "a.jpg");
    settleAll();
    auto *summary = own.sidebar()->findChild<TransferSummaryButton *>();
    ASSERT_NE(summary, nullptr);
    ASSERT_TRUE(summary->isVisible());
    summary->click();
    // The click opens a small preview first; the panel is opened only from the button inside it.
    ASSERT_NE(summary->peek(), nullptr);
    press(*summary->peek(), "Show Transfers");
    settleAll();
    ASSERT_NE(own.transfersPanel(), nullptr);
    EXPECT_EQ(own.transfersPanel()->model().device(), &galaxy);
    EXPECT_EQ(main.transfersPanel(), nullptr);
}

// At the default size with the panel open, the search field stays in sight beside the
// toolbar, Ctrl+F reaches it, and the list needs no sideways bar.
TEST_F(WindowContent, WithThePanelOpenSearchStaysInSightAndTheListFits) {
    start();
    defaults->set("viewMode", std::string("list"));
    plugIn(makePhone("P1"));
    ContentView &main = window(WindowRole::mainWindow());
    // Shortcuts and keyboard focus belong to the active window, so Ctrl+F below would reach
    // nothing without this.
    QApplication::setActiveWindow(main.window());
    BrowserView *browser = main.browserView();
    ASSERT_NE(browser, nullptr);
    QToolBar *toolbar = browser->toolbar();
    QTest::mouseClick(toolbar->findChild<TransfersButtonLabel *>(), Qt::LeftButton);
    settleAll();
    ASSERT_NE(main.transfersPanel(), nullptr);
    QApplication::processEvents();

    QLineEdit *search = browser->searchBox();
    ASSERT_TRUE(search->isVisible());
    // The search field and the panel have different parents, so both are translated into the
    // window's coordinates before they are compared.
    const QRect searchInWindow(search->mapTo(main.window(), QPoint()), search->size());
    EXPECT_TRUE(main.window()->rect().contains(searchInWindow));
    // Lying inside the window is not enough: the field must also end to the left of the panel's
    // left edge, or the two would overlap.
    EXPECT_LT(searchInWindow.right(), main.transfersPanel()->mapTo(main.window(), QPoint()).x());
    QTest::keyClick(main.window(), Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(search->hasFocus());

    EXPECT_FALSE(browser->tableView()->horizontalScrollBar()->isVisible());
    // The header's length is the sum of its column widths, so this holds even if the bar were
    // merely switched off.
    EXPECT_LE(browser->tableView()->header()->length(), browser->tableView()->viewport()->width());
}

namespace {

// What the list's style leaves a cell for its text, less the margins it draws it within,
// holds the whole text: nothing of it is cut.
bool showsWhole(const QTreeView &view, const QModelIndex &index) {
    // Asks the style as the list would when drawing the cell. Without HasDisplay the style would
    // take the item to have no text and leave no proper room for it.
    QStyleOptionViewItem option;
    option.initFrom(&view);
    option.rect = view.visualRect(index);
    option.text = index.data().toString();
    option.features = QStyleOptionViewItem::HasDisplay;
    const QRect text = view.style()->subElementRect(QStyle::SE_ItemViewItemText, &option, &view);
    const int margin = view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 1;
    // The text may fill the rectangle less the margin on both sides; one pixel more and the list
    // would shorten it.
    return view.fontMetrics().horizontalAdvance(option.text) <= text.width() - 2 * margin;
}

} // namespace

// At the window's opening size, with and without the Transfers panel, and in search results:
// a date and a kind read whole, and the main actions stay out of the "»" menu.
TEST_F(WindowContent, AtTheOpeningSizeDatesKindsAndTheMainActionsShowWhole) {
    start();
    defaults->set("viewMode", std::string("list"));
    const Phone phone = makePhone("P1");
    const std::uint32_t notes = phone->addFile(mtpkit::sim::PhoneStorage::internalID, mtpkit::MTPRootHandle,
                                               "notes.txt", "plain words");
    plugIn(phone);
    ContentView &main = window(WindowRole::mainWindow());
    BrowserView *browser = main.browserView();
    ASSERT_NE(browser, nullptr);
    FileTableView *table = browser->tableView();
    // The column's number is looked up on each call because the shown columns change: a search
    // adds one, which moves those behind it. The row is found by the file's handle, so sorting
    // does not matter.
    const auto cell = [&](FileListModel::Column column) {
        const std::vector<FileListModel::Column> &columns = table->rows().shownColumns();
        const auto at = std::find(columns.begin(), columns.end(), column);
        return table->rows().indexOf(notes).siblingAtColumn(static_cast<int>(at - columns.begin()));
    };
    // Settles before it looks, so a caller can change the window and check at once. The label is
    // traced, as the same expectations run three times.
    const auto check = [&](const char *what) {
        settleAll();
        QApplication::processEvents();
        SCOPED_TRACE(what);
        EXPECT_TRUE(showsWhole(*table, cell(FileListModel::Column::modified)))
            << cell(FileListModel::Column::modified).data().toString().toStdString();
        EXPECT_EQ(cell(FileListModel::Column::kind).data().toString(), "plain text document");
        EXPECT_TRUE(showsWhole(*table, cell(FileListModel::Column::kind)));
        EXPECT_FALSE(table->horizontalScrollBar()->isVisible());
        QToolBar *toolbar = browser->toolbar();
        for (const QString title : {"New Folder", "Upload", "Download", "Delete"}) {
            const QList<QAction *> actions = toolbar->actions();
            const auto action = std::find_if(actions.begin(), actions.end(),
                                             [&](const QAction *each) { return each->text() == title; });
            ASSERT_NE(action, actions.end()) << title.toStdString();
            // The toolbar hides the widgets of items it moves into the "»" menu, so being visible
            // within the toolbar means the button is really on it.
            EXPECT_TRUE(toolbar->widgetForAction(*action)->isVisibleTo(toolbar)) << title.toStdString();
        }
    };
    check("the list alone");
    model->state(WindowRole::mainWindow()).setShowTransfers(true);
    check("with the Transfers panel");
    // The panel is closed again, so the third check measures only the column the search adds.
    model->state(WindowRole::mainWindow()).setShowTransfers(false);
    browser->browser().setSearchText("notes");
    browser->browser().setSearchScope(BrowserModel::SearchScope::subfolders);
    browser->browser().runSearch();
    check("search results");
    // Looked at after the check, because the settling in there is what lets the search finish.
    ASSERT_TRUE(browser->browser().searchResults().has_value());
    EXPECT_EQ(table->rows().shownColumns().size(), 5u) << "the Location column shows";
}

// Narrower, the toolbar's items that do not fit are in its "»" menu, and act from there.
TEST_F(WindowContent, TheToolbarsOverflowMenuHoldsTheItemsThatDoNotFit) {
    start();
    plugIn(makePhone("P1"));
    ContentView &main = window(WindowRole::mainWindow());
    BrowserView *browser = main.browserView();
    ASSERT_NE(browser, nullptr);
    // 820 instead of the usual 1100 wide, and the panel takes its share too, so the toolbar cannot
    // hold its items.
    main.window()->resize(820, 640);
    model->state(WindowRole::mainWindow()).setShowTransfers(true);
    settleAll();
    QApplication::processEvents();
    QToolBar *toolbar = browser->toolbar();
    // This is the object name Qt gives a toolbar's own "»" button; it exists before it is needed,
    // so its visibility is checked separately.
    auto *more = toolbar->findChild<QToolButton *>("qt_toolbar_ext_button");
    ASSERT_NE(more, nullptr);
    ASSERT_TRUE(more->isVisible());
    EXPECT_TRUE(browser->searchBox()->isVisible());
    // The menu runs its own loop: it is read while open, then closed.
    QStringList titles;
    // Has to be set up before the click. The click does not return until the menu closes, so only
    // a timer that fires inside the menu's loop can read the entries and close it again.
    QTimer::singleShot(0, [&titles] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (menu == nullptr)
            return;
        for (QAction *entry : menu->actions())
            if (!entry->isSeparator())
                titles << entry->text();
        menu->close();
    });
    QTest::mouseClick(more, Qt::LeftButton);
    ASSERT_FALSE(titles.isEmpty());
    int hidden = 0;
    for (QAction *action : toolbar->actions()) {
        QWidget *item = toolbar->widgetForAction(action);
        const auto *tool = qobject_cast<QToolButton *>(item);
        // Leaves separators, things that are not tool buttons, such as a field, and whatever still
        // fits on the toolbar out of the count.
        if (tool == nullptr || action->isSeparator() || item->isVisibleTo(toolbar))
            continue;
        ++hidden;
        // A button made from the action carries the action's text. A button of another kind is
        // listed by its own text or, if it has only an icon, by its tooltip.
        const QString title = tool->defaultAction() == action ? action->text()
                              : tool->text().isEmpty()        ? tool->toolTip()
                                                              : tool->text();
        EXPECT_TRUE(titles.contains(title)) << title.toStdString() << " is in the menu";
    }
    // The loop has shown that each hidden item is in the menu; equal counts also rule out entries
    // for items that are still on the toolbar.
    EXPECT_EQ(titles.size(), hidden) << titles.join(", ").toStdString();
}

TEST_F(WindowContent, ThePanelShowsTheWindowsPhoneAndGoesWithTheLastOne) {
    start();
    plugIn(makePhone("P1"));
    ConnectedDevice &galaxy = plugIn(makePhone("P2", "Galaxy"));
    ContentView &main = window(WindowRole::mainWindow());
    WindowState &state = model->state(WindowRole::mainWindow());
    // The Pixel was plugged in first, so without a selection the panel could be about either
    // phone; selecting the Galaxy's storage settles it.
    state.setSelection(internalOf(galaxy));
    state.setShowTransfers(true);
    settleAll();
    ASSERT_NE(main.transfersPanel(), nullptr);
    EXPECT_EQ(main.transfersPanel()->model().device(), &galaxy) << "the selected storage's phone";
    // The phone that is not shown goes, which must not disturb the panel.
    unplug(phones.front());
    settleAll();
    ASSERT_NE(main.transfersPanel(), nullptr);
    EXPECT_EQ(main.transfersPanel()->model().device(), &galaxy);
    // With no copies on the phone there is nothing left to show, so the panel closes and the
    // window's state is switched off, which is why the next phone does not bring it back.
    unplug(phones.back());
    settleAll();
    EXPECT_EQ(main.transfersPanel(), nullptr);
    EXPECT_FALSE(state.showTransfers());
    plugIn(makePhone("P3"));
    settleAll();
    EXPECT_EQ(main.transfersPanel(), nullptr) << "it does not come back by itself";
}

TEST_F(WindowContent, APhoneUnpluggedWithCopiesKeepsThePanelAndComesBackToItsFolder) {
    Phone phone = makePhone("P1");
    const std::uint32_t dcim =
        phone->addFolder(mtpkit::sim::PhoneStorage::internalID, mtpkit::MTPRootHandle, "DCIM");
    // The folder needs a file of its own to be worth opening, and the copy queued later bears the
    // same name.
    phone->addFile(mtpkit::sim::PhoneStorage::internalID, dcim, "IMG_0.JPG", "photo");
    start();
    ConnectedDevice &pixel = plugIn(phone);
    ContentView &main = window(WindowRole::mainWindow());
    ASSERT_NE(main.browserView(), nullptr);
    FileTableView &table = *main.browserView()->tableView();
    ASSERT_TRUE(table.isVisible());
    // Opens the folder as a user would, with a double click in the middle of its row, so the path
    // that is restored later was reached through the view.
    QTest::mouseDClick(table.viewport(), Qt::LeftButton, {},
                       table.visualRect(table.rows().indexOf(dcim)).center());
    settleAll();
    ASSERT_EQ(main.browserView()->browser().path().size(), 1u);
    // The unfinished copy is what keeps the panel open when the phone goes; a phone without copies
    // would take the panel with it.
    queueDownload(pixel, "IMG_0.JPG");
    main.browserView()->toolbar()->findChild<TransfersButtonLabel *>()->click();
    settleAll();
    ASSERT_NE(main.transfersPanel(), nullptr);

    unplug(phone);
    settleAll();
    EXPECT_EQ(main.detail(), Detail::noDevice);
    ASSERT_NE(main.transfersPanel(), nullptr) << "the cut-off copy stays in sight";
    EXPECT_TRUE(main.transfersPanel()->isVisible());
    // The device is gone by now, so the panel goes by the key and the name it has kept, and can
    // still say whose copy was cut off.
    EXPECT_EQ(main.transfersPanel()->model().key(), "P1");
    EXPECT_EQ(main.transfersPanel()->model().phoneName(), "Pixel_7");
    ASSERT_EQ(main.transfersPanel()->rows().size(), 1);
    EXPECT_TRUE(labelTexts(*main.transfersPanel()->rows().front()).contains("Phone disconnected"));

    // A new reference is taken, as the old one ended with the unplugging. The phone is recognised
    // by its key, which brings back the folder and ties the open panel to the new connection.
    ConnectedDevice &back = plugIn(phone);
    settleAll();
    ASSERT_NE(main.browserView(), nullptr);
    EXPECT_EQ(main.browserView()->browser().path(), (BrowserModel::Path{{dcim, "DCIM"}}));
    ASSERT_NE(main.transfersPanel(), nullptr) << "the panel is still open";
    EXPECT_EQ(main.transfersPanel()->model().device(), &back);
}

TEST_F(WindowContent, RetryOfAFailedRowQueuesItAgain) {
    Phone phone = makePhone("P1");
    phone->addFile(mtpkit::sim::PhoneStorage::internalID, mtpkit::MTPRootHandle, "a.jpg", "abc");
    start();
    ConnectedDevice &pixel = plugIn(phone);
    ContentView &main = window(WindowRole::mainWindow());
    ASSERT_NE(main.browserView(), nullptr);
    BrowserModel &browser = main.browserView()->browser();
    ASSERT_EQ(browser.items().size(), 1u);
    // Built in full by hand: the key, the path on the phone, the object and the folder to copy
    // into are what a retry has to work with. Its size matches the three bytes of the file.
    auto item = std::make_shared<TransferItem>(TransferItem::Direction::download, pixel.id(), "a.jpg", 3);
    item->setDeviceKey(pixel.historyKey());
    item->setPhonePath("Internal shared storage/a.jpg");
    item->setObject(browser.items().front());
    item->setDestinationFolder(xdg.home());
    model->transfers().add(item);
    settleAll();
    // The attempt stands in for the real copy and fails it on demand, so the failure comes exactly
    // here and not by timing.
    attempt->fail(*item, std::make_exception_ptr(std::runtime_error("The phone went away")));
    settleAll();
    ASSERT_EQ(item->state().kind, TransferItem::State::Kind::failed);

    model->state(WindowRole::mainWindow()).setShowTransfers(true);
    settleAll();
    ASSERT_NE(main.transfersPanel(), nullptr);
    ASSERT_EQ(main.transfersPanel()->rows().size(), 1);
    QToolButton *retry = nullptr;
    for (QToolButton *candidate : main.transfersPanel()->rows().front()->findChildren<QToolButton *>())
        if (candidate->toolTip() == "Retry")
            retry = candidate;
    ASSERT_NE(retry, nullptr);
    retry->click();
    // The click only starts the retry. The file is looked up on the phone first, so the item
    // becomes active some time later and the test has to wait for it.
    EXPECT_TRUE(settlesInto([&] { return item->state().isActive(); }));
    // Two starts: the one that failed and the one from the retry. A retry that only changed the
    // state would leave this at 1.
    EXPECT_EQ(attempt->started().size(), 2u);
}

// A phone moved to its own window: the window is named by its phone as soon as it shows.
TEST_F(WindowContent, APhoneWindowIsTitledByItsPhoneAsSoonAsItShows) {
    start();
    plugIn(makePhone("P1"));
    ConnectedDevice &galaxy = plugIn(makePhone("P2", "Galaxy"));
    // A BrowserWindow instead of the fixture's plain window, because the title is set by this
    // class. It is local and so gone before TearDown.
    BrowserWindow own(WindowRole::phone(galaxy.historyKey()),
                      new ContentView(*model, WindowRole::phone(galaxy.historyKey()),
                                      [this](const std::optional<QString> &key) {
                                          opened.push_back(key.value_or(QStringLiteral("main")));
                                      }));
    own.show();
    // Read before anything has settled, so a title that came only with a later event would fail
    // here. The second reading shows that the settling does not change it.
    EXPECT_TRUE(own.windowTitle().endsWith("Galaxy")) << own.windowTitle().toStdString();
    settleAll();
    EXPECT_TRUE(own.windowTitle().endsWith("Galaxy")) << own.windowTitle().toStdString();
    // The window list uses the phone's name alone, where the window's title may have more in front
    // of it.
    EXPECT_EQ(WindowList::menuTitle(&own), "Galaxy");
}

namespace {

// Looks only among push buttons, so the tool buttons in the rows do not get in the way. Hidden
// buttons are found too, which lets a test check that one is not visible.
QPushButton *headerButton(const TransfersView &panel, const QString &title) {
    for (QPushButton *candidate : panel.findChildren<QPushButton *>())
        if (candidate->text() == title)
            return candidate;
    return nullptr;
}

// A download of the phone's that Retry can copy again, listed without letting it start.
std::shared_ptr<TransferItem> addDownload(AppModel &model, const ConnectedDevice &phone, const QString &name,
                                          const std::filesystem::path &into) {
    auto item = std::make_shared<TransferItem>(TransferItem::Direction::download, phone.id(), name, 3);
    item->setDeviceKey(phone.historyKey());
    item->setPhonePath("Internal shared storage/" + name);
    // The same handle, 90, is used for each item and does not come from the phone's listing, so
    // what ties an item to a real file is its path and name.
    item->setObject(mtpkit::MTPObject{.handle = 90, .name = name.toStdString()});
    item->setDestinationFolder(into);
    model.transfers().add(item);
    return item;
}

// Fails a copy that has started and settles, so on return the item's state, and whatever follows
// it, has caught up. An open panel may still wait for its next refresh.
void failAtTheGate(StandInAttempt &attempt, const TransferItem &item) {
    attempt.fail(item, std::make_exception_ptr(std::runtime_error("The phone went away")));
    settleAll();
}

} // namespace

// Two phones, each in a window of its own: each window's panel and sidebar foot show and
// act on that window's phone only.
TEST_F(WindowContent, EachWindowShowsAndRetriesOnlyItsOwnPhonesTransfers) {
    // Retry finds each file on its phone again, so the phones hold them.
    Phone pixelPhone = makePhone("P1");
    Phone galaxyPhone = makePhone("P2", "Galaxy");
    pixelPhone->addFile(mtpkit::sim::PhoneStorage::internalID, mtpkit::MTPRootHandle, "IMG_1.jpg", "abc");
    for (const char *name : {"Clip.mp4", "IMG_2.jpg"})
        galaxyPhone->addFile(mtpkit::sim::PhoneStorage::internalID, mtpkit::MTPRootHandle, name, "abc");
    start();
    ConnectedDevice &pixel = plugIn(pixelPhone);
    ConnectedDevice &galaxy = plugIn(galaxyPhone);
    ContentView &main = window(WindowRole::mainWindow());
    ContentView &own = window(WindowRole::phone(galaxy.historyKey()));
    // This copy fails before the panels open, so the Pixel's panel shows Retry All from the start;
    // the Galaxy's later failure appears only after a refresh.
    const std::shared_ptr<TransferItem> pixelFailure = addDownload(*model, pixel, "IMG_1.jpg", xdg.home());
    // The Galaxy's two copies start side by side; the second fails later.
    const std::shared_ptr<TransferItem> clip = addDownload(*model, galaxy, "Clip.mp4", xdg.home());
    const std::shared_ptr<TransferItem> galaxyFailure = addDownload(*model, galaxy, "IMG_2.jpg", xdg.home());
    settleAll();
    failAtTheGate(*attempt, *pixelFailure);
    model->state(WindowRole::mainWindow()).setShowTransfers(true);
    // The state is found by the window's role, so each window's panel is switched on separately.
    model->state(WindowRole::phone(galaxy.historyKey())).setShowTransfers(true);
    settleAll();
    ASSERT_NE(main.transfersPanel(), nullptr);
    ASSERT_NE(own.transfersPanel(), nullptr);
    TransfersView &pixelPanel = *main.transfersPanel();
    TransfersView &galaxyPanel = *own.transfersPanel();
    EXPECT_EQ(pixelPanel.model().device(), &pixel);
    EXPECT_EQ(galaxyPanel.model().device(), &galaxy);

    EXPECT_TRUE(headerButton(pixelPanel, "Retry All")->isVisible());
    EXPECT_FALSE(headerButton(galaxyPanel, "Retry All")->isVisible()) << "no failure of the Galaxy's";
    auto *pixelFoot = main.sidebar()->findChild<TransferSummaryButton *>();
    auto *galaxyFoot = own.sidebar()->findChild<TransferSummaryButton *>();
    ASSERT_NE(pixelFoot, nullptr);
    ASSERT_NE(galaxyFoot, nullptr);
    // The Pixel's only copy has failed and is no longer active, so the foot of the main window's
    // sidebar has nothing to report, though the Galaxy's copies are running.
    EXPECT_FALSE(pixelFoot->isVisible()) << "the Galaxy's copy is not the Pixel's";
    EXPECT_TRUE(galaxyFoot->isVisible());

    // The panels look again at their next refresh.
    const auto refreshed = [this] {
        // The longest pause between two looks is used, so the refresh is due whether or not the
        // panel has active copies.
        clock->advance(TransfersPanelModel::slowPause);
        settleAll();
    };
    failAtTheGate(*attempt, *galaxyFailure);
    refreshed();
    ASSERT_TRUE(headerButton(galaxyPanel, "Retry All")->isVisible());
    // Both phones have a failed copy at this point, so a retry that did not keep to its own phone
    // would start the Pixel's as well.
    headerButton(galaxyPanel, "Retry All")->click();
    EXPECT_TRUE(settlesInto([&] { return galaxyFailure->state().isActive(); }))
        << galaxyFailure->state().message.toStdString();
    refreshed();
    EXPECT_EQ(pixelFailure->state().kind, TransferItem::State::Kind::failed)
        << "the Pixel's waits for its own";
    // After the retry the two panels have changed places: the failure that is left is the Pixel's,
    // and the Galaxy has none.
    EXPECT_TRUE(headerButton(pixelPanel, "Retry All")->isVisible());
    EXPECT_FALSE(headerButton(galaxyPanel, "Retry All")->isVisible());
}

// Each window's Transfers toggle marks its own phones' copies only.
TEST_F(WindowContent, EachWindowsTransfersToggleMarksOnlyItsOwnPhonesCopies) {
    start();
    plugIn(makePhone("P1"));
    ConnectedDevice &galaxy = plugIn(makePhone("P2", "Galaxy"));
    ContentView &main = window(WindowRole::mainWindow());
    ContentView &own = window(WindowRole::phone(galaxy.historyKey()));
    settleAll();
    auto *pixelToggle = main.findChild<TransfersButtonLabel *>();
    auto *galaxyToggle = own.findChild<TransfersButtonLabel *>();
    ASSERT_NE(pixelToggle, nullptr);
    ASSERT_NE(galaxyToggle, nullptr);
    EXPECT_FALSE(pixelToggle->hasBadge());
    EXPECT_FALSE(galaxyToggle->hasBadge());

    // The copy is added to the model that both windows share, so only the toggles' own filtering
    // by phone keeps the mark off the main window.
    addDownload(*model, galaxy, "Clip.mp4", xdg.home());
    settleAll();
    EXPECT_FALSE(pixelToggle->hasBadge()) << "the Galaxy's copy is not the Pixel's";
    EXPECT_TRUE(galaxyToggle->hasBadge());
}

// A folder whose name holds a mark that reverses text: the window's title, New Folder's
// prompt, the Upload panel and the drop label show the mark where it is instead of obeying it.
TEST_F(WindowContent, AFoldersHiddenCharactersShowInEveryTitleThatNamesIt) {
    start();
    const Phone phone = makePhone("P1");
    const std::uint32_t folder =
        phone->addFolder(mtpkit::sim::PhoneStorage::internalID, mtpkit::MTPRootHandle, "dir\u202Etxt.exe");
    plugIn(phone);
    ContentView &main = window(WindowRole::mainWindow());
    BrowserModel *browser = model->selectedBrowser();
    ASSERT_NE(browser, nullptr);
    ASSERT_NE(main.browserView(), nullptr);
    browser->reload();
    settleAll();
    // Found by its handle and not by its name, since the way the name is written is what the test
    // is about.
    const auto listed = std::ranges::find(browser->items(), folder, &mtpkit::MTPObject::handle);
    ASSERT_NE(listed, browser->items().end());
    browser->open(*listed);
    settleAll();
    // The mark is spelled out between ‹ and › in the place where it stood, and the letters after
    // it keep their stored order. Obeyed, it would turn "txt.exe" round and make the name seem to
    // end in "txt".
    const QString shown = "dir‹U+202E›txt.exe";
    EXPECT_EQ(main.window()->windowTitle(), shown + " — Pixel_7");
    EXPECT_EQ(main.browserView()->dropOverlay()->text(), "Copy to “" + shown + "”");

    BrowserView &view = *main.browserView();
    // Clicks the button on the toolbar instead of triggering the action, so the way from the
    // button to the prompt is covered. A title that is not there does nothing, and the check after
    // the call then fails.
    const auto click = [&view](const QString &title) {
        for (QAction *action : view.toolbar()->actions())
            if (action->text() == title)
                QTest::mouseClick(view.toolbar()->widgetForAction(action), Qt::LeftButton);
    };
    click("New Folder");
    ASSERT_NE(view.openAlert(), nullptr);
    EXPECT_TRUE(labelTexts(*view.openAlert()).contains("Create a folder in “" + shown + "”."))
        << labelTexts(*view.openAlert()).join(" | ").toStdString();
    press(*view.openAlert(), "Cancel");
    settleAll();

    auto panels = std::make_shared<ScriptedPanelRunner>();
    // While this scope lasts, file panels go to the scripted runner, which notes them in `shown`;
    // no real panel opens to hold up the test.
    PanelRunner::Scope installedPanels{panels};
    click("Upload");
    ASSERT_EQ(panels->shown.size(), 1u);
    EXPECT_EQ(panels->shown[0].panel.title, "Upload to " + shown);
}

// The panel's header at the width the panel opens with, every button shown: the title is
// whole; in a panel made narrower it is cut, and whole in its tooltip.
TEST_F(WindowContent, ThePanelsTitleIsWholeAtTheOpeningWidthAndCutOnlyNarrower) {
    start();
    ConnectedDevice &pixel = plugIn(makePhone("P1"));
    ContentView &main = window(WindowRole::mainWindow());
    // The failed copy brings out Retry All and Clear…, and the one queued below brings out Pause
    // and Cancel All. Together they leave the title the least room.
    const std::shared_ptr<TransferItem> failed = addDownload(*model, pixel, "IMG_1.jpg", xdg.home());
    settleAll();
    failAtTheGate(*attempt, *failed);
    queueDownload(pixel, "IMG_2.jpg");
    model->state(WindowRole::mainWindow()).setShowTransfers(true);
    settleAll();
    ASSERT_NE(main.transfersPanel(), nullptr);
    TransfersView &panel = *main.transfersPanel();
    QApplication::processEvents();
    for (const char *title : {"Retry All", "Pause", "Cancel All", "Clear…"})
        ASSERT_TRUE(headerButton(panel, title)->isVisible()) << title;
    ElidedLabel *heading = nullptr;
    // Found by its full text, which stays "Transfers" even when the visible text is cut.
    for (ElidedLabel *label : panel.findChildren<ElidedLabel *>())
        if (label->fullText() == "Transfers")
            heading = label;
    ASSERT_NE(heading, nullptr);
    // The width is part of the check: a panel that opened wider would show the title whole without
    // proving anything about this layout.
    EXPECT_EQ(panel.width(), 320);
    EXPECT_EQ(heading->text(), "Transfers");
    EXPECT_TRUE(showsWholeText(*heading));
    EXPECT_EQ(heading->toolTip(), "Transfers");

    // Only the panel is made narrower. Its four buttons keep their room, so the title is what
    // gives way, while its tooltip still has it in full.
    panel.resize(240, panel.height());
    QApplication::processEvents();
    EXPECT_NE(heading->text(), "Transfers");
    EXPECT_EQ(heading->toolTip(), "Transfers");
}

TEST_F(WindowContent, TheMainWindowOffersThePackageOnceAfterANewCrash) {
    auto runner = std::make_shared<ScriptedAgreementRunner>();
    // Answers an agreement prompt with yes at once, so no dialog waits for a user in this test.
    runner->answerWith = [](const AgreementPrompt &) { return AgreementRunner::agreed; };
    AgreementRunner::Scope installedRunner{runner};
    LicenseAgreement::Scope agreement;
    StatusCheck::Scope statusCheck{std::make_shared<StatusCheck>()};
    // The crash counts as new because its file, dated an hour ago, is later than the last one
    // seen, two hours ago. Both are reckoned from the manual clock, so the date the file system
    // gave the file is overwritten.
    defaults->setDate("lastCrashReportSeen", clock->now() - 2h);
    const std::filesystem::path crash = Diagnostics::crashReportsFolder() / "Corvane-1.crash";
    std::filesystem::create_directories(crash.parent_path());
    // The stream is a temporary and closes at the end of the line. The date has to be set after
    // that, as writing would change it again.
    std::ofstream(crash) << "crash";
    std::filesystem::last_write_time(crash,
                                     std::filesystem::file_time_type::clock::from_sys(clock->now() - 1h));

    // Each start shows a main window of its own.
    for (int start = 0; start < 2; ++start) {
        // Gone at the end of each round, so the second round is a fresh window on the same model
        // and defaults.
        BrowserWindow main(WindowRole::mainWindow(), new ContentView(*model, WindowRole::mainWindow(), {}));
        main.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
        settleAll();
        if (start == 0) {
            EXPECT_EQ(notices->openTitles(), QStringList{"Corvane quit unexpectedly"});
            // Answered in the first round only. Had the second round asked again, there would be
            // two notices in the final count.
            notices->answer("Corvane quit unexpectedly", 1);
            settleAll();
        }
    }
    EXPECT_EQ(notices->notices().size(), 1u);
}

// Shows sidebars on their own, without a window around them, so a phone's window does not exist
// unless a test says that it appeared.
class Sidebar : public WindowContent {
protected:
    SidebarView &sidebar(WindowRole role) {
        // Kept in `views` until TearDown, so a test can hold references to several sidebars at
        // once.
        views.push_back(std::make_unique<SidebarView>(*model, role));
        views.back()->resize(260, 600);
        views.back()->show();
        settleAll();
        return *views.back();
    }
    void TearDown() override {
        // The sidebars refer to the model and so go first, before the base class clears its
        // windows and takes the model down.
        views.clear();
        WindowContent::TearDown();
    }
    std::vector<std::unique_ptr<SidebarView>> views;
};

TEST_F(Sidebar, PlaceholderWhenTheWindowHasNothingToList) {
    start();
    SidebarView &main = sidebar(WindowRole::mainWindow());
    EXPECT_EQ(main.placeholder(), "No phone connected");
    ConnectedDevice &pixel = plugIn(makePhone("P1"));
    settleAll();
    EXPECT_EQ(main.placeholder(), "");
    model->moveToNewWindow(pixel);
    // Moving the phone only asks for a window, and none opens in this test, so its appearance is
    // reported by hand. After that the main sidebar no longer lists the phone.
    model->phoneWindowAppeared(pixel.historyKey());
    settleAll();
    EXPECT_EQ(main.placeholder(), "Other phones are in their own windows");

    // No phone has this key, as when a phone's window outlives its connection. The window then has
    // its own "Not connected" label and no placeholder.
    SidebarView &own = sidebar(WindowRole::phone("unplugged-key"));
    EXPECT_EQ(own.placeholder(), "");
    EXPECT_TRUE(labelTexts(own).contains("Not connected"));
}

// A name longer than the column is cut at its end and leaves the battery badge and the
// storage's bar inside the column.
TEST_F(Sidebar, ALongPhoneNameGivesWayToTheBatteryBadge) {
    start();
    ConnectedDevice &pixel = plugIn(makePhone("P1"));
    pixel.setNickname("The phone with the longest nickname anyone ever gave a phone");
    SidebarView &main = sidebar(WindowRole::mainWindow());
    // Narrower than the 260 the fixture gives, so there is less room for the name beside the
    // badge.
    main.resize(240, 600);
    settleAll();
    QApplication::processEvents();
    auto *name = main.findChild<ElidedLabel *>("phoneName");
    auto *badge = main.findChild<BatteryBadge *>();
    ASSERT_NE(name, nullptr);
    ASSERT_NE(badge, nullptr);
    EXPECT_TRUE(name->text().endsWith(QStringLiteral("…"))) << name->text().toStdString();
    const QRect column = main.rect();
    // Being visible does not show that a widget lies inside the column, so each one is translated
    // into the sidebar's coordinates and compared with its whole area.
    for (QWidget *shown : std::initializer_list<QWidget *>{name, badge, main.storageRows().front()}) {
        const QRect inColumn(shown->mapTo(&main, QPoint()), shown->size());
        EXPECT_TRUE(column.contains(inColumn)) << shown->metaObject()->className();
    }
    // Only the right edge is compared, since a long name could push a bar out only on that side.
    // Hidden bars may have no sensible place and are passed over.
    for (QProgressBar *bar : main.findChildren<QProgressBar *>()) {
        if (!bar->isVisible())
            continue;
        const QRect inColumn(bar->mapTo(&main, QPoint()), bar->size());
        EXPECT_LE(inColumn.right(), column.right()) << "the storage's bar";
    }
}

TEST_F(Sidebar, OnlyStorageRowsSelect) {
    start();
    const Phone phone = makePhone("P1");
    phone->addStorage(mtpkit::sim::PhoneStorage::sdCard());
    ConnectedDevice &pixel = plugIn(phone);
    SidebarView &main = sidebar(WindowRole::mainWindow());
    // The phone's first storage may be selected on arrival; clearing that makes any selection by a
    // stray click show.
    model->state(WindowRole::mainWindow()).setSelection(std::nullopt);
    settleAll();
    const std::vector<StorageRow *> rows = main.storageRows();
    ASSERT_EQ(rows.size(), 2u);
    // Headers, status and backup lines select nothing.
    for (QLabel *label : main.findChildren<QLabel *>()) {
        // Walks up through the parents to see whether the label sits in a storage row. Only labels
        // outside one are clicked; those inside are meant to select.
        QWidget *row = label;
        while (row && !qobject_cast<StorageRow *>(row))
            row = row->parentWidget();
        if (label->isVisible() && row == nullptr)
            QTest::mouseClick(label, Qt::LeftButton);
    }
    EXPECT_EQ(mainSelection(), std::nullopt);
    QTest::mouseClick(rows[1], Qt::LeftButton);
    const std::optional<StorageRef> selected = mainSelection();
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->deviceID, pixel.id());
    EXPECT_EQ(selected->storageID, pixel.storages()[1].id);
    settleAll();
    // The rows are asked for again after settling, since a refresh may have replaced the ones
    // fetched earlier.
    EXPECT_TRUE(main.storageRows()[1]->isSelected());
    EXPECT_FALSE(main.storageRows()[0]->isSelected());
}

TEST_F(Sidebar, TheMenuOfASecondStorageRow) {
    start();
    const Phone phone = makePhone("P1");
    phone->addStorage(mtpkit::sim::PhoneStorage::sdCard());
    ConnectedDevice &pixel = plugIn(phone);
    SidebarView &main = sidebar(WindowRole::mainWindow());
    // The menu is asked for as if opened on the second storage, which decides what Phone Storage…
    // shows.
    const MenuCommands commands = main.phoneMenu(pixel, pixel.storages()[1]);
    QStringList titles;
    for (const std::optional<MenuCommand> &command : commands)
        titles << (command ? command->title : QStringLiteral("-"));
    EXPECT_EQ(titles, (QStringList{"Rename Phone…", "Phone Info…", "-", "Phone Storage…",
                                   "Move to New Phone…", "-", "Move to New Window", "-", "Eject “Pixel_7”"}));
    EXPECT_FALSE(entry(commands, "Move to New Window")->enabled); // the only phone here

    entry(commands, "Phone Storage…")->run();
    // Running a command opens its dialog without blocking, so it can be fetched at once and has to
    // be closed before the next command runs.
    auto *storage = qobject_cast<PhoneStorageSheet *>(main.openDialog());
    ASSERT_NE(storage, nullptr);
    EXPECT_EQ(storage->model().storage.id, pixel.storages()[1].id);
    storage->accept();
    settleAll();

    entry(commands, "Move to New Phone…")->run();
    auto *move = qobject_cast<MoveToNewPhoneSheet *>(main.openDialog());
    ASSERT_NE(move, nullptr);
    // Moving to a new phone starts from the first storage, even from the second storage's menu:
    // entry 0 here, where Phone Storage… had entry 1.
    EXPECT_EQ(move->model().storage.id, pixel.storages()[0].id);
    move->reject();
    settleAll();

    // Opened on the phone's header there is no storage to go by, and the first one is taken.
    const MenuCommands fromHeader = main.phoneMenu(pixel, std::nullopt);
    entry(fromHeader, "Phone Storage…")->run();
    storage = qobject_cast<PhoneStorageSheet *>(main.openDialog());
    ASSERT_NE(storage, nullptr);
    EXPECT_EQ(storage->model().storage.id, pixel.storages()[0].id);
}

TEST_F(Sidebar, InAPhoneWindowTheMenuMovesThePhoneBack) {
    start();
    ConnectedDevice &pixel = plugIn(makePhone("P1"));
    plugIn(makePhone("P2", "Galaxy"));
    SidebarView &main = sidebar(WindowRole::mainWindow());
    const MenuCommands inMain = main.phoneMenu(pixel, std::nullopt);
    // Possible because the Galaxy stays behind; with a single phone in the window the same entry
    // is disabled.
    EXPECT_TRUE(entry(inMain, "Move to New Window")->enabled);
    model->moveToNewWindow(pixel);
    model->phoneWindowAppeared(pixel.historyKey());
    settleAll();
    SidebarView &own = sidebar(WindowRole::phone(pixel.historyKey()));
    // Kept in a variable because `back` points into it. In the phone's own window the entry to
    // move it out is replaced by one that moves it back.
    const MenuCommands commands = own.phoneMenu(pixel, std::nullopt);
    const MenuCommand *back = entry(commands, "Move to Main Window");
    ASSERT_NE(back, nullptr);
    back->run();
    EXPECT_FALSE(model->phoneWindows().contains(pixel.historyKey()));
}

TEST_F(Sidebar, ABlankRenameRemovesTheNicknameEverywhere) {
    start();
    ConnectedDevice &pixel = plugIn(makePhone("P1"));
    SidebarView &main = sidebar(WindowRole::mainWindow());
    pixel.setNickname("Tom & Jerry");
    settleAll();
    EXPECT_TRUE(labelTexts(main).contains("Tom & Jerry"));
    EXPECT_NE(entry(main.phoneMenu(pixel, std::nullopt), "Eject “Tom & Jerry”"), nullptr);
    QMenu menu;
    addCommands(menu, main.phoneMenu(pixel, std::nullopt));
    // The command's own title has a single &, and addCommands doubles it, because a menu would
    // take it for a shortcut mark.
    EXPECT_EQ(menu.actions().back()->text(), "Eject “Tom && Jerry”");

    main.startRenaming(pixel);
    auto *prompt = qobject_cast<AlertDialog *>(main.openDialog());
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->text(), "Tom & Jerry");
    // The field offers the model's name as what will be used if it is left empty.
    EXPECT_EQ(prompt->field()->placeholderText(), "Pixel_7");
    EXPECT_NE(button(*prompt, "Use Model Name"), nullptr);
    // Spaces alone count as empty, so renaming to them removes the nickname instead of leaving a
    // phone with an invisible name.
    prompt->field()->setText("   ");
    press(*prompt, "Rename");
    settleAll();
    EXPECT_EQ(pixel.nickname(), std::nullopt);
    EXPECT_FALSE(labelTexts(main).contains("Tom & Jerry"));
    EXPECT_NE(entry(main.phoneMenu(pixel, std::nullopt), "Eject “Pixel_7”"), nullptr);

    main.startRenaming(pixel);
    prompt = qobject_cast<AlertDialog *>(main.openDialog());
    ASSERT_NE(prompt, nullptr);
    // Without a nickname there is nothing to go back to, so the extra button is missing and the
    // field starts with the model's name.
    EXPECT_EQ(button(*prompt, "Use Model Name"), nullptr);
    EXPECT_EQ(prompt->text(), "Pixel_7");
}

TEST_F(Sidebar, FreeUpSpaceOpensAfterPhoneStorageClosed) {
    start();
    ConnectedDevice &pixel = plugIn(makePhone("P1"));
    SidebarView &main = sidebar(WindowRole::mainWindow());
    const MenuCommands commands = main.phoneMenu(pixel, std::nullopt);
    entry(commands, "Phone Storage…")->run();
    // A guarded pointer, since the dialog may be deleted once closed; afterwards either a null
    // pointer or a hidden dialog will do.
    QPointer<QDialog> storage = main.openDialog();
    ASSERT_TRUE(qobject_cast<PhoneStorageSheet *>(storage));
    press(*storage, "Free Up Space…");
    // Checked before settling: the second sheet must not open from within the click, while the
    // first is still closing. It comes after the events have run.
    EXPECT_FALSE(qobject_cast<FreeUpSpaceSheet *>(main.openDialog()));
    settleAll();
    EXPECT_TRUE(!storage || !storage->isVisible());
    auto *freeUp = qobject_cast<FreeUpSpaceSheet *>(main.openDialog());
    ASSERT_NE(freeUp, nullptr);
    // The sheet is about the same phone, carried over from the dialog that has closed by now.
    EXPECT_EQ(freeUp->model().device, &pixel);
}

TEST_F(Sidebar, AMenuEntryOfAPhoneThatIsGoneDoesNothing) {
    start();
    ConnectedDevice &pixel = plugIn(makePhone("P1"));
    SidebarView &main = sidebar(WindowRole::mainWindow());
    // The commands are made while the phone is connected and run after it is gone, like a menu
    // left open during the unplugging. They must find the phone by then missing instead of using
    // the old reference.
    const MenuCommands commands = main.phoneMenu(pixel, std::nullopt);
    unplug(phones.front());
    settleAll();
    for (const std::optional<MenuCommand> &command : commands)
        if (command)
            command->run();
    settleAll();
    // Neither a dialog may open nor an eject be noted, for whichever entry is run.
    EXPECT_EQ(main.openDialog(), nullptr);
    EXPECT_TRUE(model->ejected().empty());
}

} // namespace corvane::test
