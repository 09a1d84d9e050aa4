/*
 * Drives the menu bar built by BrowserCommands against a real AppModel and simulated phones, and
 * checks which entries exist, are enabled, are ticked or change their title. The fixture starts
 * the model with no phone, and a test adds one through plugIn(). Tests look entries up by their
 * visible title, trigger them, and read the effect from the model, the defaults or the fixture's
 * counters. Work started by a call is finished by ManualClock::settle(), so a check that depends
 * on such work comes after it.
 */
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QSet>
#include <QTest>

#include "app/appmodel/AppModel.h"
#include "app/appmodel/WindowState.h"
#include "app/browser/BrowserModel.h"
#include "app/browser/tests/ScriptedPanelRunner.h"
#include "app/platform/Defaults.h"
#include "app/platform/DeviceCall.h"
#include "app/platform/EventLog.h"
#include "app/platform/Notice.h"
#include "app/services/StatusCheck.h"
#include "app/ui/browser/BrowserCommands.h"
#include "testsupport/app/InstalledManualClock.h"
#include "testsupport/app/RecordingNoticePresenter.h"
#include "testsupport/app/TemporaryXdg.h"
#include "testsupport/phone/FakeClock.h"
#include "testsupport/phone/SimulatedPhone.h"
#include "testsupport/phones/TestPhoneDiscovery.h"

#include <gtest/gtest.h>

#include <set>

using namespace corvane;
using Phone = std::shared_ptr<mtpkit::sim::SimulatedPhone>;
using test::TestPhoneDiscovery;

namespace {

// Searches depth first and compares whole titles, including ellipses and doubled ampersands. An
// entry that opens a submenu is compared before its contents, so "Group By" finds the submenu's
// own entry. Gives null when nothing matches.
QAction *find(const QMenu &menu, const QString &title) {
    for (QAction *action : menu.actions()) {
        if (action->text() == title)
            return action;
        if (action->menu() != nullptr)
            if (QAction *inside = find(*action->menu(), title))
                return inside;
    }
    return nullptr;
}

class BrowserCommandsTest : public ::testing::Test {
protected:
    BrowserCommandsTest() {
        // The model takes ownership of the discovery, so the plain pointer is taken before the
        // move. It stays usable until the model is reset.
        auto made = std::make_unique<TestPhoneDiscovery>(phoneClock);
        discovery = made.get();
        model = std::make_unique<AppModel>(std::move(made));
        commands = std::make_unique<BrowserCommands>(
            *model,
            [this] {
                FileActions actions;
                actions.upload = [this] { ++uploads; };
                actions.quickLook = [this](const FileActions::Objects &objects) { looked = objects.size(); };
                return actions;
            },
            [] {
                // The ampersand is here to show that window titles are escaped before they become
                // menu text.
                return std::vector<BrowserCommands::ListedWindow>{{"Corvane", [] {}}, {"Tom & Jerry", [] {}}};
            });
        bar = commands->menuBar(&window);
        model->start();
        ManualClock::settle();
    }
    ~BrowserCommandsTest() override {
        // The commands hold a reference to the model, so they go first. The last settle() runs
        // while the clock and the other scopes are still installed, because members are destroyed
        // after this body.
        commands.reset();
        model.reset();
        ManualClock::settle();
    }

    // Starts below the bar, so the titles of the menus themselves are not found. Each entry of the
    // bar must have a menu, since it is dereferenced here.
    QAction *action(const QString &title) const {
        for (QAction *menu : bar->actions())
            if (QAction *found = find(*menu->menu(), title))
                return found;
        return nullptr;
    }
    // Matches by prefix because the title carries the phone's name once one is connected. It looks
    // at the direct entries of each menu and does not go into submenus.
    QAction *ejectEntry() const {
        for (QAction *menu : bar->actions())
            for (QAction *entry : menu->menu()->actions())
                if (entry->text().startsWith("Eject"))
                    return entry;
        return nullptr;
    }

    // Connects a phone with one folder and one file in its internal storage and selects a storage
    // if needed. The first settle() lets the model take in the phone before the selection, the
    // second lets the selection take effect. The device returned belongs to the model, so don't
    // use the reference after unplugging.
    ConnectedDevice &plugIn(const std::string &serial) {
        mtpkit::sim::PhoneIdentity identity;
        identity.serial = serial;
        identity.model = "Pixel_7";
        auto phone = std::make_shared<mtpkit::sim::SimulatedPhone>(std::move(identity), phoneClock);
        phone->addStorage(mtpkit::sim::PhoneStorage::internal());
        phone->addFolder(mtpkit::sim::PhoneStorage::internalID, 0, "DCIM");
        phone->addFile(mtpkit::sim::PhoneStorage::internalID, 0, "photo.jpg", "not really a photo");
        phones.push_back(phone);
        const std::uint64_t id = discovery->plugIn(phone);
        ManualClock::settle();
        model->selectFirstStorageIfNeeded();
        ManualClock::settle();
        return *model->device(id);
    }

    // Order matters: members are built from top to bottom, so the temporary directories, clock and
    // event log exist before the defaults, and the model comes after the scopes.
    TemporaryXdg xdg;
    InstalledManualClock clock;
    EventLog::Scope eventLog;
    std::shared_ptr<Defaults> defaults = std::make_shared<Defaults>(Defaults::standardFile(), &EventLog::add);
    Defaults::Scope installedDefaults{defaults};
    Notice::PresenterScope notices{std::make_shared<RecordingNoticePresenter>()};
    StatusCheck::Scope statusCheck{std::make_shared<StatusCheck>()};
    std::shared_ptr<mtpkit::sim::FakeClock> phoneClock = std::make_shared<mtpkit::sim::FakeClock>();
    // Keeps the simulated phones so that a test can name one to unplug.
    std::vector<Phone> phones;
    TestPhoneDiscovery *discovery = nullptr;
    std::unique_ptr<AppModel> model;
    std::unique_ptr<BrowserCommands> commands;
    QWidget window;
    QMenuBar *bar = nullptr;
    int uploads = 0;
    // Number of objects in the last quickLook call, not a running total as uploads is.
    std::size_t looked = 0;
};

} // namespace

TEST_F(BrowserCommandsTest, TheMenusAndTheirKeys) {
    QStringList menus;
    for (const QAction *menu : bar->actions())
        menus.append(menu->text());
    EXPECT_EQ(menus, QStringList({"Corvane", "File", "View", "Go", "Window", "Help"}));
    struct Case {
        const char *title;
        QKeySequence keys;
    };
    // These are the titles with no phone connected: "Eject" stands bare, and the transfers entry
    // reads Show rather than Hide.
    const Case cases[] = {
        {"Quit Corvane", QKeySequence(Qt::CTRL | Qt::Key_Q)},
        {"Settings…", QKeySequence(Qt::CTRL | Qt::Key_Comma)},
        {"Upload Files…", QKeySequence(Qt::CTRL | Qt::Key_U)},
        {"Preview", QKeySequence(Qt::CTRL | Qt::Key_Y)},
        {"Eject", QKeySequence(Qt::CTRL | Qt::Key_E)},
        {"as Icons", QKeySequence(Qt::CTRL | Qt::Key_1)},
        {"as List", QKeySequence(Qt::CTRL | Qt::Key_2)},
        {"as Columns", QKeySequence(Qt::CTRL | Qt::Key_3)},
        {"Use Groups", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_0)},
        {"Show Transfers", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_T)},
        {"Back", QKeySequence(Qt::CTRL | Qt::Key_BracketLeft)},
        {"Forward", QKeySequence(Qt::CTRL | Qt::Key_BracketRight)},
        {"Enclosing Folder", QKeySequence(Qt::ALT | Qt::Key_Up)},
        {"Refresh", QKeySequence(Qt::CTRL | Qt::Key_R)},
        {"Corvane Help", QKeySequence(Qt::Key_F1)},
    };
    for (const Case &c : cases) {
        QAction *entry = action(c.title);
        ASSERT_NE(entry, nullptr) << c.title;
        EXPECT_EQ(entry->shortcut(), c.keys) << c.title;
    }
    // shortcut() above gives just the first key of an entry, so the platform's standard Back key
    // has to be looked for in the whole list.
    EXPECT_TRUE(action("Back")->shortcuts().contains(QKeySequence(QKeySequence::Back)));
}

// Besides their own keys, Back and Forward answer Alt+Left and Alt+Right, each key bound once
// (a key bound twice answers nothing).
TEST_F(BrowserCommandsTest, BackAndForwardAnswerAltArrows) {
    for (const char *title : {"Back", "Forward"}) {
        // The set drops repeats: a list of three keys with one repeated would give 2 against 3.
        const QList<QKeySequence> keys = action(title)->shortcuts();
        EXPECT_EQ(QSet<QKeySequence>(keys.begin(), keys.end()).size(), keys.size()) << title;
    }
    plugIn("SERIAL1");
    BrowserModel *browser = model->selectedBrowser();
    ASSERT_NE(browser, nullptr);
    browser->reload();
    ManualClock::settle();
    const auto dcim = std::ranges::find_if(browser->items(),
                                           [](const mtpkit::MTPObject &object) { return object.isFolder(); });
    ASSERT_NE(dcim, browser->items().end());
    browser->open(*dcim);
    ManualClock::settle();
    ASSERT_EQ(browser->path().size(), 1u);
    window.show();
    // Qt delivers a window's shortcuts only while that window is active, so without this the key
    // clicks below would not reach the entries.
    QApplication::setActiveWindow(&window);
    // The path goes from one folder to none with Alt+Left, and back to one with Alt+Right.
    QTest::keyClick(&window, Qt::Key_Left, Qt::AltModifier);
    ManualClock::settle();
    EXPECT_TRUE(browser->path().empty());
    QTest::keyClick(&window, Qt::Key_Right, Qt::AltModifier);
    ManualClock::settle();
    EXPECT_EQ(browser->path().size(), 1u);
}

TEST_F(BrowserCommandsTest, WithoutAPhoneOnlyNavigationStaysEnabled) {
    for (const char *title :
         {"Upload Files…", "Preview", "Eject", "Show Transfers", "Move to New Window", "Move to Main Window"})
        EXPECT_FALSE(action(title)->isEnabled()) << title;
    // View modes and Quit need no phone either, so they are checked together with the navigation
    // entries.
    for (const char *title : {"Back", "Forward", "Enclosing Folder", "Refresh", "as List", "Quit Corvane"})
        EXPECT_TRUE(action(title)->isEnabled()) << title;
    // Triggering a disabled entry must not reach the upload action.
    action("Upload Files…")->trigger();
    EXPECT_EQ(uploads, 0);
}

TEST_F(BrowserCommandsTest, APhoneEnablesItsEntriesAndEjectFollowsItsNickname) {
    ConnectedDevice &phone = plugIn("SERIAL1");
    ASSERT_NE(model->selectedBrowser(), nullptr);
    EXPECT_TRUE(action("Upload Files…")->isEnabled());
    EXPECT_EQ(ejectEntry()->text(), "Eject “Pixel_7”");
    phone.setNickname("Tom & Jerry");
    ManualClock::settle();
    // Qt reads a single & in menu text as the mark of a shortcut letter, so a literal one is
    // doubled.
    EXPECT_EQ(ejectEntry()->text(), "Eject “Tom && Jerry”");
    EXPECT_TRUE(action("Show Transfers")->isEnabled());
    action("Show Transfers")->trigger();
    EXPECT_TRUE(model->showTransfers());
    // The same entry changes its title with the state, so it has to be looked up again under the
    // new one.
    EXPECT_NE(action("Hide Transfers"), nullptr);
    EXPECT_FALSE(action("Move to New Window")->isEnabled()) << "only one phone in the main window";
    action("Upload Files…")->trigger();
    EXPECT_EQ(uploads, 1);
}

TEST_F(BrowserCommandsTest, ShowTransfersStaysForAPhoneUnpluggedWithCopiesWaiting) {
    ConnectedDevice &phone = plugIn("SERIAL1");
    // Pausing before the item is added keeps the copy waiting, so it cannot finish before the
    // phone is unplugged.
    model->transfers().pause({phone.id()});
    // 18 is the length of the text that plugIn() stores as photo.jpg.
    auto item =
        std::make_shared<TransferItem>(TransferItem::Direction::download, phone.id(), "photo.jpg", 18);
    item->setPhonePath("Internal shared storage/photo.jpg");
    model->transfers().add(item);
    ManualClock::settle();
    discovery->unplug(*phones.front());
    ManualClock::settle();
    // The rest of the test rests on this: without a phone the entry is normally disabled, and the
    // interrupted copy is what keeps it enabled.
    ASSERT_TRUE(item->interruptedByDisconnect());

    EXPECT_TRUE(action("Show Transfers")->isEnabled());
    action("Show Transfers")->trigger();
    EXPECT_TRUE(model->showTransfers());
    EXPECT_NE(action("Hide Transfers"), nullptr);
}

TEST_F(BrowserCommandsTest, PreviewNeedsAFileAmongTheSelection) {
    plugIn("SERIAL1");
    BrowserModel *browser = model->selectedBrowser();
    ASSERT_NE(browser, nullptr);
    browser->reload();
    ManualClock::settle();
    std::set<std::uint32_t> folders, files;
    // Objects of format 0x3001 count as folders here, the others as files. Both sets must be
    // filled, or the selections below would not tell the two cases apart.
    for (const mtpkit::MTPObject &object : browser->items())
        (object.format == 0x3001 ? folders : files).insert(object.handle);
    ASSERT_FALSE(folders.empty());
    ASSERT_FALSE(files.empty());
    browser->setSelection(folders);
    EXPECT_FALSE(action("Preview")->isEnabled());
    std::set<std::uint32_t> both = folders;
    both.insert(files.begin(), files.end());
    browser->setSelection(both);
    EXPECT_TRUE(action("Preview")->isEnabled());
    action("Preview")->trigger();
    // Preview hands over the whole selection, folders included, although it takes a file to enable
    // the entry.
    EXPECT_EQ(looked, both.size());
}

TEST_F(BrowserCommandsTest, UseGroupsOffAndOnKeepsTheGroupingAndColumnsHaveNone) {
    EXPECT_FALSE(action("Use Groups")->isChecked());
    EXPECT_FALSE(action("Group By")->isVisible());
    action("Use Groups")->trigger();
    EXPECT_EQ(defaults->string("groupBy"), "kind") << "the first time";
    EXPECT_TRUE(action("Group By")->isVisible());
    // Changes the grouping behind the menu's back, so the next two triggers show that the current
    // value is remembered, not the initial "kind": size becomes none, then size again.
    defaults->set("groupBy", "size");
    action("Use Groups")->trigger();
    EXPECT_EQ(defaults->string("groupBy"), "none");
    EXPECT_EQ(defaults->string("lastGroupBy"), "size");
    action("Use Groups")->trigger();
    EXPECT_EQ(defaults->string("groupBy"), "size");
    EXPECT_TRUE(action("Use Groups")->isChecked());

    // Columns hide the grouping without losing it: back in the list, Group By shows again with no
    // further use of Use Groups.
    action("as Columns")->trigger();
    EXPECT_EQ(defaults->string("viewMode"), "columns");
    EXPECT_FALSE(action("Use Groups")->isEnabled());
    EXPECT_FALSE(action("Group By")->isVisible());
    action("as List")->trigger();
    // The second trigger hits an entry already ticked, which a plain checkable entry would untick.
    action("as List")->trigger();
    EXPECT_TRUE(action("as List")->isChecked()) << "choosing the ticked mode keeps it";
    EXPECT_TRUE(action("Group By")->isVisible());
}

TEST_F(BrowserCommandsTest, TheWindowMenuListsTheWindowsAfterMoveToMainWindow) {
    QMenu *windowMenu = nullptr;
    for (QAction *menu : bar->actions())
        if (menu->text() == "Window")
            windowMenu = menu->menu();
    // The menu is never opened here, so the signal Qt sends before showing a menu is sent by hand.
    emit windowMenu->aboutToShow();
    QStringList titles;
    // Separators are written as a dash so that their place in the order is compared too.
    for (const QAction *entry : windowMenu->actions())
        titles.append(entry->isSeparator() ? "—" : entry->text());
    EXPECT_EQ(titles, QStringList({"Move to Main Window", "—", "Corvane", "Tom && Jerry"}));
}

TEST_F(BrowserCommandsTest, ExportDiagnosticsAsksWhereToSaveThePackage) {
    auto panels = std::make_shared<test::ScriptedPanelRunner>();
    // Installed before the trigger so that the save panel goes to the scripted runner, which
    // records it in shown.
    PanelRunner::Scope installedPanels{panels};
    QAction *exportEntry = action("Export Diagnostics…");
    ASSERT_NE(exportEntry, nullptr);
    EXPECT_TRUE(exportEntry->isEnabled());
    exportEntry->trigger();
    ASSERT_EQ(panels->shown.size(), 1u);
    EXPECT_EQ(panels->shown[0].panel.title, "Export Diagnostics");
}
