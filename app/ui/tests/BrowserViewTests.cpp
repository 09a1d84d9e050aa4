// The browser view: what its content area shows, its settings, and the alerts that ask
// before anything on the phone changes.
#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDrag>
#include <QDropEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolBar>
#include <QUrl>

#include "app/browser/tests/Objects.h"
#include "app/ui/browser/BrowserContent.h"
#include "app/ui/browser/BrowserView.h"
#include "app/ui/browser/StatusBar.h"
#include "app/ui/files/DragOutController.h"
#include "app/ui/files/DropOverlay.h"
#include "app/ui/files/FileColumn.h"
#include "app/ui/files/FileColumnsView.h"
#include "app/ui/files/FileGridView.h"
#include "app/ui/files/FileListModel.h"
#include "app/ui/files/FileTableView.h"
#include "app/ui/files/PhoneFilesMimeData.h"
#include "app/ui/kit/AlertDialog.h"
#include "app/ui/tests/BrowserScene.h"
#include "app/ui/tests/WidgetTexts.h"

#include "MTPKit/codec/MTPOp.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <set>

namespace corvane::test {

namespace {

using Mode = BrowserViewMode::Case;

// Presses the alert's button of this title.
void press(AlertDialog &alert, const QString &title) {
    // A failed ASSERT returns from this helper only, and the calling test runs on. It also
    // requires the helper to return void.
    QAbstractButton *found = button(alert, title);
    ASSERT_NE(found, nullptr) << title.toStdString();
    // Qt ignores click() on a disabled button, so a press on one leaves the alert open and the
    // checks after it fail.
    found->click();
}

} // namespace

TEST(BrowserContentChoice, FirstMatchWins) {
    struct Case {
        const char *name;
        BrowserContentState state;
        Mode mode;
        BrowserContent shown;
    };
    // The order of the checks is what matters here. Loading and failure show only while nothing is
    // listed; once there are displayed items the view mode decides. Items with none displayed mean
    // an empty folder when the search text is empty, and otherwise no results or a search still
    // running. Fields a case doesn't name keep the defaults of BrowserContentState.
    const Case cases[] = {
        {"first listing", {.isLoading = true}, Mode::list, BrowserContent::loading},
        {"reload keeps the items",
         {.isLoading = true, .hasItems = true, .hasDisplayed = true},
         Mode::list,
         BrowserContent::list},
        {"failure with nothing listed", {.hasError = true}, Mode::grid, BrowserContent::failed},
        {"failure while listed",
         {.hasError = true, .hasItems = true, .hasDisplayed = true},
         Mode::grid,
         BrowserContent::grid},
        {"columns", {.hasItems = true, .hasDisplayed = true}, Mode::columns, BrowserContent::columns},
        {"only hidden names", {.hasItems = true}, Mode::list, BrowserContent::emptyFolder},
        {"filter matches nothing",
         {.hasItems = true, .searchTextEmpty = false},
         Mode::list,
         BrowserContent::noResults},
        {"search under way",
         {.hasItems = true, .hasSearchResults = true, .searchTextEmpty = false, .isSearching = true},
         Mode::list,
         BrowserContent::searching},
        {"search found nothing",
         {.hasItems = true, .hasSearchResults = true, .searchTextEmpty = false},
         Mode::list,
         BrowserContent::noResults},
    };
    for (const Case &test : cases)
        EXPECT_EQ(chooseContent(test.state, test.mode), test.shown) << test.name;
}

TEST(BrowserContentChoice, SubfolderResultsShowAsAListInColumnsMode) {
    // The second argument tells whether subfolder results are on show. It turns columns into a
    // list and leaves the grid as it is.
    EXPECT_EQ(effectiveMode(Mode::columns, true), BrowserViewMode(Mode::list));
    EXPECT_EQ(effectiveMode(Mode::columns, false), BrowserViewMode(Mode::columns));
    EXPECT_EQ(effectiveMode(Mode::grid, true), BrowserViewMode(Mode::grid));
}

TEST(BrowserViewModes, StoredFormsAndTheirDefault) {
    EXPECT_EQ(BrowserViewMode::fromRawValue("grid"), BrowserViewMode(Mode::grid));
    EXPECT_EQ(BrowserViewMode::fromRawValue("columns"), BrowserViewMode(Mode::columns));
    // An unknown stored word gives no mode instead of a substitute, so the caller has to choose
    // what to fall back on.
    EXPECT_EQ(BrowserViewMode::fromRawValue("icons"), std::nullopt);
    EXPECT_FALSE(BrowserViewMode(Mode::columns).groups());
    EXPECT_TRUE(BrowserViewMode(Mode::grid).groups());
}

TEST(DeleteTitle, NamesOneObjectAndCountsMore) {
    EXPECT_EQ(BrowserView::deleteTitle({file(1, "a.jpg")}), "Delete “a.jpg”?");
    // U+202E makes the text after it run right to left, so shown raw this name would read as if it
    // ended in “.txt”. The title spells the character out, and the user sees what is really about
    // to be deleted.
    EXPECT_EQ(BrowserView::deleteTitle({file(1, "rtl\u202Etxt.exe")}), "Delete “rtl‹U+202E›txt.exe”?");
    // A folder counts as one item whatever it holds, so two files and a folder make three.
    EXPECT_EQ(BrowserView::deleteTitle({file(1, "a"), file(2, "b"), folder(3, "c")}), "Delete 3 items?");
}

TEST(DroppedFiles, OnlyThisComputersFilesFromAnotherProgram) {
    QMimeData local;
    local.setUrls({QUrl::fromLocalFile("/home/me/a.jpg"), QUrl("https://example.com/b.jpg"),
                   QUrl::fromLocalFile("/home/me/c.jpg")});
    // The second argument says whether the drag is our own. For a foreign drag the web address in
    // the middle is skipped, and the two local paths keep their order.
    EXPECT_EQ(DropOverlay::localFiles(local, false),
              (std::vector<std::filesystem::path>{"/home/me/a.jpg", "/home/me/c.jpg"}));
    // Our own drag-out carries the phone's files: never back onto the phone->
    EXPECT_TRUE(DropOverlay::localFiles(local, true).empty());

    QMimeData web;
    web.setUrls({QUrl("http://example.com/a.jpg")});
    EXPECT_TRUE(DropOverlay::localFiles(web, false).empty());
    QMimeData text;
    // Plain text that happens to look like a path is not a file: URLs alone count.
    text.setText("/home/me/a.jpg");
    EXPECT_TRUE(DropOverlay::localFiles(text, false).empty());
}

class BrowserViewTest : public BrowserScene {
protected:
    void SetUp() override {
        // Four objects at the root and one inside DCIM. Several tests compare the root's count
        // with 4 to show that nothing was added or removed, so a new object here changes those
        // numbers too.
        a = phone->addFile(internal, MTPRootHandle, "a.txt", "a");
        b = phone->addFile(internal, MTPRootHandle, "b.txt", "b");
        c = phone->addFile(internal, MTPRootHandle, "c.txt", "c");
        dcim = phone->addFolder(internal, MTPRootHandle, "DCIM");
        photo = phone->addFile(internal, dcim, "photo.jpg", "p");
        BrowserScene::SetUp();
        // The view is made on the browser before load(), so it is there to receive the listing
        // when it arrives. It can't come before the base SetUp, which creates the browser.
        view = std::make_unique<BrowserView>(*browser);
        view->resize(900, 500);
        load();
    }
    void TearDown() override {
        // The view goes first because it was built on the browser that the base TearDown destroys.
        view.reset();
        BrowserScene::TearDown();
    }

    // Empty files of these names in the test's home, as a drag or the clipboard carries them.
    QList<QUrl> localFiles(std::initializer_list<const char *> names) const {
        QList<QUrl> files;
        for (const char *name : names) {
            const std::filesystem::path file = xdg.home() / name;
            // Opening for writing creates the file, and closing at once leaves it empty. The file
            // really exists, so an upload of it has something to read.
            std::fclose(std::fopen(file.c_str(), "w"));
            files << QUrl::fromLocalFile(QString::fromStdString(file.string()));
        }
        return files;
    }
    struct Dropped {
        bool entered = false; // the view took the drag
        bool taken = false;   // and then the drop
    };
    // Drags the files onto the view and drops them there.
    Dropped dropOnView(const QList<QUrl> &files) {
        // Both events point at this data without owning it, so it has to live until the drop has
        // been handled.
        QMimeData data;
        data.setUrls(files);
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.get(), &enter);
        // The drop is sent whether or not the enter was accepted, unlike in a real drag. The two
        // answers are therefore independent, and a test can check each of them.
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.get(), &drop);
        settle();
        return {enter.isAccepted(), drop.isAccepted()};
    }

    std::uint32_t a = 0, b = 0, c = 0, dcim = 0, photo = 0;
    std::unique_ptr<BrowserView> view;
};

TEST_F(BrowserViewTest, ShowsTheListingOnceLoadedAndAnEmptyFolderAsSuch) {
    EXPECT_EQ(view->content(), BrowserContent::list);
    // The start alone is compared, up to the comma; the rest of the summary is not settled by this
    // test.
    EXPECT_TRUE(view->statusBar()->summary().startsWith("4 items, "))
        << view->statusBar()->summary().toStdString();
    browser->open(*std::ranges::find(browser->items(), dcim, &mtpkit::MTPObject::handle));
    settle();
    // The photo is removed on the phone without the browser's doing, so the listing has to be read
    // again before the folder shows as empty.
    phone->remove(photo);
    load();
    EXPECT_EQ(view->content(), BrowserContent::emptyFolder);
    EXPECT_TRUE(view->statusBar()->summary().startsWith("0 items, "));
}

TEST_F(BrowserViewTest, ASelectionTheViewDoesNotShowIsNotCounted) {
    const auto selectedPart = [this] {
        // Takes the first two parts between commas, which drops whatever the summary says after
        // the selection.
        return view->statusBar()->summary().section(QStringLiteral(", "), 0, 1);
    };
    // The selection stays on a.txt for the whole test while the filter changes around it. “zzz”
    // matches nothing, “A.TXT” finds a.txt whatever the case of the letters, and “b” shows b.txt
    // alone, so the selected file is out of sight and must not be counted.
    browser->setSelection({a});
    settle();
    EXPECT_EQ(selectedPart(), "4 items, 1 selected");
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("zzz"), QStringLiteral("0 items")},
        {QStringLiteral("A.TXT"), QStringLiteral("1 item, 1 selected")},
        {QStringLiteral("b"), QStringLiteral("1 item")},
    };
    for (const auto &[text, summary] : cases) {
        browser->setSearchText(text);
        settle();
        EXPECT_TRUE(view->statusBar()->summary().startsWith(summary)) << text.toStdString();
        // “1 item” is also the start of “1 item, 1 selected”, so the comparison above can't tell
        // the two apart. This one can.
        EXPECT_EQ(view->statusBar()->summary().contains(QStringLiteral("selected")),
                  summary.contains(QStringLiteral("selected")))
            << text.toStdString();
    }
    EXPECT_EQ(browser->selection(), std::set<std::uint32_t>{a}) << "the selection itself stays";
}

TEST_F(BrowserViewTest, AHostileNameShowsItsHiddenCharactersInTheList) {
    const std::uint32_t reversed = addFile("rtl\u202Etxt.exe", "x");
    const std::uint32_t twoLines = addFile("line1\nline2.txt", "x");
    settle();
    // Keyed by handle, so the check doesn't depend on where the sort puts names with such
    // characters. Rows without an object are passed over.
    std::map<std::uint32_t, QString> shown;
    const FileListModel &rows = view->tableView()->rows();
    for (int row = 0; row < rows.rowCount(); ++row)
        if (const mtpkit::MTPObject *object = rows.object(rows.index(row, 0)))
            shown[object->handle] = rows.data(rows.index(row, 0)).toString();
    EXPECT_EQ(shown[reversed], "rtl‹U+202E›txt.exe");
    EXPECT_EQ(shown[twoLines], "line1‹U+000A›line2.txt");

    // The Rename prompt names the file as the list shows it, beside the field that holds it
    // as it is.
    view->requestRename(*rows.object(rows.indexOf(reversed)));
    AlertDialog *rename = view->openAlert();
    ASSERT_NE(rename, nullptr);
    EXPECT_TRUE(labelTexts(*rename).contains("Rename “rtl‹U+202E›txt.exe”."));
    // The field keeps the raw character. If it held the spelled-out form, confirming the prompt
    // unchanged would rename the file to that form.
    EXPECT_EQ(rename->field()->text(), "rtl\u202Etxt.exe");
    press(*rename, "Cancel");
    settle();
}

TEST_F(BrowserViewTest, AGroupingIsRememberedButNoneIsNot) {
    // There is no settle() between setting and reading, so the last grouping has to be stored
    // while set() runs. “none” leaves “size” in place, which lets a later switch bring the former
    // grouping back; “kind” then replaces it.
    defaults->set("groupBy", "size");
    EXPECT_EQ(defaults->string("lastGroupBy"), "size");
    defaults->set("groupBy", "none");
    EXPECT_EQ(defaults->string("lastGroupBy"), "size");
    defaults->set("groupBy", "kind");
    EXPECT_EQ(defaults->string("lastGroupBy"), "kind");
}

TEST_F(BrowserViewTest, GroupingsApplyToTheListButNotToColumns) {
    defaults->set("groupBy", "kind");
    settle();
    EXPECT_TRUE(view->tableView()->rows().isGrouped());
    defaults->set("viewMode", "columns");
    settle();
    EXPECT_EQ(view->content(), BrowserContent::columns);
    // The table is out of sight in columns mode and holds no rows at all, so it has no stale
    // listing to work on.
    EXPECT_EQ(view->tableView()->rows().rowCount(), 0);
}

TEST_F(BrowserViewTest, TheDeleteConfirmationRemovesExactlyItsObjects) {
    browser->setSelection({a, c});
    // The objects are handed over here, by value of the selection at this moment. The dialog must
    // keep them, as the title with its count of 2 is already on screen when the selection moves
    // on.
    view->requestDelete(browser->selectedObjects());
    AlertDialog *confirm = view->openAlert();
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->windowTitle(), "Delete 2 items?");
    // The selection changing under the open dialog changes nothing about what it deletes.
    browser->setSelection({b});
    press(*confirm, "Delete");
    settle();
    EXPECT_FALSE(phone->object(a));
    EXPECT_FALSE(phone->object(c));
    EXPECT_TRUE(phone->object(b));
    // DCIM and the photo in it were never selected; they show that the delete didn't reach beyond
    // its two targets.
    EXPECT_TRUE(phone->object(dcim));
    EXPECT_TRUE(phone->object(photo));
}

// Thirty files selected in the list with Ctrl+A and deleted: the rows left stay selected in
// the list as in the browser, and the list was rebuilt a few times for the whole command,
// not once for each file.
TEST_F(BrowserViewTest, ASelectionDeletedFromTheListStaysShownForWhatIsLeft) {
    struct Case {
        const char *name;
        int deleted;                // the first files of the selection that are deleted
        std::optional<int> refused; // the delete the phone refuses
    };
    // Both cases end with the same ten files. In the first they were not asked for. In the second
    // the phone takes twenty deletes and refuses the next, and the command stops there: had it
    // gone on, just the refused file would be left.
    const Case cases[] = {
        {"twenty of thirty deleted", 20, std::nullopt},
        {"all thirty, the twenty-first refused", 30, 20},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        // Each case works in a folder of its own, named after the case, so the files of one don't
        // show up in the other.
        const std::uint32_t many = phone->addFolder(internal, MTPRootHandle, test.name);
        std::vector<std::uint32_t> files;
        for (int i = 0; i < 30; ++i)
            files.push_back(phone->addFile(internal, many, "f" + std::to_string(100 + i) + ".jpg", "x"));
        load();
        browser->open(listed(many));
        settle();
        FileTableView &table = *view->tableView();
        table.setFocus();
        // The selection is made with the keyboard in the table and has to reach the browser from
        // there, which the next line checks before anything is deleted.
        QTest::keyClick(&table, Qt::Key_A, Qt::ControlModifier);
        ASSERT_EQ(browser->selection().size(), 30u);
        int resets = 0;
        // The lambda counts into a local variable of this round, so the connection is cut below
        // before that variable goes out of scope.
        const QMetaObject::Connection counted =
            QObject::connect(&table.rows(), &QAbstractItemModel::modelReset, [&] { ++resets; });
        if (test.refused)
            phone->faults().answer(mtpkit::MTPOp::deleteObject, 0x2002, 1, *test.refused);
        std::vector<mtpkit::MTPObject> targets = browser->selectedObjects();
        // Keeps the first files of the selection. The names run from f100 to f129 with equally
        // many digits, so their order by name is the order in which they were added, and the first
        // twenty targets are files 0 to 19.
        targets.resize(static_cast<std::size_t>(test.deleted));
        view->requestDelete(targets);
        press(*view->openAlert(), "Delete");
        settle();
        QObject::disconnect(counted);
        closePopups();

        const std::set<std::uint32_t> left(files.begin() + 20, files.end());
        EXPECT_EQ(browser->selection(), left);
        std::set<std::uint32_t> shownSelected;
        // The table has its own selection model besides the browser's set. Both are compared with
        // the same ten handles, because a rebuild of the rows clears the model's selection unless
        // it is put back.
        for (const QModelIndex &row : table.selectionModel()->selectedRows())
            shownSelected.insert(table.rows().object(row)->handle);
        EXPECT_EQ(shownSelected, left);
        EXPECT_EQ(table.rows().rowCount(), 10);
        // A small bound instead of an exact number: how often the list is rebuilt may vary a
        // little, but it must not grow with the 20 or 21 deletes sent.
        EXPECT_LE(resets, 3);
        browser->goBack();
        settle();
    }
}

TEST_F(BrowserViewTest, CancellingTheConfirmationDeletesNothing) {
    view->requestDelete({browser->items().back()});
    ASSERT_NE(view->openAlert(), nullptr);
    press(*view->openAlert(), "Cancel");
    settle();
    // The phone is asked, not the browser, so a delete that went out without a new listing would
    // be noticed too.
    EXPECT_EQ(phone->children(internal, MTPRootHandle).size(), 4u);
    EXPECT_EQ(view->openAlert(), nullptr);
}

TEST_F(BrowserViewTest, ARenameFailureIsAnAlertWhileItemsAreListedAndInlineOtherwise) {
    const mtpkit::MTPObject target = *std::ranges::find(browser->items(), b, &mtpkit::MTPObject::handle);
    view->requestRename(target);
    AlertDialog *prompt = view->openAlert();
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->text(), "b.txt");
    prompt->field()->setText("d.txt");
    // The fault is set after the prompt is open and before the button is pressed, so it meets the
    // rename that the press sends.
    phone->faults().answer(mtpkit::MTPOp::setObjectPropValue, 0x2002);
    press(*prompt, "Rename");
    settle();
    ASSERT_TRUE(browser->errorMessage());
    EXPECT_TRUE(browser->errorMessage()->startsWith("Couldn't rename “"));
    AlertDialog *report = view->openAlert();
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->windowTitle(), "Something went wrong");
    EXPECT_TRUE(labelTexts(*report).contains(*browser->errorMessage()));
    press(*report, "OK");
    settle();
    // Closing the report also clears the browser's message. Were it to stay, the second half of
    // the test could mistake it for the new failure.
    EXPECT_EQ(browser->errorMessage(), std::nullopt);

    // Nothing listed: the failure shows in place of the items, with no alert.
    phone->faults().answer(mtpkit::MTPOp::getObjectPropList, 0x2002);
    // Both ways of asking for a folder's contents are refused, so the listing fails whichever of
    // them the browser uses or falls back to.
    phone->faults().answer(mtpkit::MTPOp::getObjectHandles, 0x2002);
    browser->open(*std::ranges::find(browser->items(), dcim, &mtpkit::MTPObject::handle));
    settle();
    ASSERT_TRUE(browser->errorMessage());
    // Opening the folder drops the old items before the new ones arrive. With nothing to keep on
    // screen, the content area reports the failure itself and an alert would say it twice.
    EXPECT_TRUE(browser->items().empty());
    EXPECT_EQ(view->content(), BrowserContent::failed);
    EXPECT_EQ(view->openAlert(), nullptr);
}

TEST_F(BrowserViewTest, NewFolderMakesTheFolderUnderAFreeNameAndSelectsIt) {
    QAction *newFolder = nullptr;
    // The toolbar's actions are found by their text, so renaming the button breaks this test at
    // the assertion below.
    for (QAction *action : view->toolbar()->actions())
        if (action->text() == "New Folder")
            newFolder = action;
    ASSERT_NE(newFolder, nullptr);
    ASSERT_TRUE(newFolder->isEnabled());
    struct Case {
        const char *typed; // none keeps the name offered
        std::optional<std::string> made;
    };
    // The order matters, since the folders of earlier cases stay on the phone. “UP” is free when
    // its turn comes, and the “up” after it then collides with it and gets a number, because names
    // that differ in case alone count as equal. Spaces and tabs around a name are dropped, and a
    // slash becomes an underscore.
    const Case cases[] = {
        {nullptr, "New Folder"}, {"  Trips\t", "Trips"}, {"DCIM", "DCIM (1)"},
        {"x/y", "x_y"},          {"UP", "UP"},           {"up", "up (1)"},
    };
    for (const Case &test : cases) {
        const std::size_t before = phone->children(internal, MTPRootHandle).size();
        newFolder->trigger();
        AlertDialog *prompt = view->openAlert();
        ASSERT_NE(prompt, nullptr);
        EXPECT_EQ(prompt->windowTitle(), "New Folder");
        EXPECT_TRUE(labelTexts(*prompt).contains("Create a folder in “" + browser->currentTitle() + "”."));
        // The name offered is the same in each round, even once a folder called “New Folder”
        // exists; the number is added when the folder is made.
        EXPECT_EQ(prompt->text(), "New Folder");
        if (test.typed != nullptr)
            prompt->field()->setText(test.typed);
        press(*prompt, "Create");
        settle();
        const std::string name = *test.made;
        const std::optional<std::uint32_t> made = phone->find(internal, name);
        ASSERT_TRUE(made) << name;
        // One object more, neither zero nor two: the new folder was added and no existing one was
        // replaced.
        EXPECT_EQ(phone->children(internal, MTPRootHandle).size(), before + 1) << name;
        EXPECT_EQ(browser->selection(), std::set<std::uint32_t>{*made}) << name;
    }
    EXPECT_EQ(view->openAlert(), nullptr);
}

namespace {

// Types `text` into the prompt's field as a person does: everything in it selected first.
void type(AlertDialog &prompt, const QString &text) {
    // The first character typed replaces the selected text. An empty text has no such character,
    // so Backspace does the clearing in that case.
    QTest::keyClick(prompt.field(), Qt::Key_A, Qt::ControlModifier);
    if (text.isEmpty())
        QTest::keyClick(prompt.field(), Qt::Key_Backspace);
    // A character no key names (a zero-width space, say) comes as the text of a key press,
    // as an input method sends it.
    for (const QChar c : text)
        if (c.unicode() < 0x80)
            QTest::keyClick(prompt.field(), c.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, prompt.field(), Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// The note under the prompt's field; empty while it is hidden.
QString noteOf(const AlertDialog &prompt) {
    const QLabel *note = prompt.findChild<QLabel *>(QStringLiteral("nameNote"));
    // isHidden() is true for a widget that was itself hidden, while isVisible() would also be
    // false whenever its window isn't shown. A note in a prompt that is not on screen is still
    // read this way.
    return note != nullptr && !note->isHidden() ? note->text() : QString();
}

} // namespace

TEST_F(BrowserViewTest, TheNamePromptsSayWhatIsWrongAsTheNameIsTyped) {
    struct Case {
        QString typed;
        bool enabled;
        QString note;
    };
    // The limit is 254 characters with the extension: 250 + 4 fits, 251 + 4 is one too many and
    // 256 is two. A clash with another file blocks a rename, but the file's own name does not
    // clash with itself, in its old form or with other capitals. A blank name disables the button
    // without a note.
    const Case renames[] = {
        {QString(), false, {}},
        {QStringLiteral("   "), false, {}},
        {QStringLiteral("b.txt"), true, {}},
        {QStringLiteral("C.TXT"), false,
         QStringLiteral("This folder already has “c.txt”, and the phone doesn't tell capital and small "
                        "letters apart.")},
        {QStringLiteral("x/y.jpg"), true,
         QStringLiteral("A name can't contain “/”, so it will be “x_y.jpg”.")},
        {QString(250, QLatin1Char('R')) + ".txt", true, {}},
        {QString(251, QLatin1Char('R')) + ".txt", false,
         QStringLiteral("The name is 1 character too long for the phone.")},
        {QString(256, QLatin1Char('n')), false,
         QStringLiteral("The name is 2 characters too long for the phone.")},
        {QStringLiteral("B.txt"), true, {}},
    };
    view->requestRename(listed(b));
    AlertDialog *rename = view->openAlert();
    ASSERT_NE(rename, nullptr);
    // One prompt serves all the cases, so the state left by a case must be fully replaced by the
    // next: a note that lingered would fail the following comparison.
    for (const Case &test : renames) {
        type(*rename, test.typed);
        EXPECT_EQ(button(*rename, "Rename")->isEnabled(), test.enabled) << test.typed.toStdString();
        EXPECT_EQ(noteOf(*rename), test.note) << test.typed.toStdString();
    }
    press(*rename, "Cancel");
    settle();

    // A taken name is handled differently here. A rename to it is refused, while a new folder gets
    // a number and the button stays enabled, with a note that tells the final name. The length
    // limit is the same 254.
    const Case newFolders[] = {
        {QString(), false, {}},
        {QStringLiteral("Trips"), true, {}},
        {QStringLiteral("dcim"), true,
         QStringLiteral("This folder already has “DCIM”, so the new folder will be “dcim (1)”.")},
        {QStringLiteral("a/b"), true, QStringLiteral("A name can't contain “/”, so it will be “a_b”.")},
        {QString(254, QLatin1Char('n')), true, {}},
        {QString(255, QLatin1Char('n')), false,
         QStringLiteral("The name is 1 character too long for the phone.")},
        // Typed hidden characters, refused in words with the name as it shows.
        {QStringLiteral("Trips\u200B"), false,
         QStringLiteral("A name can't contain a hidden character: “Trips‹U+200B›”.")},
        {QStringLiteral("\u202Espirt"), false,
         QStringLiteral("A name can't contain a hidden character: “‹U+202E›spirt”.")},
    };
    view->actions().newFolder();
    AlertDialog *newFolder = view->openAlert();
    ASSERT_NE(newFolder, nullptr);
    // Checked before anything is typed, because the offered name has to be judged when the prompt
    // opens and not just on the first edit.
    EXPECT_TRUE(button(*newFolder, "Create")->isEnabled()) << "the name offered";
    for (const Case &test : newFolders) {
        type(*newFolder, test.typed);
        EXPECT_EQ(button(*newFolder, "Create")->isEnabled(), test.enabled) << test.typed.toStdString();
        EXPECT_EQ(noteOf(*newFolder), test.note) << test.typed.toStdString();
    }
    press(*newFolder, "Cancel");
    settle();
    // Typing and judging names must not touch the phone: after two cancelled prompts the root
    // still has its four objects.
    EXPECT_EQ(phone->children(internal, MTPRootHandle).size(), 4u);
}

TEST_F(BrowserViewTest, ReturnInANamePromptDoesNothingForABlankNameAndActsOtherwise) {
    view->requestRename(listed(b));
    AlertDialog *prompt = view->openAlert();
    ASSERT_NE(prompt, nullptr);
    type(*prompt, {});
    QTest::keyClick(prompt->field(), Qt::Key_Return);
    settle();
    // The same pointer, not merely some alert: the prompt was neither closed nor replaced by an
    // error report.
    EXPECT_EQ(view->openAlert(), prompt) << "a blank name keeps the prompt open";
    // Counts the rename commands that reached the phone. An open prompt alone would not prove that
    // nothing was sent.
    EXPECT_EQ(std::ranges::count(phone->commands(), mtpkit::MTPOp::setObjectPropValue,
                                 &mtpkit::sim::ReceivedCommand::operation),
              0);

    type(*prompt, QStringLiteral("x/y.jpg"));
    QTest::keyClick(prompt->field(), Qt::Key_Return);
    settle();
    EXPECT_EQ(view->openAlert(), nullptr);
    // The phone has the corrected name, so Return takes the same path as the button and cleans the
    // slash before sending.
    EXPECT_EQ(phone->object(b)->name, "x_y.jpg");
    EXPECT_EQ(browser->errorMessage(), std::nullopt);
}

TEST_F(BrowserViewTest, NewFolderInASubfolderAndItsFailure) {
    browser->open(*std::ranges::find(browser->items(), dcim, &mtpkit::MTPObject::handle));
    settle();
    view->actions().newFolder();
    ASSERT_NE(view->openAlert(), nullptr);
    EXPECT_TRUE(labelTexts(*view->openAlert()).contains("Create a folder in “DCIM”."));
    press(*view->openAlert(), "Cancel");
    settle();
    // The one child is the photo from SetUp.
    EXPECT_EQ(phone->children(internal, dcim).size(), 1u) << "cancelled";

    view->actions().newFolder();
    // Set once the prompt is open, so the refusal meets the request that creates the folder and
    // nothing earlier.
    phone->faults().answer(mtpkit::MTPOp::sendObjectInfo, 0x2002);
    press(*view->openAlert(), "Create");
    settle();
    EXPECT_EQ(phone->children(internal, dcim).size(), 1u);
    ASSERT_TRUE(browser->errorMessage());
    AlertDialog *report = view->openAlert();
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->windowTitle(), "Something went wrong");
    EXPECT_TRUE(labelTexts(*report).contains(*browser->errorMessage()));
    // The failed command leaves the listing alone. With the photo still displayed, the error goes
    // to an alert instead of taking over the content area.
    EXPECT_EQ(view->content(), BrowserContent::list) << "the folder's items stay";
    press(*report, "OK");
    settle();
    EXPECT_EQ(browser->errorMessage(), std::nullopt);
}

TEST_F(BrowserViewTest, AnAlertWaitsForTheOneOnShow) {
    view->requestDelete({browser->items().back()});
    AlertDialog *first = view->openAlert();
    // The request is kept, not dropped: openAlert() still gives the first alert here, and the
    // rename prompt appears once that one is closed and the pending work has run.
    view->requestRename(browser->items().front());
    EXPECT_EQ(view->openAlert(), first);
    // The first alert is not touched after this press, since closing it may end its life.
    press(*first, "Cancel");
    settle();
    ASSERT_NE(view->openAlert(), nullptr);
    EXPECT_EQ(view->openAlert()->windowTitle(), "Rename");
}

TEST_F(BrowserViewTest, AnActionOfAViewThatIsGoneDoesNothing) {
    // A copy of the callbacks, kept beyond the view as a menu or a queued call might keep them.
    // They must notice that the view is gone; a bare pointer to it inside them would be used after
    // its end. The browser is still alive, so any effect would show on the phone.
    const FileActions actions = view->actions();
    view.reset();
    actions.rename(browser->items().front());
    actions.deleteObjects(browser->items());
    settle();
    EXPECT_EQ(phone->children(internal, MTPRootHandle).size(), 4u);
}

TEST_F(BrowserViewTest, TheToolbarDownloadsTheSelectionAndADropUploadsFilesOfThisComputer) {
    const std::filesystem::path into = xdg.home() / "Downloads here";
    std::filesystem::create_directories(into);
    // Set before the download starts, because the transfer takes its destination folder from this
    // setting.
    defaults->set("downloadFolder", into.string());
    QAction *download = nullptr;
    for (QAction *action : view->toolbar()->actions())
        if (action->text() == "Download")
            download = action;
    ASSERT_NE(download, nullptr);
    // The button follows the selection: disabled without one, and enabled again after the
    // selection below has settled.
    EXPECT_FALSE(download->isEnabled()) << "nothing is selected";
    browser->setSelection({a});
    settle();
    ASSERT_TRUE(download->isEnabled());
    download->trigger();
    settle();
    ASSERT_EQ(transfers.items().size(), 1u);
    EXPECT_EQ(transfers.items()[0]->destinationFolder(), into);

    view->show();
    // The root already has a b.txt, so the upload is queued as “b (1).txt” and the file on the
    // phone keeps its name. It is the second entry, after the download of a.txt.
    const Dropped dropped = dropOnView(localFiles({"b.txt"}));
    EXPECT_TRUE(dropped.entered);
    EXPECT_TRUE(dropped.taken);
    ASSERT_EQ(transfers.items().size(), 2u);
    EXPECT_EQ(transfers.items()[1]->name, "b (1).txt");
}

TEST_F(BrowserViewTest, CtrlVPastesTheClipboardsFilesAsTheMenuDoes) {
    auto *copied = new QMimeData;
    copied->setUrls(localFiles({"x.txt", "y.txt"}));
    // The clipboard takes ownership of the data, so the test must not delete it.
    QGuiApplication::clipboard()->setMimeData(copied);
    // A child of the view, so the key press happens inside it and the field is deleted with it.
    // That makes it a fair test of who gets Ctrl+V when the focus is in a text field.
    auto *field = new QLineEdit(view.get());
    view->show();
    view->activateWindow();
    // Keyboard focus takes effect in an active window, so the keys are sent only after the window
    // has become active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    auto names = [this] {
        std::vector<QString> queued;
        for (const TransferManager::Item &item : transfers.items())
            queued.push_back(item->name);
        return queued;
    };

    field->setFocus();
    QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
    settle();
    EXPECT_TRUE(transfers.items().empty()) << "a text field pastes text";

    view->tableView()->setFocus();
    QTest::keyClick(view->tableView(), Qt::Key_V, Qt::ControlModifier);
    settle();
    // The files are queued in the order of the clipboard, under their own names since neither is
    // taken at the root.
    EXPECT_EQ(names(), (std::vector<QString>{"x.txt", "y.txt"}));
    for (const TransferManager::Item &item : transfers.items())
        EXPECT_EQ(item->parentHandle(), MTPRootHandle);

    // Nothing can be added to subfolder search results; the menu has no Paste then.
    browser->setSearchText("c");
    // The text and the scope are set first, and runSearch() then starts a search with them. The
    // results exist once it has settled.
    browser->setSearchScope(BrowserModel::SearchScope::subfolders);
    browser->runSearch();
    settle();
    ASSERT_TRUE(browser->searchResults());
    view->tableView()->setFocus();
    QTest::keyClick(view->tableView(), Qt::Key_V, Qt::ControlModifier);
    settle();
    // Still the two from before: the third Ctrl+V queued nothing.
    EXPECT_EQ(transfers.items().size(), 2u);
    // The clipboard belongs to the whole process, so files left on it would be there for the tests
    // that run after this one.
    QGuiApplication::clipboard()->clear();
}

// The phone leaves with its browser; the window takes the view away a turn later. Until
// then the view is drawn, clicked and keyed like any other.
TEST_F(BrowserViewTest, AViewWhoseBrowserIsGoneDrawsAndDoesNothing) {
    view->show();
    for (const char *mode : {"list", "grid", "columns"}) {
        SCOPED_TRACE(mode);
        // The round before destroyed the browser, so a new one and a view on it are made. The new
        // view replaces the old one by assignment, which also shows that a view can be destroyed
        // after its browser.
        if (!browser) {
            browser = std::make_unique<BrowserModel>(*device, device->storages().front(), transfers);
            view = std::make_unique<BrowserView>(*browser);
            view->resize(900, 500);
            view->show();
            load();
        }
        defaults->set("viewMode", mode);
        settle();
        QWidget *viewport = view->tableView()->viewport();
        QWidget *keys = view->tableView();
        // The positions are taken while the browser is alive, because the rows are still certain
        // to be there. The list is assumed first, and the two branches below swap in the viewport
        // and the key target of the grid or the columns.
        QPoint onA = view->tableView()->visualRect(view->tableView()->rows().indexOf(a)).center();
        if (view->content() == BrowserContent::grid) {
            viewport = view->gridView()->viewport();
            keys = view->gridView();
            onA = view->gridView()->cellRect(a).center();
        } else if (view->content() == BrowserContent::columns) {
            const FileColumn &root = *view->columnsView()->shownColumns().front();
            viewport = root.list()->viewport();
            keys = view->columnsView();
            onA = root.list()->visualRect(root.rows().indexOf(a)).center();
        }
        // A change whose redraw waits for the next turn.
        browser->setSelection({b});
        // From here until the end of the round the view has no browser. The events go straight in
        // without a settle(), so they arrive before the view has had a turn to catch up.
        browser.reset();
        view->repaint();
        QTest::mouseClick(viewport, Qt::LeftButton, {}, onA);
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, onA);
        // The right click is sent to the native window, as the window system would send it, so the
        // point is first mapped from the viewport to the window.
        QTest::mouseClick(view->window()->windowHandle(), Qt::RightButton, {},
                          viewport->mapTo(view->window(), onA));
        for (const Qt::Key key : {Qt::Key_Down, Qt::Key_Right, Qt::Key_Left, Qt::Key_Return})
            QTest::keyClick(keys, key);
        // Emits the header's signal directly, as a click on the first column's title would, to
        // reach the code that sorts.
        view->tableView()->header()->sectionClicked(0);
        // The redraw held back from the selection change runs here, at the latest, with no browser
        // behind it.
        settle();
        closePopups();
        EXPECT_TRUE(transfers.items().empty());
        EXPECT_EQ(phone->children(internal, MTPRootHandle).size(), 4u);
    }
}

TEST_F(BrowserViewTest, TwoFilesDroppedDuringASearchGoIntoItsFolder) {
    browser->open(*std::ranges::find(browser->items(), dcim, &mtpkit::MTPObject::handle));
    settle();
    browser->setSearchText("photo");
    browser->setSearchScope(BrowserModel::SearchScope::subfolders);
    browser->runSearch();
    settle();
    ASSERT_TRUE(browser->searchResults());
    view->show();
    // A drop is accepted while subfolder results are shown, although Ctrl+V is not. The files go
    // into the folder that was searched, DCIM, and not to the root or to the folder of some
    // result.
    EXPECT_TRUE(dropOnView(localFiles({"one.txt", "two.txt"})).entered);
    ASSERT_EQ(transfers.items().size(), 2u);
    for (const TransferManager::Item &item : transfers.items())
        EXPECT_EQ(item->parentHandle(), dcim) << item->name.toStdString();
}

} // namespace corvane::test

namespace corvane::test {

namespace {

void send(QWidget *to, QEvent::Type type, QPointF at, Qt::MouseButton button = Qt::LeftButton) {
    // Qt separates the button that caused an event from the buttons held after it. A press has the
    // button in both. A move has no causing button and holds the one passed, so passing NoButton
    // makes it a plain hover. A release names the button but holds none.
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease || type == QEvent::MouseMove
                                         ? Qt::MouseButtons(type == QEvent::MouseMove ? button : Qt::NoButton)
                                         : Qt::MouseButtons(button);
    QMouseEvent event(type, at, at, to->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : button,
                      buttons, Qt::NoModifier);
    QApplication::sendEvent(to, &event);
}

// Press at `at`, move 10 pixels across, release.
void dragFrom(QWidget *to, QPointF at) {
    send(to, QEvent::MouseButtonPress, at);
    // Ten pixels is Qt's usual distance before a press becomes a drag, so a shorter move here
    // could pass as a click.
    send(to, QEvent::MouseMove, at + QPointF(10, 0));
    send(to, QEvent::MouseButtonRelease, at + QPointF(10, 0));
}

// A press or release delivered the way the window system delivers it, where a second
// press soon after the first is made a double click.
void systemMouse(QWidget *to, QPointF at, QEvent::Type type, ulong time) {
    // The state passed on is what is held after the event: the left button for a press, nothing
    // for a release. The time is given by the caller, so whether two presses make a double click
    // depends on the test's numbers and not on how fast it runs.
    const bool press = type == QEvent::MouseButtonPress;
    qt_handleMouseEvent(to->window()->windowHandle(), to->mapTo(to->window(), at), to->mapToGlobal(at),
                        press ? Qt::LeftButton : Qt::NoButton, Qt::LeftButton, type, Qt::NoModifier,
                        static_cast<int>(time));
}

std::vector<std::string> dragNames(const DragOutController::Drag &drag) { return namesOf(drag.objects); }

} // namespace

// The browser view shown in a window, with its drags recorded instead of run.
class BrowserViewDrags : public BrowserViewTest {
protected:
    void SetUp() override {
        BrowserViewTest::SetUp();
        view->show();
        // A real drag runs its own event loop until the user lets go, which would hang a test. The
        // formats are copied inside the runner, while the drag's data is sure to exist; later
        // checks read the copy.
        view->dragOut()->setDragRunner([this](const DragOutController::Drag &drag) {
            drags.push_back(drag);
            formats.push_back(drag.drag->mimeData()->formats());
        });
        settle();
    }

    QWidget *listViewport() const { return view->tableView()->viewport(); }
    QPointF rowCentre(std::uint32_t handle) const {
        const FileTableView &table = *view->tableView();
        // The result is in the coordinates of the table's viewport, so it must be paired with
        // listViewport() and not with the table itself.
        return QRectF(table.visualRect(table.rows().indexOf(handle))).center();
    }

    std::vector<DragOutController::Drag> drags;
    std::vector<QStringList> formats;
};

TEST_F(BrowserViewDrags, ADragOfASelectedRowStartsOursAlone) {
    browser->setSelection({a, b});
    settle();
    // The press lands on b.txt alone, but it belongs to the selection, so both selected files
    // travel.
    dragFrom(listViewport(), rowCentre(b));
    ASSERT_EQ(drags.size(), 1u);
    EXPECT_EQ(dragNames(drags.front()), (std::vector<std::string>{"a.txt", "b.txt"}));
    // The marker is how a drop target in this program recognises our own drag and refuses to put
    // the files back on the phone.
    EXPECT_TRUE(formats.front().contains(DragOutController::markerType));
    // The list itself never starts a drag of its own.
    EXPECT_TRUE(view->tableView()->findChildren<QDrag *>().isEmpty());
    EXPECT_EQ(browser->selection(), (BrowserModel::Selection{a, b})) << "the list saw no press";
}

TEST_F(BrowserViewDrags, AClickHeldBackStillMakesADoubleClickThatOpens) {
    ulong time = 1000000;
    for (const char *mode : {"list", "grid"}) {
        SCOPED_TRACE(mode);
        // Goes back to the root, as the round before ended inside DCIM and its cell would not be
        // there.
        browser->go(std::size_t{0});
        defaults->set("viewMode", mode);
        settle();
        // The viewport and the folder's position depend on the mode, so they are read after the
        // switch has settled.
        QWidget *viewport =
            view->content() == BrowserContent::grid ? view->gridView()->viewport() : listViewport();
        const QPointF onFolder = view->content() == BrowserContent::grid
                                     ? QPointF(QRectF(view->gridView()->cellRect(dcim)).center())
                                     : rowCentre(dcim);
        QTest::mouseMove(viewport, onFolder.toPoint());
        // Two clicks 60 ms apart, as the window system reports them.
        for (int click = 0; click < 2; ++click) {
            systemMouse(viewport, onFolder, QEvent::MouseButtonPress, time);
            systemMouse(viewport, onFolder, QEvent::MouseButtonRelease, time + 1);
            time += 60;
        }
        settle();
        // Exactly one level deep: the double click opened the folder, and opened it once. The
        // presses are held back to see whether a drag follows, and they still have to reach the
        // view so that the pair can be recognised.
        ASSERT_EQ(browser->path().size(), 1u);
        EXPECT_EQ(browser->path().front().handle, dcim);
        EXPECT_TRUE(drags.empty());
    }
}

TEST_F(BrowserViewDrags, ARightClickBelowTheRowsShowsOneFolderMenuAndClearsTheSelection) {
    browser->setSelection({a});
    settle();
    // Well under the row of c.txt and still inside the viewport, so the click meets no row and the
    // menu is that of the folder.
    const QPoint below = rowCentre(c).toPoint() + QPoint(0, 120);
    QTest::mouseClick(listViewport(), Qt::RightButton, {}, below);
    QCoreApplication::processEvents();
    // Counts the visible menus among the top-level windows. popup() gives just the active one, so
    // a second menu opened by the same click would go unseen.
    int shown = 0;
    for (QWidget *window : QApplication::topLevelWidgets())
        if (qobject_cast<QMenu *>(window) && window->isVisible())
            ++shown;
    EXPECT_EQ(shown, 1);
    ASSERT_NE(popup(), nullptr);
    EXPECT_TRUE(titlesOf(*popup()).contains("Refresh"));
    EXPECT_TRUE(browser->selection().empty());
}

TEST_F(BrowserViewDrags, InAGroupedListARowFindsItsObjectPastTheGroupTitles) {
    defaults->set("groupBy", "kind");
    settle();
    ASSERT_TRUE(view->tableView()->rows().isGrouped());
    // A fixed size leaves room for the titles and the rows, so the row of c.txt is in sight when
    // its centre is asked for.
    view->tableView()->resize(800, 400);
    // The folder's group comes first; the text files follow under their own title.
    dragFrom(listViewport(), rowCentre(c));
    ASSERT_EQ(drags.size(), 1u);
    // Two title rows stand above c.txt, one for each group. Its row number is therefore two higher
    // than its place among the objects, and using one for the other would drag the wrong file or
    // none.
    EXPECT_EQ(dragNames(drags.front()), std::vector<std::string>{"c.txt"});
}

TEST_F(BrowserViewDrags, InTheIconsTheCellUnderThePointerIsDragged) {
    defaults->set("viewMode", "grid");
    settle();
    ASSERT_EQ(view->content(), BrowserContent::grid);
    FileGridView *grid = view->gridView();
    const QPointF onB = QRectF(grid->cellRect(b)).center();
    // A hover without a button brings the pointer over the cell before the press, as happens with
    // a real mouse.
    send(grid->viewport(), QEvent::MouseMove, onB, Qt::NoButton);
    dragFrom(grid->viewport(), onB);
    ASSERT_EQ(drags.size(), 1u);
    EXPECT_EQ(dragNames(drags.front()), std::vector<std::string>{"b.txt"});
    // The cell was not selected before, so dragging it selects it and takes it alone.
    EXPECT_EQ(browser->selection(), BrowserModel::Selection{b});
}

TEST_F(BrowserViewDrags, DropsOfThePhonesOwnFilesOrOfNoLocalFileQueueNothing) {
    const QList<QUrl> local = localFiles({"here.txt"});
    struct Case {
        const char *what;
        // The data is made inside the loop and owned by the round, so a case that needs the
        // listing builds its data from the current items.
        std::function<QMimeData *()> make;
    };
    // The first case has a local file that would be accepted by itself; the marker beside it is
    // what makes the drag refused. The second carries phone files, and the third has a URL that is
    // not local.
    const Case cases[] = {
        {"our marker beside a local file",
         [&] {
             auto *data = new QMimeData;
             data->setUrls(local);
             data->setData(DragOutController::markerType, {});
             return data;
         }},
        {"our own drag of a phone file",
         [this] {
             return new PhoneFilesMimeData(
                 *browser, {*std::ranges::find(browser->items(), a, &mtpkit::MTPObject::handle)});
         }},
        {"a web address",
         [] {
             auto *data = new QMimeData;
             data->setUrls({QUrl("http://example.com/a.jpg")});
             return data;
         }},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.what);
        const std::unique_ptr<QMimeData> data(test.make());
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.get(), &enter);
        // Asking our own drag for its files would start downloading them.
        ASSERT_FALSE(enter.isAccepted());
        EXPECT_FALSE(view->dropOverlay()->isVisible());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        // Sent although the enter was refused, so the drop handler has to turn the data away by
        // its own check and can't rely on the earlier answer.
        QCoreApplication::sendEvent(view.get(), &drop);
        settle();
        EXPECT_FALSE(drop.isAccepted());
        EXPECT_TRUE(transfers.items().empty()) << "neither an upload nor a download";
        // No bytes of an object were requested from the phone, so looking at the drag did not
        // start a download.
        EXPECT_EQ(reads(), 0);
    }
}

// Two hundred photos at the root of the phone.
class BrowserViewThumbnails : public BrowserScene {
protected:
    void SetUp() override {
        // The numbers run from 1001 to 1200, so the names have equal length and sort in the order
        // they were added. That lets the tests treat photos.front() as the first cell and
        // photos.back() as the last.
        for (int i = 1; i <= 200; ++i)
            photos.push_back(phone->addFile(internal, MTPRootHandle,
                                            "IMG_" + std::to_string(1000 + i) + ".jpg", "not really a jpeg"));
        BrowserScene::SetUp();
        view = std::make_unique<BrowserView>(*browser);
        // A small fixed size, so that a few rows of cells fit and most of the 200 photos stay out
        // of sight. The bounds on thumbnail requests rest on it.
        view->resize(600, 460);
        view->show();
        load();
    }
    void TearDown() override {
        view.reset();
        BrowserScene::TearDown();
    }

    // Paints what shows and lets the phone answer.
    void paint() {
        // grab() draws the view at once, without waiting for a paint event. Cells ask for their
        // thumbnails while they are drawn, and settle() then brings the phone's answers.
        view->grab();
        settle();
    }

    std::vector<std::uint32_t> photos;
    std::unique_ptr<BrowserView> view;
};

TEST_F(BrowserViewThumbnails, OnlyIconCellsInSightAskThePhoneAndTheListNever) {
    paint();
    ASSERT_EQ(view->content(), BrowserContent::list);
    EXPECT_TRUE(thumbnailsAsked().empty()) << "list rows never ask";

    defaults->set("viewMode", "grid");
    settle();
    paint();
    const std::vector<std::uint32_t> first = thumbnailsAsked();
    ASSERT_FALSE(first.empty());
    // A loose bound for what this window can show. It is far below 200, so asking for the whole
    // folder would fail.
    EXPECT_LE(first.size(), 30u);
    EXPECT_EQ(first.front(), photos.front());
    EXPECT_TRUE(std::ranges::find(first, photos.back()) == first.end());
    // These photos have no thumbnail on the phone, so the requests failed. A second drawing of the
    // same cells must not repeat them, or each repaint would send the lot again.
    paint();
    EXPECT_EQ(thumbnailsAsked().size(), first.size()) << "a failed thumbnail is not asked again";

    FileGridView *grid = view->gridView();
    grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
    paint();
    const std::vector<std::uint32_t> after = thumbnailsAsked();
    EXPECT_TRUE(std::ranges::find(after, photos.back()) != after.end()) << "the newly visible";
    // The list of requests keeps growing over the test, so it now covers the first screenful and
    // the last. At most twice the first means that the cells skipped by the jump were not asked
    // for.
    EXPECT_LE(after.size(), 2 * first.size());

    defaults->set("viewMode", "list");
    settle();
    paint();
    EXPECT_EQ(thumbnailsAsked().size(), after.size());
}

TEST_F(BrowserViewThumbnails, ANewThumbnailIsDrawnInItsCell) {
    QImage red(32, 32, QImage::Format_RGB32);
    red.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    red.save(&buffer, "PNG");
    // Set before the grid is drawn for the first time, since a request that fails is not made
    // again.
    phone->setThumbnail(photos.front(), std::vector<std::uint8_t>(png.begin(), png.end()));
    defaults->set("viewMode", "grid");
    settle();
    paint();
    // Checked ahead of the pixels, so a thumbnail that did not arrive is told apart from one that
    // arrived but was not drawn.
    ASSERT_TRUE(browser->thumbnails().contains(photos.front()));
    FileGridView *grid = view->gridView();
    // A new picture of the viewport is needed: the one taken in paint() was drawn before the phone
    // had answered.
    const QImage shown = grid->viewport()->grab().toImage();
    // Half the cell's width across and 37 pixels down, a point inside the picture and clear of the
    // name. The thumbnail is one solid colour, so scaling can't change what this pixel shows.
    const QPoint iconMiddle =
        grid->cellRect(photos.front()).topLeft() + QPoint(FileGridView::cellWidth / 2, 37);
    EXPECT_EQ(QColor(shown.pixel(iconMiddle)), QColor(Qt::red));
}

} // namespace corvane::test
