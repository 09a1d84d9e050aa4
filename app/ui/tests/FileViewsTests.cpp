// The list, icon and column views over one browser.
#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QTest>

#include <algorithm>
#include <map>
#include <set>

#include "app/browser/FileGrouping.h"
#include "app/browser/tests/Objects.h"
#include "app/platform/Clock.h"
#include "app/ui/files/FileColumn.h"
#include "app/ui/files/FileColumnsView.h"
#include "app/ui/files/FileGridView.h"
#include "app/ui/files/FileIcon.h"
#include "app/ui/files/FileListModel.h"
#include "app/ui/files/FileTableView.h"
#include "app/ui/tests/BrowserScene.h"

#include "MTPKit/codec/MTPOp.h"

#include <gtest/gtest.h>

namespace corvane::test {

namespace {

// Without a parent this reads the top level. Rows that hold no object, such as section titles, are
// passed over.
std::vector<std::string> shownNames(const FileListModel &rows, const QModelIndex &parent = {}) {
    std::vector<std::string> names;
    for (int row = 0; row < rows.rowCount(parent); ++row)
        if (const mtpkit::MTPObject *object = rows.object(rows.index(row, 0, parent)))
            names.push_back(object->name);
    return names;
}

// The colour most fully opaque pixels of a drawn icon have.
QRgb inkOf(const QPixmap &pixmap) {
    // Smoothed edges are partly transparent, so only pixels with alpha 255 are counted and the
    // most frequent of them is taken as the ink.
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    std::map<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) == 255)
                ++counts[image.pixel(x, y)];
    // A pixmap with no opaque pixel gives 0, which is fully transparent and so matches no opaque
    // palette colour.
    return counts.empty() ? 0
                          : std::max_element(counts.begin(), counts.end(), [](const auto &a, const auto &b) {
                                return a.second < b.second;
                            })->first;
}

} // namespace

// The folder symbol is drawn in the accent, which is also the colour of a selected row.
TEST(FileIconTest, AFolderOnASelectedRowIsDrawnInTheSelectionTextColour) {
    const QIcon icon = FileIcon::typeIcon(folder(1, "DCIM"));
    const QPalette palette = QApplication::palette();
    EXPECT_EQ(inkOf(icon.pixmap(32, QIcon::Normal)), palette.color(QPalette::Highlight).rgb());
    // Drawn in the highlight colour, the symbol would vanish against the selected row's
    // background.
    EXPECT_EQ(inkOf(icon.pixmap(32, QIcon::Selected)), palette.color(QPalette::HighlightedText).rgb());
}

// Two folders and four files at the root, one file in DCIM.
class FileViews : public BrowserScene {
protected:
    // The phone is filled before the browser is loaded, so the first listing already holds these
    // objects.
    void SetUp() override {
        dcim = phone->addFolder(internal, MTPRootHandle, "DCIM");
        music = phone->addFolder(internal, MTPRootHandle, "Music");
        // Each file is as long as its name: b.jpg and c.pdf 5 bytes, a9.txt 6, a10.txt 7. The
        // names a9 and a10 tell number-aware sorting from plain text order, which would put a10
        // first.
        for (const char *name : {"b.jpg", "a10.txt", "a9.txt", "c.pdf"})
            phone->addFile(internal, MTPRootHandle, name, std::string(std::strlen(name), 'x'));
        photo = phone->addFile(internal, dcim, "photo.jpg", "p");
        BrowserScene::SetUp();
        load();
    }

    // Opening is recorded and also carried out, so a test can check both the call and the
    // browser's path. Operations not set here stay unbound.
    FileActions recording() {
        FileActions actions;
        actions.open = [this](const mtpkit::MTPObject &object) {
            opened.push_back(object.name);
            browser->open(object);
        };
        actions.download = [this](const FileActions::Objects &objects) {
            downloaded.push_back(objects.size());
        };
        return actions;
    }

    // The views are given their rows by the caller, so a test passes this list to setItems again
    // after a change of sorting or folder.
    std::vector<mtpkit::MTPObject> displayed() const { return browser->displayedItems(false); }

    std::uint32_t dcim = 0, music = 0, photo = 0;
    std::vector<std::string> opened;
    // One entry for each call, holding the number of objects it was given.
    std::vector<std::size_t> downloaded;
};

TEST_F(FileViews, AHeaderClickSortsThroughTheBrowserKeepingFoldersFirstAndSections) {
    // The view gets a function that makes the actions, not a finished set.
    FileTableView table(*browser, [this] { return recording(); });
    table.setItems(displayed(), std::nullopt);
    EXPECT_EQ(shownNames(table.rows()),
              (std::vector<std::string>{"DCIM", "Music", "a9.txt", "a10.txt", "b.jpg", "c.pdf"}));

    // Emitting the header's signal stands in for the click, so the table needs neither a size nor
    // to be shown. Name is already the sort column, so its direction flips.
    table.header()->sectionClicked(0); // Name, now descending
    EXPECT_EQ(browser->sortOrder().front().order, SortComparator::Order::descending);
    table.setItems(displayed(), std::nullopt);
    // Only the order within the folders and within the files is reversed; the folders stay on top.
    EXPECT_EQ(shownNames(table.rows()),
              (std::vector<std::string>{"Music", "DCIM", "c.pdf", "b.jpg", "a10.txt", "a9.txt"}));
    EXPECT_EQ(table.header()->sortIndicatorOrder(), Qt::DescendingOrder);

    table.header()->sectionClicked(3); // Kind: not sortable
    // The click on Kind must leave the previous sort key in place.
    EXPECT_EQ(browser->sortOrder().front().key, SortComparator::Key::name);

    table.header()->sectionClicked(2); // Size
    // A newly chosen column starts ascending, although the sort by name was descending.
    EXPECT_EQ(browser->sortOrder().front(),
              (SortComparator{SortComparator::Key::size, SortComparator::Order::ascending}));
    const std::vector<mtpkit::MTPObject> sorted = displayed();
    const std::optional<std::vector<FileGroup>> groups =
        FileGrouping(FileGrouping::Case::kind).groups(sorted, mtpkit::Date{});
    ASSERT_TRUE(groups);
    table.setItems(sorted, groups);
    // With groups, the top-level rows are the sections and the objects are their children. Without
    // groups, the objects themselves are at the top.
    ASSERT_EQ(table.rows().rowCount(), static_cast<int>(groups->size()));
    for (int group = 0; group < table.rows().rowCount(); ++group) {
        const QModelIndex section = table.rows().index(group, 0);
        EXPECT_EQ(table.rows().data(section).toString(), (*groups)[static_cast<std::size_t>(group)].title);
        // Each section must keep the sorted order its group was built from.
        EXPECT_EQ(shownNames(table.rows(), section),
                  namesOf((*groups)[static_cast<std::size_t>(group)].items));
    }
}

TEST_F(FileViews, TheListKeepsItsSelectionInStepWithTheBrowser) {
    FileTableView table(*browser, [this] { return recording(); });
    table.setItems(displayed(), std::nullopt);
    const std::uint32_t b = handleOf("b.jpg");
    // First direction: a selection set in the browser must show in the table.
    browser->setSelection({dcim, b});
    EXPECT_EQ(table.selectionModel()->selectedRows().size(), 2);

    // Second direction: a selection made in the table must reach the browser. The Rows flag
    // selects across the columns, as a user's click does.
    table.selectionModel()->select(table.rows().indexOf(music),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EXPECT_EQ(browser->selection(), BrowserModel::Selection{music});

    // After new rows, the same objects are selected again by handle.
    browser->setSelection({b});
    // New rows make the old indexes worthless, so the selection can survive only by being looked
    // up again in the browser.
    table.setItems(displayed(), std::nullopt);
    ASSERT_EQ(table.selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(table.rows().object(table.selectionModel()->selectedRows().front())->handle, b);
}

TEST_F(FileViews, ARightClickOnAnUnselectedRowLeavesTheSelection) {
    FileTableView table(*browser, [this] { return recording(); });
    table.setItems(displayed(), std::nullopt);
    const std::uint32_t b = handleOf("b.jpg");
    const std::uint32_t c = handleOf("c.pdf");
    browser->setSelection({b, c});
    // A row outside the selection stands alone, while a row inside it stands for the whole
    // selection. An invalid index, meaning empty space, gives nothing.
    EXPECT_EQ(namesOf(table.contextObjects(table.rows().indexOf(music))), std::vector<std::string>{"Music"});
    EXPECT_EQ(namesOf(table.contextObjects(table.rows().indexOf(c))),
              (std::vector<std::string>{"b.jpg", "c.pdf"}));
    EXPECT_TRUE(table.contextObjects({}).empty());
    EXPECT_EQ(browser->selection(), (BrowserModel::Selection{b, c}));

    // The table needs a size and must be shown before its row rectangles can be used for the
    // event.
    table.resize(800, 400);
    table.show();
    const QRect row = table.visualRect(table.rows().indexOf(music));
    // The event carries the point twice: in viewport coordinates to find the row, and in screen
    // coordinates to place a menu.
    QContextMenuEvent click(QContextMenuEvent::Mouse, row.center(),
                            table.viewport()->mapToGlobal(row.center()));
    // sendEvent delivers at once, so the menu is already open when it returns.
    QApplication::sendEvent(table.viewport(), &click);
    ASSERT_NE(popup(), nullptr);
    EXPECT_EQ(titlesOf(*popup()).front(), "Open");
    EXPECT_EQ(browser->selection(), (BrowserModel::Selection{b, c}));
}

TEST_F(FileViews, DoubleClickEntersAFolderAndReturnOnThreeDownloadsThree) {
    FileTableView table(*browser, [this] { return recording(); });
    table.resize(800, 400);
    table.show();
    table.setItems(displayed(), std::nullopt);
    QTest::mouseDClick(table.viewport(), Qt::LeftButton, {},
                       table.visualRect(table.rows().indexOf(dcim)).center());
    // Entering a folder has to list it on the phone, so the path is checked only once that work
    // has settled.
    settle();
    EXPECT_EQ(opened, std::vector<std::string>{"DCIM"});
    ASSERT_EQ(browser->path().size(), 1u);
    EXPECT_EQ(browser->path().front().handle, dcim);

    browser->goBack();
    settle();
    table.setItems(displayed(), std::nullopt);
    // Two files and a folder: Return on several objects must download them and not enter Music.
    browser->setSelection({handleOf("b.jpg"), handleOf("c.pdf"), music});
    table.setFocus();
    QTest::keyClick(&table, Qt::Key_Return);
    // A single entry of 3 means one call with three objects, not three calls.
    EXPECT_EQ(downloaded, std::vector<std::size_t>{3});
    // Still just the DCIM of the earlier double click.
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(FileViews, IconSelectionFollowsCtrlAndShiftClicks) {
    FileGridView grid(*browser, [this] { return recording(); });
    grid.resize(700, 500);
    grid.show();
    const std::vector<mtpkit::MTPObject> items = displayed(); // DCIM Music a9 a10 b c
    grid.setItems(items, std::nullopt);
    // Takes a position in `items` and clicks the middle of that object's cell.
    auto click = [&](std::size_t at, Qt::KeyboardModifiers modifiers = {}) {
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, modifiers,
                          grid.cellRect(items[at].handle).center());
    };
    auto handles = [&](std::initializer_list<std::size_t> at) {
        BrowserModel::Selection selected;
        for (std::size_t position : at)
            selected.insert(items[position].handle);
        return selected;
    };
    click(1);
    EXPECT_EQ(browser->selection(), handles({1}));
    // Control on the only selected cell takes it out again, yet the cell stays the anchor for the
    // next Shift click.
    click(1, Qt::ControlModifier);
    EXPECT_TRUE(browser->selection().empty());
    EXPECT_EQ(grid.anchorHandle(), items[1].handle);
    click(4, Qt::ShiftModifier);
    EXPECT_EQ(browser->selection(), handles({1, 2, 3, 4}));
    // The anchor is still 1, so the range is now 0 to 1 and replaces 1 to 4 instead of adding to
    // it.
    click(0, Qt::ShiftModifier);
    EXPECT_EQ(browser->selection(), handles({0, 1}));
    click(5, Qt::ControlModifier);
    EXPECT_EQ(browser->selection(), handles({0, 1, 5}));

    // Empty space clears the selection.
    QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, QPoint(690, 490));
    // The point clicked is near the bottom right corner of the 700 by 500 grid, beyond the six
    // cells.
    EXPECT_TRUE(browser->selection().empty());
}

TEST_F(FileViews, AShiftClickWithoutAnAnchorOrWithItGoneIsAPlainClick) {
    FileGridView grid(*browser, [this] { return recording(); });
    std::vector<mtpkit::MTPObject> items = displayed();
    grid.setItems(items, std::nullopt);
    // No cell has been clicked yet, so there is no anchor: the click selects this one item and
    // makes it the anchor.
    grid.select(items[3], Qt::ShiftModifier);
    EXPECT_EQ(browser->selection(), BrowserModel::Selection{items[3].handle});
    EXPECT_EQ(grid.anchorHandle(), items[3].handle);
    // Takes away the anchor's item, so the next Shift click has no start for a range and must not
    // use the old position.
    items.erase(items.begin() + 3);
    grid.setItems(items, std::nullopt);
    grid.select(items[0], Qt::ShiftModifier);
    EXPECT_EQ(browser->selection(), BrowserModel::Selection{items[0].handle});
}

TEST_F(FileViews, AGroupShowsAllOnlyWhenItHoldsMoreThanFitsAcross) {
    // 234 is the first width that holds two columns; one pixel less leaves one.
    EXPECT_EQ(FileGridView::columnsFor(233), 1);
    EXPECT_EQ(FileGridView::columnsFor(234), 2);
    FileGridView grid(*browser, [this] { return recording(); });
    // At two columns, a group of two fills one row exactly and gets no button, while three objects
    // do not fit and get one with the full count.
    grid.resize(234, 400);
    grid.show();
    const std::vector<mtpkit::MTPObject> items = displayed();
    std::vector<FileGroup> groups = {
        {"Two", {items[0], items[1]}}, {"Three", {items[2], items[3], items[4]}}, {"One", {items[5]}}};
    grid.setItems(items, groups);
    EXPECT_EQ(grid.groupButtonTitle("Two"), "");
    EXPECT_EQ(grid.groupButtonTitle("Three"), "Show All (3)");
    EXPECT_EQ(grid.groupButtonTitle("One"), "");
    grid.resize(233, 400);
    // Lets the resize take effect before the buttons are read. With one column, the group of two
    // no longer fits.
    QApplication::processEvents();
    EXPECT_EQ(grid.groupButtonTitle("Two"), "Show All (2)");
    grid.toggleGroup("Two");
    EXPECT_EQ(grid.groupButtonTitle("Two"), "Show Less");
    // The range follows the groups' order, across group boundaries.
    grid.select(items[1], {});
    grid.select(items[2], Qt::ShiftModifier);
    // The last item of "Two" and the first of "Three" are neighbours in the shown order, so the
    // range holds just these two.
    EXPECT_EQ(browser->selection(), (BrowserModel::Selection{items[1].handle, items[2].handle}));
}

TEST_F(FileViews, OnlyIconCellsInSightAskForThumbnailsAndThoseScrolledAwayStop) {
    // These objects are made up here and not on the phone. The grid shows whatever setItems gives
    // it.
    std::vector<mtpkit::MTPObject> many;
    for (std::uint32_t handle = 1; handle <= 400; ++handle)
        many.push_back(mtpkit::MTPObject{
            .handle = handle, .name = "IMG_" + std::to_string(handle) + ".jpg", .format = 0x3801});
    FileGridView grid(*browser, [this] { return recording(); });
    // `asked` keeps every handle ever requested, while `running` keeps the latest stop token for
    // each.
    std::set<std::uint32_t> asked;
    std::map<std::uint32_t, std::stop_token> running;
    // Requests wait on the phone until they are stopped.
    grid.setThumbnailRequest([&](mtpkit::MTPObject object, std::stop_token stop) -> QCoro::Task<> {
        asked.insert(object.handle);
        running[object.handle] = stop;
        // The sleep is given the token, so a request stays in flight until the grid stops it and
        // never finishes by itself during the test.
        co_await Clock::shared().sleep(mtpkit::Seconds(3600), stop);
    });
    grid.resize(560, 400); // 5 across, 4 rows in sight
    grid.setItems(many, std::nullopt);
    // Grabbing paints the grid at once, and painting is what makes the cells in sight ask.
    grid.grab();
    EXPECT_FALSE(asked.empty());
    // Four rows of five are 20; the limit of 25 allows for one more row partly in sight.
    EXPECT_LE(asked.size(), 25u);
    EXPECT_TRUE(asked.contains(1));
    EXPECT_FALSE(asked.contains(400));
    EXPECT_EQ(grid.thumbnailsInFlight(), asked.size());
    grid.grab();
    EXPECT_EQ(grid.thumbnailsInFlight(), asked.size()) << "a cell still in sight is not asked twice";

    grid.verticalScrollBar()->setValue(grid.verticalScrollBar()->maximum());
    grid.grab();
    EXPECT_TRUE(asked.contains(400));
    // Twice 25: one screenful at the top and one at the end. The rows jumped over must not have
    // asked.
    EXPECT_LE(asked.size(), 50u);
    // A copied stop token shares its state with the original, so the copy kept in `running` sees a
    // stop requested later.
    EXPECT_TRUE(running.at(1).stop_requested()) << "its cell went out of sight";
    EXPECT_FALSE(running.at(400).stop_requested());
    EXPECT_LE(grid.thumbnailsInFlight(), 25u);

    grid.setItems({}, std::nullopt);
    EXPECT_TRUE(running.at(400).stop_requested()) << "the grid no longer shows it";
    EXPECT_EQ(grid.thumbnailsInFlight(), 0u);
    // Gives the stopped requests a chance to end while the grid still exists.
    settle();
}

class ColumnViews : public FileViews {
protected:
    void SetUp() override {
        FileViews::SetUp();
        columns = std::make_unique<FileColumnsView>(*browser, [this] { return recording(); });
        columns->resize(900, 400);
        columns->show();
        show();
    }
    // The view holds a reference to the browser, so it goes before the base class takes the scene
    // down.
    void TearDown() override {
        columns.reset();
        FileViews::TearDown();
    }
    // The first settle lets the browser finish a change of folder, so that setItems gets the new
    // rows. The second lets the columns finish the listings they ask for.
    void show() {
        settle();
        columns->setItems(displayed(), false);
        settle();
    }
    // The folder handles from left to right, starting with the root.
    std::vector<std::uint32_t> folders() const {
        std::vector<std::uint32_t> shown;
        for (FileColumn *column : columns->shownColumns())
            shown.push_back(column->folder());
        return shown;
    }

    std::unique_ptr<FileColumnsView> columns;
};

TEST_F(ColumnViews, ArrowKeysMoveThroughTheColumns) {
    EXPECT_EQ(folders(), std::vector<std::uint32_t>{MTPRootHandle});
    // With nothing selected, Down takes the first row, which is DCIM.
    QTest::keyClick(columns.get(), Qt::Key_Down);
    EXPECT_EQ(browser->selection(), BrowserModel::Selection{dcim});
    show();
    // The selected folder's inside shows as the next column, without entering it.
    EXPECT_EQ(folders(), (std::vector<std::uint32_t>{MTPRootHandle, dcim}));
    EXPECT_TRUE(browser->path().empty());

    QTest::keyClick(columns.get(), Qt::Key_Right);
    show();
    ASSERT_EQ(browser->path().size(), 1u);
    // Entering by key also selects the first object inside. It is a file, so a preview appears
    // instead of another column.
    EXPECT_EQ(browser->selection(), BrowserModel::Selection{photo});
    EXPECT_TRUE(columns->showsPreview());

    QTest::keyClick(columns.get(), Qt::Key_Left);
    show();
    EXPECT_TRUE(browser->path().empty());
    // Going back selects the folder just left, so Right would enter it again.
    EXPECT_EQ(browser->selection(), BrowserModel::Selection{dcim});

    // At the ends the key is used and the selection stays.
    EXPECT_TRUE(columns->step(-1));
    // DCIM is the first row, so there is nowhere further up. step still returns true, which keeps
    // the key from being passed on.
    EXPECT_EQ(browser->selection(), BrowserModel::Selection{dcim});
    browser->setSelection({});
    EXPECT_TRUE(columns->step(-1));
    // With nothing selected, a step up takes the last row, the mirror of Down taking the first.
    EXPECT_EQ(browser->selection(), BrowserModel::Selection{handleOf("c.pdf")});
    // Right on a file and left at the root go on to the window.
    EXPECT_FALSE(columns->forward());
    EXPECT_FALSE(columns->back());
}

TEST_F(ColumnViews, ClicksInAnAncestorColumnCutThePathBack) {
    browser->open(*std::ranges::find(browser->items(), dcim, &mtpkit::MTPObject::handle));
    show();
    ASSERT_EQ(folders(), (std::vector<std::uint32_t>{MTPRootHandle, dcim}));
    // Taken from the root's stored listing, because the browser's current items are now those of
    // DCIM. It is copied, so it does not depend on that listing while the click changes the path.
    const mtpkit::MTPObject musicObject =
        *std::ranges::find(browser->listings().at(MTPRootHandle), music, &mtpkit::MTPObject::handle);
    columns->click(musicObject, 0, {});
    show();
    EXPECT_TRUE(browser->path().empty());
    // A click in the root column both leaves DCIM and selects the object clicked.
    EXPECT_EQ(browser->selection(), BrowserModel::Selection{music});

    browser->open(*std::ranges::find(browser->items(), dcim, &mtpkit::MTPObject::handle));
    show();
    // Column 1 shows the current folder, so this only has to clear the selection. Empty space in
    // column 0 also cuts the path back to the root.
    columns->clickEmpty(1);
    EXPECT_TRUE(browser->selection().empty());
    columns->clickEmpty(0);
    show();
    EXPECT_TRUE(browser->path().empty());
    EXPECT_TRUE(browser->selection().empty());
}

TEST_F(ColumnViews, AFolderThatCannotBeListedSaysSoAndIsListedAgainWhenShownAgain) {
    // Both operations are made to fail, so that listing the folder cannot succeed by the other
    // one.
    phone->faults().answer(mtpkit::MTPOp::getObjectPropList, 0x2002);
    phone->faults().answer(mtpkit::MTPOp::getObjectHandles, 0x2002);
    browser->setSelection({music});
    show();
    ASSERT_EQ(folders().size(), 2u);
    // Used only until the next show. The later checks fetch the column again, because by then this
    // one has left the view.
    FileColumn *inside = columns->shownColumns().back();
    EXPECT_TRUE(inside->hasFailed());
    // A failed column must not go on looking as if it were loading.
    EXPECT_FALSE(inside->isLoading());

    // Selecting a file takes the column of Music away, so that the next selection has to show it
    // anew.
    browser->setSelection({handleOf("b.jpg")});
    show();
    EXPECT_EQ(folders().size(), 1u);
    browser->setSelection({music});
    show();
    ASSERT_EQ(folders().size(), 2u);
    // The earlier failure must not stick. Nothing here takes the two faults back, yet the second
    // listing succeeds.
    EXPECT_FALSE(columns->shownColumns().back()->hasFailed());
    EXPECT_FALSE(columns->shownColumns().back()->isLoading());
    // Music holds nothing, so the check is for the listing's presence and not for its contents.
    EXPECT_TRUE(browser->listings().contains(music));
}

} // namespace corvane::test
