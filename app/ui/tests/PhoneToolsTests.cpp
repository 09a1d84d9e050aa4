// The phone tools as the browser offers them: the Back Up Photos and Auto Folder Copy
// buttons, the tool entries of the action record, the sheets they open, and the Folder
// Copy settings they lead to.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QRegularExpression>
#include <QToolBar>
#include <QToolButton>

#include "app/appmodel/tests/AppModelFixture.h"
#include "app/browser/tests/ScriptedPanelRunner.h"
#include "app/platform/AppInfo.h"
#include "app/ui/browser/BrowserCommands.h"
#include "app/ui/browser/BrowserView.h"
#include "app/ui/browser/BrowserWindow.h"
#include "app/ui/browser/ContentView.h"
#include "app/ui/browser/NoDeviceView.h"
#include "app/ui/browser/SidebarView.h"
#include "app/ui/files/FileContextMenu.h"
#include "app/ui/kit/Sheets.h"
#include "app/ui/settings/SettingsView.h"
#include "app/ui/shell/AboutPanel.h"
#include "app/ui/shell/MenuBarMenu.h"
#include "app/ui/status/DeviceStatusContent.h"
#include "app/ui/tests/WidgetTexts.h"
#include "app/ui/tools/AddSyncFolderSheet.h"
#include "app/ui/tools/AppBackupSheet.h"
#include "app/ui/tools/FolderSyncSettings.h"
#include "app/ui/tools/PhotoSyncSheet.h"
#include "app/ui/tools/RestoreAppsSheet.h"
#include "app/ui/tools/SyncFoldersMenu.h"

#include "MTPKit/codec/MTPRootHandle.h"

#include <gtest/gtest.h>

namespace corvane::test {

namespace {

// Runs the main thread's work, the deletion of widgets that are gone included.
void settleAll() {
    // The order matters: pending work may close widgets, and closing only schedules their
    // deletion. Deferred deletions are sent explicitly because processEvents does not deliver them
    // here, and the last settle runs whatever the deletions have queued.
    ManualClock::settle();
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ManualClock::settle();
}

// Each call gives the pair a fresh id, so the tests compare and reuse the objects made here and do
// not build equal ones again.
SyncFolder pair(SyncFolder::Direction direction, QString phonePath, QString macPath) {
    return {QUuid::createUuid(), std::move(phonePath), std::move(macPath), direction, false, std::nullopt};
}

// The menu's titles with "-" for a separator, and the titles of the disabled entries.
QStringList titlesOf(const MenuCommands &commands) {
    QStringList titles;
    for (const std::optional<MenuCommand> &command : commands)
        titles << (command ? command->title : QStringLiteral("-"));
    return titles;
}
QStringList disabledOf(const MenuCommands &commands) {
    QStringList titles;
    // An empty optional is a separator and has no title or state to read.
    for (const std::optional<MenuCommand> &command : commands)
        if (command && !command->enabled)
            titles << command->title;
    return titles;
}

} // namespace

TEST(SyncFoldersMenuTable, TextsFollowThePairsAndTheHomeFolder) {
    using Direction = SyncFolder::Direction;
    const SyncFolder camera = pair(Direction::toMac, "Internal shared storage/DCIM", "/home/ann/Pictures");
    const SyncFolder home = pair(Direction::toPhone, "Internal shared storage/Home", "/home/ann");
    const SyncFolder inside = pair(Direction::toPhone, "Internal shared storage/x", "/home/ann/x");
    // This path begins with the characters of "/home/ann" but lies outside that folder. It must
    // stay whole, so the home folder has to be matched by whole path parts and not as a plain
    // prefix.
    const SyncFolder sibling = pair(Direction::toPhone, "Internal shared storage/y", "/home/annex/y");
    const SyncFolder outside = pair(Direction::toPhone, "Internal shared storage/z", "/homeless");
    // The folders in planning are the ones reported as being planned, and disabled lists the
    // titles expected to be greyed out, which is empty when everything can be chosen.
    struct Case {
        const char *name;
        std::vector<SyncFolder> folders;
        std::vector<SyncFolder> planning;
        QString help;
        QStringList titles;
        QStringList disabled;
    };
    const QString copyHelp = QStringLiteral("Copy this phone's folders now");
    const Case cases[] = {
        {"no pairs",
         {},
         {},
         QStringLiteral("Set up folders to keep copied between the phone and this computer"),
         {QStringLiteral("Set Up Auto Folder Copy…")},
         {}},
        {"a pair to this computer names the phone folder",
         {camera},
         {},
         copyHelp,
         {"Copy All Now", "-", "↓ Internal shared storage/DCIM", "-", "Edit Auto Folder Copy…"},
         {}},
        {"pairs to the phone name the computer folder from the home folder",
         {home, inside, sibling, outside},
         {},
         copyHelp,
         {"Copy All Now", "-", "↑ ~", "↑ ~/x", "↑ /home/annex/y", "↑ /homeless", "-",
          "Edit Auto Folder Copy…"},
         {}},
        {"a pair being planned is disabled, the others and Copy All Now are not",
         {camera, inside},
         {inside},
         copyHelp,
         {"Copy All Now", "-", "↓ Internal shared storage/DCIM", "↑ ~/x", "-", "Edit Auto Folder Copy…"},
         {"↑ ~/x"}},
    };
    for (const Case &test : cases) {
        // The menu asks about one folder at a time, and the answer is whether this case lists it.
        const auto planning = [&](const SyncFolder &folder) {
            return std::ranges::find(test.planning, folder) != test.planning.end();
        };
        // The copy and settings callbacks do nothing, as only texts and states are read here.
        const SyncFoldersMenu menu = SyncFoldersMenu::make(
            test.folders, planning, [](const std::vector<SyncFolder> &) {}, [] {},
            QStringLiteral("/home/ann"));
        EXPECT_EQ(menu.help, test.help) << test.name;
        EXPECT_EQ(titlesOf(menu.commands), test.titles) << test.name;
        EXPECT_EQ(disabledOf(menu.commands), test.disabled) << test.name;
    }
}

TEST(SyncFoldersMenuTable, TheButtonAndEachEntryCopyTheirPairsOrOpenTheSettings) {
    using Direction = SyncFolder::Direction;
    const std::vector<SyncFolder> folders{
        pair(Direction::toMac, "Internal shared storage/DCIM", "/home/ann/P"),
        pair(Direction::toPhone, "Internal shared storage/Music", "/srv/m")};
    std::vector<std::vector<SyncFolder>> copied;
    int edits = 0;
    const auto copy = [&](const std::vector<SyncFolder> &these) { copied.push_back(these); };
    const auto edit = [&] { ++edits; };
    // No pair is being planned, so no entry is disabled for that reason.
    const auto never = [](const SyncFolder &) { return false; };

    const SyncFoldersMenu empty = SyncFoldersMenu::make({}, never, copy, edit, "/home/ann");
    // Without pairs the button and the single entry both lead to the settings, which gives two
    // edits and no copy.
    empty.primary();
    empty.commands.back()->run();
    EXPECT_EQ(edits, 2);
    EXPECT_TRUE(copied.empty());

    const SyncFoldersMenu menu = SyncFoldersMenu::make(folders, never, copy, edit, "/home/ann");
    menu.primary();
    // The entries are 0 Copy All Now, 1 a separator, 2 DCIM, 3 Music, 4 a separator and 5 the
    // settings. Indexes 1 and 4 are empty optionals and must not be run.
    menu.commands[0]->run();
    menu.commands[3]->run();
    menu.commands.back()->run();
    // The button and Copy All Now each pass both pairs in order, and the entry for Music passes a
    // list of just that pair.
    EXPECT_EQ(copied, (std::vector<std::vector<SyncFolder>>{folders, folders, {folders[1]}}));
    EXPECT_EQ(edits, 3);
}

// Builds a real main window over the app model of AppModelTest. A test that needs stored pairs
// calls storePairs first and showPhone after it, because storePairs replaces the model that the
// window refers to.
class PhoneTools : public AppModelTest {
protected:
    void SetUp() override {
        AppModelTest::SetUp();
        // The hook is static and outlives a test, so TearDown sets it back to empty.
        BrowserView::setFolderCopySettings(&SettingsView::showFolderCopy);
    }

    void TearDown() override {
        BrowserView::setFolderCopySettings({});
        // The windows go before the base class tears down, since their views hold references to
        // the app model. settleAll then finishes the deletions they scheduled while the model
        // still exists.
        if (SettingsView *settings = settingsWindow())
            delete settings;
        windows.clear();
        settleAll();
        AppModelTest::TearDown();
    }

    // The main window, showing the phone's internal storage, which holds a DCIM folder.
    BrowserView &showPhone(const QString &serial = QStringLiteral("P1")) {
        // The phone is filled before anything can read it, but plugged in only after the window is
        // up, so the window sees it arrive as a new connection.
        Phone made = makePhone(serial.toStdString());
        made->addFolder(mtpkit::sim::PhoneStorage::internalID, mtpkit::MTPRootHandle, "DCIM");
        start();
        auto window = std::make_unique<QMainWindow>();
        // The window takes ownership through setCentralWidget, so content is a plain pointer that
        // is valid only as long as the window is.
        content = new ContentView(*model, WindowRole::mainWindow(), [](const std::optional<QString> &) {});
        window->setCentralWidget(content);
        window->resize(1100, 640);
        window->show();
        windows.push_back(std::move(window));
        plugIn(made);
        settleAll();
        EXPECT_NE(content->browserView(), nullptr);
        return *content->browserView();
    }

    // Stores folder pairs and makes the app model again, which reads them when it is made.
    void storePairs(const nlohmann::json &stored) {
        defaults->set("syncFolders", stored);
        // The old model is destroyed before the new one is built, so two never exist at once.
        model.reset();
        auto made = std::make_unique<TestPhoneDiscovery>(phoneClock);
        // The pointer is taken before ownership moves into the model, because the fixture goes on
        // using the discovery to plug phones in.
        discovery = made.get();
        model = std::make_unique<AppModel>(std::move(made));
        // The new model does not know the test's transfer attempt, so it has to be set again.
        model->transfers().setAttempt(attempt);
    }
    // Stored form of one phone with a single folder pair. The extra braces around the pair make
    // "folders" a list with one object in it.
    static nlohmann::json storedPhone(const char *name, const char *direction, const char *phonePath,
                                      const std::string &macPath) {
        return {{"name", name},
                {"folders",
                 {{{"id", QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString()},
                   {"phonePath", phonePath},
                   {"macPath", macPath},
                   {"direction", direction},
                   {"syncOnConnect", false}}}}};
    }

    // Looks at the first window only, so showPhone must have run before.
    QWidget *sheet() const { return Sheets::attached(windows.front().get()); }
    // Finds a tool button by its exact text. It returns null when there is none, which the tests
    // check before they use the result.
    QToolButton *toolButton(const BrowserView &view, const QString &text) const {
        for (QToolButton *candidate : view.toolbar()->findChildren<QToolButton *>())
            if (candidate->text() == text)
                return candidate;
        return nullptr;
    }
    // The settings window has no owner in this fixture, so it is searched for among the
    // application's top-level widgets; null means it is not open.
    static SettingsView *settingsWindow() {
        for (QWidget *window : QApplication::topLevelWidgets())
            if (auto *settings = qobject_cast<SettingsView *>(window))
                return settings;
        return nullptr;
    }

    ContentView *content = nullptr;
    std::vector<std::unique_ptr<QMainWindow>> windows;
};

TEST_F(PhoneTools, EachToolEntryOpensItsSheetWhichCloses) {
    BrowserView &view = showPhone();
    // A copy of the listed folder, so it stays valid however the browser's list changes later.
    const mtpkit::MTPObject dcim = view.browser().items().front();
    ASSERT_EQ(dcim.name, "DCIM");
    QToolButton *photos = toolButton(view, QStringLiteral("Back Up Photos"));
    ASSERT_NE(photos, nullptr);
    EXPECT_EQ(photos->toolTip(),
              "Copy new photos and videos from the phone to a folder on this computer; more in the menu");
    // Gives back a function that looks the entry up when it is called. A title that matches
    // nothing triggers nothing, and the check for an open sheet then fails with the case's name.
    const auto menuEntry = [photos](const char *title) {
        return [photos, title] {
            for (QAction *entry : photos->menu()->actions())
                if (entry->text() == QString::fromUtf8(title))
                    entry->trigger();
        };
    };
    // The ways to open a sheet, each with the class expected and one text to find in it. The two
    // folder pair entries differ only in that text: a null object stands for the folder shown,
    // here the storage's root, and a given object for that folder.
    struct Case {
        const char *name;
        std::function<void()> open;
        const char *className;
        QString shows; // a text of the sheet
    };
    const Case cases[] = {
        {"the button", [photos] { photos->click(); }, "corvane::PhotoSyncSheet", "Back Up Photos"},
        {"its first entry", menuEntry("Back Up Photos…"), "corvane::PhotoSyncSheet", "Back Up Photos"},
        {"its second entry", menuEntry("Back Up Apps…"), "corvane::AppBackupSheet", "Back Up Apps"},
        {"its third entry", menuEntry("Restore Apps…"), "corvane::RestoreAppsSheet", "Restore Apps"},
        {"the views' photo entry", [&view] { view.actions().syncPhotos(); }, "corvane::PhotoSyncSheet",
         "Back Up Photos"},
        {"the views' app backup entry", [&view] { view.actions().backUpApps(); }, "corvane::AppBackupSheet",
         "Back Up Apps"},
        {"the views' restore entry", [&view] { view.actions().restoreApps(); }, "corvane::RestoreAppsSheet",
         "Restore Apps"},
        {"a pair for the shown folder", [&view] { view.actions().syncFolder(nullptr); },
         "corvane::AddSyncFolderSheet", "Internal shared storage"},
        {"a pair for a folder", [&view, dcim] { view.actions().syncFolder(&dcim); },
         "corvane::AddSyncFolderSheet", "Internal shared storage/DCIM"},
    };
    for (const Case &test : cases) {
        test.open();
        settleAll();
        // A guarded pointer, so the check after Cancel can tell that the sheet was deleted and not
        // merely hidden.
        QPointer<QWidget> shown = sheet();
        ASSERT_NE(shown, nullptr) << test.name;
        EXPECT_STREQ(shown->metaObject()->className(), test.className) << test.name;
        EXPECT_TRUE(labelTexts(*shown).contains(test.shows)) << test.name;
        QAbstractButton *cancel = button(*shown, QStringLiteral("Cancel"));
        ASSERT_NE(cancel, nullptr) << test.name;
        // Each sheet has to be gone before the next case, because a request made while one is open
        // is ignored.
        cancel->click();
        settleAll();
        EXPECT_EQ(shown, nullptr) << test.name;
        EXPECT_EQ(sheet(), nullptr) << test.name;
    }
}

TEST_F(PhoneTools, OneSheetAtATimeAndNoneOnceThePhoneIsGone) {
    BrowserView &view = showPhone();
    // The actions are copied out while the phone is connected and called again after it has left,
    // so they must cope with the disappearance of what they refer to.
    const FileActions actions = view.actions();
    actions.syncPhotos();
    // Asked for while the photo sheet is open, this must neither replace it nor add a second
    // dialog.
    actions.restoreApps();
    settleAll();
    QPointer<QWidget> shown = sheet();
    ASSERT_NE(shown, nullptr);
    EXPECT_STREQ(shown->metaObject()->className(), "corvane::PhotoSyncSheet");
    EXPECT_EQ(windows.front()->findChildren<QDialog *>().size(), 1);

    // Unplugging alone closes the sheet, without any button being pressed.
    unplug(phones.front());
    settleAll();
    EXPECT_EQ(shown, nullptr);
    // With the phone gone, requests that would have opened a sheet have no effect.
    actions.syncPhotos();
    actions.backUpApps();
    actions.syncFolder(nullptr);
    settleAll();
    EXPECT_EQ(sheet(), nullptr);
}

TEST_F(PhoneTools, WithoutPairsAutoFolderCopyOpensTheSettingsOnThisPhone) {
    BrowserView &view = showPhone();
    // Starts from another tab, so finding "sync" below shows that the click changed it.
    defaults->set(SettingsView::tabKey, "general");
    QToolButton *folders = toolButton(view, QStringLiteral("Auto Folder Copy"));
    ASSERT_NE(folders, nullptr);
    EXPECT_EQ(folders->toolTip(), "Set up folders to keep copied between the phone and this computer");
    // No menu pops up in the test, so the signal that comes before showing is sent by hand to have
    // the entries filled in.
    emit folders->menu()->aboutToShow();
    QStringList titles;
    for (const QAction *entry : folders->menu()->actions())
        titles << entry->text();
    EXPECT_EQ(titles, QStringList{"Set Up Auto Folder Copy…"});

    folders->click();
    settleAll();

    // The tab and the phone reach the settings window through two stored values: the click writes
    // "sync" and the key of the phone in this window.
    EXPECT_EQ(defaults->string(SettingsView::tabKey), "sync");
    EXPECT_EQ(defaults->string(FolderSyncSettings::phoneKey), view.browser().device().historyKey());
    SettingsView *settings = settingsWindow();
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(settings->isVisible());
    EXPECT_EQ(settings->tab(), SettingsView::Tab::sync);
}

TEST_F(PhoneTools, StoredPairsShowInTheButtonAndInTheSettings) {
    // Only P1 is plugged in later. The other two are known from their stored pairs alone, which is
    // what puts "(not connected)" after their names.
    storePairs(
        {{"P1", storedPhone("Pixel_7", "toMac", "Internal shared storage/DCIM", xdg.home() / "Pictures")},
         {"Z9", storedPhone("Old phone", "toPhone", "Internal shared storage/Music", "/srv/music")},
         {"A1", storedPhone("Ann's old", "toMac", "Internal shared storage/Download", "/srv/d")}});
    BrowserView &view = showPhone();
    QToolButton *folders = toolButton(view, QStringLiteral("Auto Folder Copy"));
    ASSERT_NE(folders, nullptr);
    EXPECT_EQ(folders->toolTip(), "Copy this phone's folders now");
    emit folders->menu()->aboutToShow();
    QStringList titles;
    for (const QAction *entry : folders->menu()->actions())
        titles << (entry->isSeparator() ? QStringLiteral("-") : entry->text());
    EXPECT_EQ(titles, (QStringList{"Copy All Now", "-", "↓ Internal shared storage/DCIM", "-",
                                   "Edit Auto Folder Copy…"}));

    FolderSyncSettings pane(*model);
    using Entry = FolderSyncSettings::Entry;
    // The connected phone leads although A1 comes before it both by key and by name; the others
    // follow.
    EXPECT_EQ(pane.phones(), (std::vector<Entry>{{"P1", "Pixel_7"},
                                                 {"A1", "Ann's old (not connected)"},
                                                 {"Z9", "Old phone (not connected)"}}));
    EXPECT_EQ(pane.selectedKey(), "P1");
    // The computer's folder is shown from the home folder, as in the menu, and the arrow points to
    // it because the pair copies to the computer.
    EXPECT_TRUE(labelTexts(pane).contains("→ ~/Pictures"));
    ASSERT_NE(button(pane, "Add Folder…"), nullptr);
    EXPECT_TRUE(button(pane, "Add Folder…")->isEnabled());

    // The pane is already open, so this checks that it follows the stored value when it changes.
    // Pairs of an absent phone still show, but none can be added.
    defaults->set(FolderSyncSettings::phoneKey, "Z9");
    settleAll();
    EXPECT_EQ(pane.selectedKey(), "Z9");
    EXPECT_TRUE(labelTexts(pane).contains("/srv/music"));
    EXPECT_FALSE(button(pane, "Add Folder…")->isEnabled());

    // A key that belongs to no known phone falls back to the first entry.
    defaults->set(FolderSyncSettings::phoneKey, "gone");
    EXPECT_EQ(pane.selectedKey(), "P1");
}

TEST_F(PhoneTools, ThePhotoSheetChangesItsModelAndSavesNothingWhenCancelled) {
    auto panels = std::make_shared<ScriptedPanelRunner>();
    PanelRunner::Scope installedPanels{panels};
    // The answer is queued before Change… is clicked, since the scripted runner replies from this
    // list and no real panel opens.
    panels->results.push_back({PanelRunner::ok, {xdg.home() / "Backup"}});
    BrowserView &view = showPhone();
    view.syncPhotos();
    settleAll();
    auto *photos = qobject_cast<PhotoSyncSheet *>(sheet());
    ASSERT_NE(photos, nullptr);
    // Kept as a copy, because the model's destination changes below and the panel is checked
    // against the old one.
    const std::filesystem::path first = photos->model().destination();

    button(*photos, "Change…")->click();
    for (QCheckBox *toggle : photos->findChildren<QCheckBox *>())
        if (toggle->text() == "Pictures")
            toggle->click();

    ASSERT_EQ(panels->shown.size(), 1u);
    EXPECT_EQ(panels->shown[0].panel.title, "Back up photos to");
    // The panel opens in the folder that contains the current destination, not in the destination
    // itself.
    EXPECT_EQ(panels->shown[0].panel.directory, first.parent_path());
    EXPECT_EQ(photos->model().destination(), xdg.home() / "Backup");
    // The click turned Pictures, the second source, on, so the model changes at once and not only
    // when the sheet is accepted.
    EXPECT_TRUE(photos->model().sources()[1].enabled);
    button(*photos, "Cancel")->click();
    settleAll();
    // Cancel must discard both changes, the folder and the source, so neither stored value may
    // exist.
    EXPECT_EQ(defaults->value("photoBackup"), std::nullopt);
    EXPECT_EQ(defaults->value("syncDestination"), std::nullopt);
}

namespace {

// Every text a window shows or offers: labels, buttons, box titles, placeholders, tooltips,
// window titles and the entries of its menus, hidden tabs included.
QStringList shownTexts(const QWidget &window) {
    // findChildren leaves out the window itself, so its own texts are added first.
    QStringList texts{window.windowTitle(), window.toolTip()};
    // The search goes through all levels and takes hidden widgets too. The casts are separate ifs
    // because they add to one another: a widget gives its tooltip and titles as well as the text
    // of its kind.
    for (const QWidget *widget : window.findChildren<QWidget *>()) {
        texts << widget->toolTip() << widget->windowTitle() << widget->statusTip();
        if (const auto *label = qobject_cast<const QLabel *>(widget))
            texts << label->text();
        if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
            texts << button->text();
        if (const auto *box = qobject_cast<const QGroupBox *>(widget))
            texts << box->title();
        if (const auto *field = qobject_cast<const QLineEdit *>(widget))
            texts << field->placeholderText();
        if (const auto *menu = qobject_cast<const QMenu *>(widget))
            texts << menu->title();
    }
    // Actions are not widgets, so the loop above does not meet them.
    for (const QAction *action : window.findChildren<QAction *>())
        texts << action->text() << action->toolTip() << action->statusTip();
    // Most widgets lack some of these texts; without the empty ones the number of texts tells how
    // much was really collected.
    texts.removeAll(QString());
    return texts;
}

// The texts that name the system Corvane was first described for, not the one it runs on:
// its words, its desktop's and the programs that hold a phone there.
QStringList otherSystemWords(const QStringList &texts) {
    // Whole words only. The first few must match in exact case, so "finder" in an ordinary
    // sentence passes, while those in the (?i:) group match in any case, so "Menu Bar" is found as
    // well as "menu bar".
    static const QRegularExpression words(
        QStringLiteral("\\b(Mac|Finder|macOS|Time Machine|(?i:quick look|menu bar|image capture|android "
                       "file transfer|smart switch|openmtp))\\b"));
    QStringList found;
    for (const QString &text : texts)
        if (words.match(text).hasMatch())
            found << text;
    return found;
}

} // namespace

TEST_F(PhoneTools, NoWindowSheetMenuOrPageSpeaksOfAnotherSystem) {
    BrowserView &view = showPhone();
    QStringList texts = shownTexts(*windows.front());
    // Collects the texts of whatever has just opened and then deletes it, so that the next one can
    // open. A sheet attached to the window is taken first, otherwise the dialog opened by the
    // sidebar. A failed ASSERT leaves only this lambda, not the test.
    const auto collectSheet = [&](const char *name) {
        settleAll();
        QPointer<QWidget> shown = sheet();
        if (!shown)
            shown = windows.front()->findChild<SidebarView *>()->openDialog();
        ASSERT_NE(shown, nullptr) << name;
        texts << shownTexts(*shown);
        delete shown;
        settleAll();
    };
    const FileActions actions = view.actions();
    actions.syncPhotos();
    collectSheet("Back Up Photos");
    actions.backUpApps();
    collectSheet("Back Up Apps");
    actions.restoreApps();
    collectSheet("Restore Apps");
    actions.syncFolder(nullptr);
    collectSheet("Add Folder");

    SidebarView *sidebar = windows.front()->findChild<SidebarView *>();
    ASSERT_NE(sidebar, nullptr);
    const MenuCommands phoneMenu = sidebar->phoneMenu(*model->devices().front(), std::nullopt);
    for (const std::optional<MenuCommand> &command : phoneMenu) {
        if (!command)
            continue;
        texts << command->title;
        // Every title is collected, but only entries that end in "…" are run, as those are
        // expected to open a dialog. Rename Phone… is left out of that.
        if (command->title.endsWith(u'…') && command->title != QStringLiteral("Rename Phone…")) {
            command->run();
            settleAll();
            QPointer<QDialog> shown = sidebar->openDialog();
            ASSERT_NE(shown, nullptr) << command->title.toStdString();
            texts << shownTexts(*shown);
            if (QAbstractButton *freeUp = button(*shown, QStringLiteral("Free Up Space…")); freeUp) {
                // The button is enabled by force, so that the click goes through whatever state
                // the dialog is in and the texts of a following dialog are collected too.
                freeUp->setEnabled(true);
                freeUp->click();
                settleAll();
                // If the same dialog is still open it has been collected already and is not added
                // twice.
                if (QDialog *next = sidebar->openDialog(); next && next != shown)
                    texts << shownTexts(*next);
            }
            // Removes the dialog that followed, or the first one if it is still open. In that case
            // the guarded pointer has become null and the next delete does nothing.
            delete sidebar->openDialog();
            delete shown;
            settleAll();
        }
    }

    BrowserCommands commands(
        *model, [&view] { return view.actions(); },
        [] { return std::vector<BrowserCommands::ListedWindow>{}; });
    // This window is never shown; it only carries the menu bar, so the titles of menus and entries
    // can be read from it.
    BrowserWindow menus(WindowRole::mainWindow(), new QWidget);
    menus.setMenuBar(commands.menuBar(&menus));
    texts << shownTexts(menus);
    // The phone's folder and a file beside it, which the folder's menu lacks entries for.
    FileActions::Objects objects = view.browser().items();
    // An object made up for the menus and not present on the phone; its menu is only built, never
    // run.
    objects.push_back(mtpkit::MTPObject{.handle = 900, .name = "IMG_0001.jpg"});
    // One menu for the folder and the file chosen together, and one for the file alone, since the
    // entries depend on what is chosen.
    for (const FileActions::Objects &chosen : {objects, FileActions::Objects{objects.back()}})
        for (const std::optional<MenuCommand> &command :
             FileContextMenu::itemCommands(chosen, view.actions()))
            if (command)
                texts << command->title;
    NoDeviceView noPhone;
    texts << shownTexts(noPhone);
    // The texts come straight from the state, so no phone has to be brought into it.
    for (const ConnectedDevice::State &state :
         {ConnectedDevice::State::inUse(std::nullopt), ConnectedDevice::State::locked()}) {
        const DeviceStatusContent status = DeviceStatusContent::of(state, QStringLiteral("Pixel"));
        texts << status.title << status.description;
    }
    MenuBarMenu tray([this] { return std::vector<const ConnectedDevice *>{model->devices().front().get()}; },
                     [] {});
    texts << shownTexts(tray);
    // This window stays open; TearDown finds and deletes it.
    SettingsView *settings = SettingsView::showSettings();
    ASSERT_NE(settings, nullptr);
    texts << shownTexts(*settings);
    AboutPanel::showPanel();
    // topLevelWidgets returns its list by value, so deleting a panel does not alter the list being
    // walked.
    for (QWidget *window : QApplication::topLevelWidgets())
        if (auto *about = qobject_cast<AboutPanel *>(window)) {
            texts << shownTexts(*about);
            delete about;
        }
    // Each page is added as one text with its markup, so a forbidden word in a tag or an attribute
    // counts as well.
    for (const char *page : {"Help", "Legal"}) {
        const std::optional<std::filesystem::path> file = AppInfo::localPage(QString::fromUtf8(page));
        ASSERT_TRUE(file) << page;
        QFile html(QString::fromStdString(file->string()));
        ASSERT_TRUE(html.open(QIODevice::ReadOnly)) << page;
        texts << QString::fromUtf8(html.readAll());
    }

    // Notices raised by the steps above are part of what the user reads, so they are collected
    // last.
    for (const RecordingNoticePresenter::Record &notice : notices->notices())
        texts << notice.title << notice.message;

    // Guards against an empty success: if the collecting broke, few texts would be left and the
    // next check would pass without having looked at much.
    EXPECT_GT(texts.size(), 200);
    EXPECT_EQ(otherSystemWords(texts), QStringList());
}

} // namespace corvane::test
