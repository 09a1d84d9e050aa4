// The Folder Copy settings pane, the add-folder sheet and its phone folder picker, used
// through clicks where their controls are drawn.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include "app/appmodel/tests/AppModelFixture.h"
#include "app/browser/tests/ScriptedPanelRunner.h"
#include "app/platform/HiddenCharacters.h"
#include "app/ui/browser/BrowserView.h"
#include "app/ui/browser/ContentView.h"
#include "app/ui/kit/AlertDialog.h"
#include "app/ui/settings/SettingsView.h"
#include "app/ui/tests/WidgetTexts.h"
#include "app/ui/tools/AddSyncFolderSheet.h"
#include "app/ui/tools/FolderSyncSettings.h"
#include "app/ui/tools/PhoneFolderPicker.h"

#include "MTPKit/codec/MTPRootHandle.h"

#include <gtest/gtest.h>

namespace corvane::test {

namespace {

// Builds the sheet, picker, settings pane or browser over a simulated phone holding DCIM/a.jpg and
// a test home holding Pictures, clicks through them, and compares the shown texts with what
// FolderSync and the transfers then hold. Folder panels on this computer are answered by the
// scripted runner, so a test queues a result before the click that opens one. Clicks normally
// settle pending work before returning; tests that look at a half-finished state click without
// settling.
constexpr std::uint32_t internal = mtpkit::sim::PhoneStorage::internalID;

// processEvents() does not deliver deferred deletions, so they are sent explicitly; without that a
// closed sheet would still exist when a test checks that its QPointer is null. The second settle
// picks up clock work that the events or deletions started.
void settleAll() {
    ManualClock::settle();
    QApplication::processEvents();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ManualClock::settle();
}

// Demands a visible widget but not an enabled one: clicking a disabled button does nothing, and
// the refusal tests rely on that. A failed assertion here leaves this helper but not the calling
// test.
void click(QWidget *widget) {
    ASSERT_NE(widget, nullptr);
    ASSERT_TRUE(widget->isVisible());
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    settleAll();
}

// A tick box is ticked where its box is drawn.
void tick(QCheckBox *toggle) {
    ASSERT_NE(toggle, nullptr);
    // A check box reacts on its box and text, so the centre of one stretched wide by its layout
    // could miss. Eight pixels from the left edge falls on the box.
    QTest::mouseClick(toggle, Qt::LeftButton, {}, QPoint(8, toggle->height() / 2));
    settleAll();
}

// Gives nullptr both when no button has the title and when the button found is not a QPushButton.
QPushButton *pushButton(const QWidget &view, const QString &title) {
    return qobject_cast<QPushButton *>(button(view, title));
}

// Clicks the row of the picker's list that shows `text`, and lets what follows settle
// unless told not to (a listing held by the phone never would).
void clickRow(PhoneFolderPicker &picker, const QString &text, bool settle = true) {
    QListWidget *list = picker.findChild<QListWidget *>();
    ASSERT_NE(list, nullptr);
    // Exactly one row must match, since front() is clicked below. A name that is missing or listed
    // twice fails here and prints the text looked for.
    const QList<QListWidgetItem *> found = list->findItems(text, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << text.toStdString();
    // Item views take mouse input on their viewport, and visualItemRect() is given in the
    // viewport's coordinates, so the two belong together.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(found.front()).center());
    if (settle)
        settleAll();
}

class FolderCopyViews : public AppModelTest {
protected:
    // The phone gets its contents before it is plugged in, and the host is shown so that dialogs
    // opened on it can become visible, as click() requires.
    void SetUp() override {
        AppModelTest::SetUp();
        made = makePhone("P1");
        dcim = made->addFolder(internal, mtpkit::MTPRootHandle, "DCIM");
        made->addFile(internal, dcim, "a.jpg", "abc");
        start();
        host.resize(800, 600);
        host.show();
        phone = &plugIn(made);
        std::filesystem::create_directories(xdg.home() / "Pictures");
    }
    void TearDown() override {
        // Sheets that a test left open are still children of host and refer to the model, so they
        // are deleted before the base TearDown. Listing direct children leaves a nested dialog to
        // be deleted by its parent instead of a second time here.
        for (QWidget *dialog : host.findChildren<QDialog *>(Qt::FindDirectChildrenOnly))
            delete dialog;
        settleAll();
        AppModelTest::TearDown();
    }

    // Without a path the sheet starts with no phone folder chosen; with one, a test can skip the
    // picker. The host owns the sheet, and a successful add deletes it, so the returned reference
    // must not be used after that.
    AddSyncFolderSheet &openSheet(std::optional<QString> phonePath = std::nullopt) {
        auto *sheet = new AddSyncFolderSheet(*model, *phone, std::move(phonePath), &host);
        sheet->open();
        settleAll();
        return *sheet;
    }
    // The reference lasts for one visit: once Choose or Cancel has been clicked, sheet.picker() is
    // null and the next visit needs a new call.
    PhoneFolderPicker &openPicker(AddSyncFolderSheet &sheet) {
        click(button(sheet, QStringLiteral("Choose…")));
        EXPECT_NE(sheet.picker(), nullptr);
        return *sheet.picker();
    }
    // The phone folder's "Choose…", then the Mac folder's.
    static QList<QAbstractButton *> chooseButtons(const AddSyncFolderSheet &sheet) {
        QList<QAbstractButton *> found;
        for (QAbstractButton *candidate : sheet.findChildren<QAbstractButton *>())
            if (candidate->text() == "Choose…")
                found << candidate;
        return found;
    }
    // Stores the pair without copying it, even though the phone is connected and the pair is set
    // to sync on connect; the pane tests rely on it still reading "Not copied yet".
    SyncFolder storedPair(SyncFolder::Direction direction = SyncFolder::Direction::toMac) {
        const SyncFolder folder{QUuid::createUuid(),
                                "Internal shared storage/DCIM",
                                QString::fromStdString((xdg.home() / "Pictures").string()),
                                direction,
                                true,
                                std::nullopt};
        model->folderSync().add(folder, *phone);
        return folder;
    }

    Phone made;
    std::uint32_t dcim = 0;
    // The model's device for the phone while it is plugged in. A test that plugs `made` in again
    // must assign this anew from plugIn().
    ConnectedDevice *phone = nullptr;
    QWidget host;
    std::shared_ptr<ScriptedPanelRunner> panels = std::make_shared<ScriptedPanelRunner>();
    // Initialised from `panels`, so it has to be declared after it. Members are destroyed in
    // reverse order, which ends the scope before the fixture lets go of the runner.
    PanelRunner::Scope installedPanels{panels};
};

TEST_F(FolderCopyViews, AddAndCopyStoresThePairAsSetAndCopiesItOnce) {
    AddSyncFolderSheet &sheet = openSheet();
    // One "Not chosen" stands for the phone folder and one for the folder on this computer; adding
    // stays disabled while they are unset.
    EXPECT_EQ(labelTexts(sheet).count("Not chosen"), 2);
    EXPECT_FALSE(pushButton(sheet, "Add and Copy")->isEnabled());

    PhoneFolderPicker &picker = openPicker(sheet);
    clickRow(picker, "Internal shared storage");
    clickRow(picker, "DCIM");
    EXPECT_EQ(picker.path(), "Internal shared storage/DCIM");
    click(pushButton(picker, "Choose"));
    EXPECT_EQ(sheet.phonePath(), "Internal shared storage/DCIM");
    EXPECT_EQ(sheet.picker(), nullptr);

    // Queued before the click below, because the runner answers the panel from this list.
    panels->results.push_back({PanelRunner::ok, {xdg.home() / "Pictures"}});
    const QList<QAbstractButton *> chooses = chooseButtons(sheet);
    ASSERT_EQ(chooses.size(), 2);
    click(chooses[1]);
    ASSERT_EQ(panels->shown.size(), 1u);
    EXPECT_EQ(panels->shown[0].panel.title, "Copy phone files to");
    EXPECT_TRUE(labelTexts(sheet).contains("~/Pictures"));

    // The box starts ticked, so this click clears it, and the stored pair must have syncOnConnect
    // false.
    tick(sheet.findChild<QCheckBox *>());
    // The sheet deletes itself after adding. The QPointer turns null then, where the plain
    // reference would dangle.
    QPointer<AddSyncFolderSheet> open(&sheet);
    click(pushButton(sheet, "Add and Copy"));

    EXPECT_EQ(open, nullptr);
    const std::vector<SyncFolder> stored = model->folderSync().folders(phone->historyKey());
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_FALSE(stored[0].syncOnConnect);
    EXPECT_EQ(stored[0].direction, SyncFolder::Direction::toMac);
    EXPECT_EQ(model->transfers().items().size(), 1u) << "copied once, at once";
}

TEST_F(FolderCopyViews, ThePairStoredTheSameWayIsADuplicateAndTheOtherWayIsNot) {
    storedPair();
    // Same phone folder, same folder here and the sheet's starting direction, toMac: together
    // these match the stored pair exactly.
    panels->results.push_back({PanelRunner::ok, {xdg.home() / "Pictures"}});
    AddSyncFolderSheet &sheet = openSheet("Internal shared storage/DCIM");
    const QList<QAbstractButton *> chooses = chooseButtons(sheet);
    click(chooses[1]);

    // The label is looked up while it shows the note and the pointer is kept, so the same label
    // can be checked again after the direction changes.
    QLabel *note = nullptr;
    for (QLabel *label : sheet.findChildren<QLabel *>())
        if (label->text() == "This folder is already set up.")
            note = label;
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->isVisible());
    EXPECT_FALSE(pushButton(sheet, "Add and Copy")->isEnabled());

    // Turning the direction round leaves both paths as they were, so direction must be part of
    // what makes a duplicate. The headings change sides with it.
    click(pushButton(sheet, "Computer → Phone"));
    EXPECT_FALSE(note->isVisible());
    EXPECT_TRUE(pushButton(sheet, "Add and Copy")->isEnabled());
    EXPECT_TRUE(labelTexts(sheet).contains("To the phone"));
    EXPECT_TRUE(labelTexts(sheet).contains("From this computer"));
}

// A pair into ~/Pictures is stored; the new one copies another phone folder.
TEST_F(FolderCopyViews, APairIntoAnotherPairsFolderOrAroundItOrThroughALinkIsRefused) {
    storedPair();
    const std::filesystem::path home = xdg.home();
    std::filesystem::create_directories(home / "Pictures" / "Camera");
    std::filesystem::create_directories(home / "Music");
    // Link and Pictures differ as text but lead to one directory, so comparing path strings alone
    // would let this case through.
    std::filesystem::create_directory_symlink(home / "Pictures", home / "Link");
    const struct {
        const char *what;
        std::filesystem::path macFolder;
        bool refused;
    } cases[] = {
        {"a folder inside it", home / "Pictures" / "Camera", true},
        {"the folder holding it", home, true},
        {"the same folder through a link", home / "Link", true},
        {"a folder beside it", home / "Music", false},
    };
    // The accepted case has to stay last. Refused cases expect the one pair from storedPair(); the
    // accepted one stores a second, and a refused case after it would find 2 instead of 1.
    for (const auto &c : cases) {
        // Movies is not the stored pair's phone folder, so the duplicate rule cannot be what
        // refuses these cases.
        AddSyncFolderSheet &sheet = openSheet("Internal shared storage/Movies");
        panels->results.push_back({PanelRunner::ok, {c.macFolder}});
        const QList<QAbstractButton *> chooses = chooseButtons(sheet);
        click(chooses[1]);
        EXPECT_EQ(labelTexts(sheet).contains(
                      "Another pair already copies into this folder, or into a folder inside or around it."),
                  c.refused)
            << c.what;
        EXPECT_EQ(pushButton(sheet, "Add and Copy")->isEnabled(), !c.refused) << c.what;
        QPointer<AddSyncFolderSheet> open(&sheet);
        // For a refused case the button is disabled and this click changes nothing, which the
        // count then confirms.
        click(pushButton(sheet, "Add and Copy"));
        EXPECT_EQ(model->folderSync().folders(phone->historyKey()).size(), c.refused ? 1u : 2u) << c.what;
        // A refused sheet is still open and is deleted here. An accepted one has already gone,
        // leaving a null pointer, and deleting null does nothing.
        delete open.data();
        settleAll();
    }
}

TEST_F(FolderCopyViews, TheSheetTellsOfAPhoneAwayAndWorksWithItWhenItComesBack) {
    panels->results.push_back({PanelRunner::ok, {xdg.home() / "Pictures"}});
    AddSyncFolderSheet &sheet = openSheet("Internal shared storage/DCIM");
    const QList<QAbstractButton *> chooses = chooseButtons(sheet);
    // With the folder here chosen as well, the sheet has both its folders, so the phone's absence
    // is what keeps the later add from going through.
    click(chooses[1]);
    PhoneFolderPicker &picker = openPicker(sheet);

    unplug(made);
    settleAll();
    EXPECT_TRUE(labelTexts(picker).contains(PhoneFolderPicker::phoneAway()));
    click(pushButton(picker, "Cancel"));
    // With the phone away, the phone folder's button opens no picker and the sheet shows the
    // message itself.
    click(chooses[0]);
    EXPECT_EQ(sheet.picker(), nullptr);
    EXPECT_TRUE(labelTexts(sheet).contains(PhoneFolderPicker::phoneAway()));
    // The sheet stays open and nothing is stored, so the user's choices survive until the phone
    // returns.
    click(pushButton(sheet, "Add and Copy"));
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_TRUE(model->folderSync().phones().empty());

    // The sheet was built with the device from before the unplugging. It must work with the one
    // returned here, and the transfer's deviceID() at the end shows that it did.
    phone = &plugIn(made);
    settleAll();
    EXPECT_FALSE(labelTexts(sheet).contains(PhoneFolderPicker::phoneAway()));
    PhoneFolderPicker &again = openPicker(sheet);
    clickRow(again, "Internal shared storage");
    clickRow(again, "DCIM");
    click(pushButton(again, "Choose"));
    QPointer<AddSyncFolderSheet> open(&sheet);
    click(pushButton(sheet, "Add and Copy"));

    EXPECT_EQ(open, nullptr);
    ASSERT_EQ(model->folderSync().folders("P1").size(), 1u);
    ASSERT_EQ(model->transfers().items().size(), 1u);
    EXPECT_EQ(model->transfers().items().front()->deviceID(), phone->id());
}

TEST_F(FolderCopyViews, ThePickerListsFoldersOnlyAndChoosesAStoragesRoot) {
    // The root now holds DCIM, notes.txt and .hidden. The file is left out because it is not a
    // folder and .hidden because of its dot, so the first listing has one row.
    made->addFile(internal, mtpkit::MTPRootHandle, "notes.txt", "n");
    const std::uint32_t hidden = made->addFolder(internal, mtpkit::MTPRootHandle, ".hidden");
    made->addFolder(internal, dcim, "Folder 10");
    made->addFolder(internal, dcim, "Folder 2");
    made->addFolder(internal, hidden, "inside");
    AddSyncFolderSheet &sheet = openSheet();
    PhoneFolderPicker &picker = openPicker(sheet);
    EXPECT_FALSE(pushButton(picker, "Choose")->isEnabled());
    clickRow(picker, "Internal shared storage");
    QListWidget *list = picker.findChild<QListWidget *>();
    ASSERT_EQ(list->count(), 1) << "DCIM only";

    // Changed while the picker is open: the listings that follow must read the setting afresh,
    // without a new picker.
    defaults->set("showHiddenFiles", true);
    clickRow(picker, "DCIM");
    // Numbers in names sort by value, 2 before 10; a plain text order would put "Folder 10" first.
    EXPECT_EQ(list->item(0)->text(), "Folder 2");
    EXPECT_EQ(list->item(1)->text(), "Folder 10");
    // The picker's tool button goes up one level, here from DCIM to the storage's root.
    click(picker.findChild<QToolButton *>());
    EXPECT_EQ(list->count(), 2) << ".hidden is listed now";
    clickRow(picker, ".hidden");
    clickRow(picker, "inside");
    EXPECT_TRUE(labelTexts(picker).contains("No folders inside"));

    // Two steps up, from .hidden/inside to .hidden and then to the root. Choosing there gives the
    // storage's name alone, with no slash after it.
    click(picker.findChild<QToolButton *>());
    click(picker.findChild<QToolButton *>());
    click(pushButton(picker, "Choose"));
    EXPECT_EQ(sheet.phonePath(), "Internal shared storage");
}

TEST_F(FolderCopyViews, APhoneFoldersHiddenCharactersShowByTheirCodesInThePickerAndTheSheet) {
    // The name mixes a right-to-left override, a line break, a zero-width space and a tag
    // character from beyond the 16-bit range, which QString holds as a surrogate pair. That last
    // one must still show as a single code, U+E0041.
    const QString hostile = QStringLiteral("Pixel\u202Eorp\n8\u200B\U000E0041");
    const QString marked = QStringLiteral("Pixel‹U+202E›orp‹U+000A›8‹U+200B›‹U+E0041›");
    made->addFolder(internal, mtpkit::MTPRootHandle, hostile.toStdString());
    AddSyncFolderSheet &sheet = openSheet();
    PhoneFolderPicker &picker = openPicker(sheet);
    clickRow(picker, "Internal shared storage");
    clickRow(picker, marked);
    // Both views are read while the picker is open on the folder, before the sheet has taken the
    // path.
    for (const QWidget *view :
         {static_cast<const QWidget *>(&picker), static_cast<const QWidget *>(&sheet)}) {
        const QStringList texts = everyShownText(*view);
        for (const QString &text : texts)
            EXPECT_TRUE(HiddenCharacters::in(text).empty()) << text.toStdString();
    }
    EXPECT_FALSE(everyShownText(picker).filter("Internal shared storage/" + marked).isEmpty())
        << "the heading";
    click(pushButton(picker, "Choose"));
    EXPECT_EQ(sheet.phonePath(), "Internal shared storage/" + hostile)
        << "the pair keeps the phone's own path";
    // Read again because the sheet shows the chosen path only from here on; the earlier pass could
    // not have covered it.
    const QStringList texts = everyShownText(sheet);
    for (const QString &text : texts)
        EXPECT_TRUE(HiddenCharacters::in(text).empty()) << text.toStdString();
    EXPECT_FALSE(texts.filter("Internal shared storage/" + marked).isEmpty())
        << texts.join(" | ").toStdString();
}

TEST_F(FolderCopyViews, BackLeavesAFailedListingAndALateListingIsDropped) {
    AddSyncFolderSheet &sheet = openSheet();
    PhoneFolderPicker &picker = openPicker(sheet);
    // The storage's root handles are asked twice: to tell its top-level objects, and by
    // the fallback to handles that the failed property list starts.
    made->faults().answer(mtpkit::MTPOp::getObjectHandles, 0x2002, 2);
    // The two faults have counts of 2 and 1, so the property list fails once and the handles its
    // fallback asks for fail as well. With one of them working, the picker might show a listing
    // instead of an error.
    made->faults().answer(mtpkit::MTPOp::getObjectPropList, 0x2002, 1);
    clickRow(picker, "Internal shared storage");
    ASSERT_TRUE(picker.error());
    EXPECT_TRUE(labelTexts(picker).contains(*picker.error()));
    // The storage itself is known even though its folders could not be listed, so it can still be
    // chosen.
    EXPECT_TRUE(pushButton(picker, "Choose")->isEnabled());
    // Going back clears both the error and the storage, returning the picker to its list of
    // storages.
    click(picker.findChild<QToolButton *>());
    EXPECT_EQ(picker.error(), std::nullopt);
    EXPECT_EQ(picker.storage(), std::nullopt);
    // Whichever fault the listing did not meet is used up here.
    clickRow(picker, "Internal shared storage");
    click(picker.findChild<QToolButton *>());

    // The listing is still on its way when the user goes back.
    clickRow(picker, "Internal shared storage", false);
    EXPECT_TRUE(picker.isLoading());
    picker.goUp();
    // The pending answer arrives during this settle, after the picker has left the storage. Were
    // it accepted, folders() would fill with the root's folders while no storage is open.
    settleAll();
    EXPECT_EQ(picker.storage(), std::nullopt);
    EXPECT_TRUE(picker.folders().empty()) << "the late listing was dropped";
    EXPECT_FALSE(picker.isLoading());
}

TEST_F(FolderCopyViews, ThePaneTogglesAndRemovesAPairWhileItsPhoneIsAway) {
    const SyncFolder folder = storedPair();
    // Set before the pane is built, so that it opens on this phone.
    defaults->set(FolderSyncSettings::phoneKey, phone->historyKey().toStdString());
    FolderSyncSettings pane(*model);
    pane.resize(600, 400);
    pane.show();
    settleAll();
    EXPECT_TRUE(labelTexts(pane).contains("Not copied yet"));
    EXPECT_TRUE(pushButton(pane, "Copy Now")->isEnabled());

    unplug(made);
    settleAll();
    // Copying and adding need the phone itself. Ticking and removing below change just the stored
    // pair, so they work without it.
    EXPECT_FALSE(pushButton(pane, "Copy Now")->isEnabled());
    EXPECT_FALSE(pushButton(pane, "Add Folder…")->isEnabled());
    EXPECT_EQ(pushButton(pane, "Add Folder…")->toolTip(), "Connect this phone to add a folder");

    tick(pane.findChild<QCheckBox *>());
    EXPECT_FALSE(model->folderSync().folders("P1")[0].syncOnConnect);
    // This was the phone's last pair. Removing it takes the phone out of phones(), and with none
    // connected either, the pane falls back to asking for one.
    click(pushButton(pane, "Remove"));
    EXPECT_TRUE(model->folderSync().phones().empty());
    EXPECT_TRUE(labelTexts(pane).contains("Connect a phone to add folders to copy."));
}

TEST_F(FolderCopyViews, ThePaneShowsThePlanningAndItsEnd) {
    const SyncFolder folder = storedPair();
    FolderSyncSettings pane(*model);
    pane.show();
    settleAll();
    // Before the phone's first answer: the planning shows, and Stop ends it.
    QPushButton *copyNow = pushButton(pane, "Copy Now");
    // Clicked directly because click() would settle and let the planning run on; unsettled, the
    // count is still at 0 files.
    QTest::mouseClick(copyNow, Qt::LeftButton, {}, copyNow->rect().center());
    EXPECT_TRUE(labelTexts(pane).contains("Checking… 0 files"));
    QPushButton *stop = pushButton(pane, "Stop");
    ASSERT_NE(stop, nullptr);
    QTest::mouseClick(stop, Qt::LeftButton, {}, stop->rect().center());
    // Stopping leaves the pair as if it had not been run: no task remains and the label is back to
    // its first text.
    settleAll();
    EXPECT_TRUE(labelTexts(pane).contains("Not copied yet"));
    EXPECT_TRUE(model->folderSync().tasks().empty());

    // Removed while the pane is open, so the next run has to notice the loss itself and replace
    // the label's text with the failure.
    std::filesystem::remove_all(xdg.home() / "Pictures");
    click(pushButton(pane, "Copy Now"));
    EXPECT_TRUE(labelTexts(pane).contains("The folder “~/Pictures” on this computer isn't there. If it's on "
                                          "an external drive, connect the drive."));
}

// In the settings window's width, a long phone name leaves its label whole beside it and a
// failure of three lines shows all three.
TEST_F(FolderCopyViews, ThePaneShowsItsTextsWholeInTheSettingsWidth) {
    storedPair();
    phone->setNickname("Tom's very own phone with a name much longer than the settings window is wide");
    FolderSyncSettings pane(*model);
    pane.setFixedWidth(SettingsView::fixedWidth);
    pane.show();
    settleAll();
    std::filesystem::remove_all(xdg.home() / "Pictures");
    click(pushButton(pane, "Copy Now"));
    // Further rounds of events give the layout time to take in the failure text before widths and
    // heights are measured.
    settleAll();
    QApplication::processEvents();

    const QString failure = "The folder “~/Pictures” on this computer isn't there. If it's on an external "
                            "drive, connect the drive.";
    // Without this flag the test would pass when the failure is missing, since the loop would just
    // find no label to measure.
    bool failureShown = false;
    for (const QLabel *label : pane.findChildren<QLabel *>()) {
        if (!label->isVisible())
            continue;
        SCOPED_TRACE(label->text().toStdString());
        if (label->text() == "Phone")
            EXPECT_GE(label->width(), label->sizeHint().width());
        if (label->text() == failure) {
            failureShown = true;
            // heightForWidth() is the height the wrapped text needs at the label's present width;
            // a smaller label would cut lines off. The next check asks for at least two lines'
            // worth, so a text that fits on one line cannot pass unnoticed.
            EXPECT_GE(label->height(), label->heightForWidth(label->width()));
            EXPECT_GE(label->heightForWidth(label->width()), 2 * label->fontMetrics().lineSpacing())
                << "the failure wraps";
        }
    }
    EXPECT_TRUE(failureShown);
    // The fixed width holds the pane whatever its contents ask for, so the size hint is what
    // reveals a row that wants more room, such as the long nickname.
    EXPECT_LE(pane.sizeHint().width(), SettingsView::fixedWidth) << "nothing asks for more width";
}

TEST_F(FolderCopyViews, APairRunFromTheBrowsersButtonWhoseFolderHereIsMissingSaysSoThere) {
    model->folderSync().add({QUuid::createUuid(), "Internal shared storage/DCIM",
                             QString::fromStdString((xdg.home() / "Gone").string()),
                             SyncFolder::Direction::toMac, false, std::nullopt},
                            *phone);
    // The phone was plugged in by SetUp, so this view is built with the phone already there. The
    // window is local and owns the content, and both are gone before TearDown runs.
    QMainWindow window;
    auto *content = new ContentView(*model, WindowRole::mainWindow(), [](const std::optional<QString> &) {});
    window.setCentralWidget(content);
    window.resize(1100, 640);
    window.show();
    settleAll();
    BrowserView *view = content->browserView();
    ASSERT_NE(view, nullptr);
    QToolButton *autoFolderCopy = nullptr;
    for (QToolButton *candidate : view->toolbar()->findChildren<QToolButton *>())
        if (candidate->text() == "Auto Folder Copy")
            autoFolderCopy = candidate;
    ASSERT_NE(autoFolderCopy, nullptr);

    // The button's own part, left of its menu's arrow.
    QTest::mouseClick(autoFolderCopy, Qt::LeftButton, {}, QPoint(8, autoFolderCopy->height() / 2));
    settleAll();

    // A single entry is asserted first, so begin() below exists and belongs to the pair added
    // here.
    ASSERT_EQ(model->folderSync().status().size(), 1u);
    const FolderSync::Status &status = model->folderSync().status().begin()->second;
    ASSERT_EQ(status.kind, FolderSync::Status::Kind::failed);
    // The same message has to reach three places: FolderSync's status, the browser model and the
    // alert's label.
    EXPECT_EQ(view->browser().errorMessage(), status.message);
    ASSERT_NE(view->openAlert(), nullptr);
    EXPECT_TRUE(labelTexts(*view->openAlert()).contains(status.message));
    EXPECT_TRUE(model->transfers().items().empty());
}

} // namespace

} // namespace corvane::test
