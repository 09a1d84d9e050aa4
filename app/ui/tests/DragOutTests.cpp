/*
 * Exercises dragging phone files out of the window, first the gesture and then the data it
 * carries. The gesture tests send synthetic mouse events to a list whose rows line up with the
 * fixture's items; the controller turns them into drags, which a replacement runner records, or
 * into a menu below the rows. The data tests skip the mouse and ask a PhoneFilesMimeData for its
 * URLs, which downloads the objects into a local folder as ordinary transfers. A timer advances
 * the manual clock while such a request runs.
 */
#include "app/platform/Folders.h"
#include "app/ui/files/DragOutController.h"
#include "app/ui/files/PhoneFilesMimeData.h"
#include "app/ui/tests/BrowserScene.h"

#include <QDrag>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QStandardItemModel>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <gmock/gmock.h>

#include <fstream>

using namespace corvane;
using namespace corvane::test;
using mtpkit::MTPObject;
using ::testing::ElementsAre;
namespace fs = std::filesystem;

namespace {

// A list layout of a header row and seven photos in a window, watched by a drag-out
// controller that records the drags it would start.
class DragOut : public BrowserScene {
protected:
    // Row 0 is the header and has nullopt in items, so a photo's number is at once its row and its
    // index: photo3.jpg sits in row 3, is items[3] and holds "jpeg 3". The tests rely on this when
    // they press a row and expect an object.
    void SetUp() override {
        BrowserScene::SetUp();
        rows.appendRow(new QStandardItem("Today"));
        items.push_back(std::nullopt);
        for (int i = 1; i <= 7; ++i) {
            const std::string name = "photo" + std::to_string(i) + ".jpg";
            const std::uint32_t handle = addFile(name, "jpeg " + std::to_string(i));
            items.push_back(listed(handle));
            rows.appendRow(new QStandardItem(QString::fromStdString(name)));
        }
        list = new QTreeView(&window);
        list->setModel(&rows);
        list->setRootIsDecorated(false);
        list->setSelectionMode(QAbstractItemView::ExtendedSelection);
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(list);
        window.resize(400, 600);
        // Row rectangles are read from the laid-out view, and the 600 pixels of height leave room
        // beneath the eight rows for belowTheRows().
        window.show();

        controller.setHost(list);
        controller.setBrowser(browser.get());
        controller.setItems(items);
        // Recording the drag instead of running it keeps a test out of the drag's own event loop,
        // and leaves the objects, icon offsets and data to be checked once the events are sent.
        controller.setDragRunner([this](const DragOutController::Drag &drag) {
            dragged.push_back(drag.objects);
            offsets = drag.iconOffsets;
            data = drag.drag->mimeData();
        });
        controller.setEmptySpaceMenu([this] {
            ++menusMade;
            auto *menu = new QMenu;
            menu->addAction("New Folder…");
            lastMenu = menu;
            return menu;
        });
    }

    void TearDown() override {
        // A QPointer reads as null once its menu is deleted, so this also holds for tests that
        // opened none.
        if (lastMenu)
            lastMenu->close();
        BrowserScene::TearDown();
    }

    // The middle of a row of the list, in the viewport's coordinates.
    QPointF rowCentre(int row) const { return QRectF(list->visualRect(rows.index(row, 0))).center(); }
    QPointF belowTheRows() const { return rowCentre(7) + QPointF(0, 200); }

    void send(QEvent::Type type, QPointF at, Qt::MouseButton button = Qt::LeftButton,
              Qt::KeyboardModifiers modifiers = Qt::NoModifier, QWidget *to = nullptr) {
        QWidget *receiver = to ? to : list->viewport();
        // A mouse event names the button that caused it and, separately, the buttons held. For the
        // left button a press carries left in both, a move none and left, a release left and none.
        const Qt::MouseButtons buttons =
            type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        QMouseEvent event(type, at, at, receiver->mapToGlobal(at),
                          type == QEvent::MouseMove ? Qt::NoButton : button, buttons, modifiers);
        QApplication::sendEvent(receiver, &event);
    }

    // Press on a row, move by `travel`, release.
    void pressMoveRelease(int row, QPointF travel, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        const QPointF at = rowCentre(row);
        send(QEvent::MouseButtonPress, at, Qt::LeftButton, modifiers);
        send(QEvent::MouseMove, at + travel, Qt::LeftButton, modifiers);
        send(QEvent::MouseButtonRelease, at + travel, Qt::LeftButton, modifiers);
    }

    // Reads the list's own selection, which is kept apart from browser->selection(); a test that
    // needs a clean start has to clear both.
    bool rowSelected(int row) const { return list->selectionModel()->isRowSelected(row); }

    QStandardItemModel rows;
    std::vector<std::optional<MTPObject>> items;
    QWidget window;
    QTreeView *list = nullptr;
    // Members are destroyed in reverse order: the controller goes before the window that owns its
    // list, and the list before rows, its model.
    DragOutController controller;
    std::vector<std::vector<MTPObject>> dragged;
    std::vector<QPoint> offsets;
    QPointer<QMimeData> data;
    int menusMade = 0;
    QPointer<QMenu> lastMenu;
};

std::string read(const fs::path &file) {
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> namesOf(const std::vector<MTPObject> &objects) {
    std::vector<std::string> names;
    for (const MTPObject &object : objects)
        names.push_back(object.name);
    return names;
}

} // namespace

// The threshold applies to the straight-line distance, not to one axis or the sum of both: (2, 2)
// is 2.8 pixels and stays a click although its steps add up to 4, while (3, 3) is 4.2 pixels and
// drags although neither axis reaches 4.
TEST_F(DragOut, APressBecomesADragAtFourPixelsAndIsAClickBefore) {
    struct Case {
        const char *what;
        QPointF travel;
        bool drags;
    };
    // Widgets receive whole pixels, however finely the pointer moved.
    const Case cases[] = {
        {"3 px across", {3, 0}, false},
        {"3 px down", {0, 3}, false},
        {"2.8 px on the diagonal", {2, 2}, false},
        {"4 px across", {4, 0}, true},
        {"4 px up", {0, -4}, true},
        {"4.2 px on the diagonal", {3, 3}, true},
        {"far", {30, 40}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A click case leaves row 2 selected; without this reset a later drag case, which expects
        // the row unselected, would fail on what the click left behind.
        list->clearSelection();
        browser->setSelection({});
        dragged.clear();
        pressMoveRelease(2, c.travel);
        EXPECT_EQ(dragged.size(), c.drags ? 1u : 0u);
        EXPECT_EQ(rowSelected(2), !c.drags)
            << "a click reaches the list and selects; a drag never reaches it";
    }
}

// The moves of 20 pixels are far beyond the threshold, so distance cannot be what prevents a drag.
// Qt delivers the second press of a double click as MouseButtonDblClick, not as another press.
TEST_F(DragOut, DoubleClicksAndModifiersNeverDrag) {
    const QPointF at = rowCentre(3);
    send(QEvent::MouseButtonPress, at);
    send(QEvent::MouseButtonRelease, at);
    send(QEvent::MouseButtonDblClick, at);
    send(QEvent::MouseMove, at + QPointF(20, 0));
    send(QEvent::MouseButtonRelease, at + QPointF(20, 0));
    EXPECT_TRUE(dragged.empty()) << "a double click";

    for (const Qt::KeyboardModifier modifier :
         {Qt::ShiftModifier, Qt::ControlModifier, Qt::AltModifier, Qt::MetaModifier}) {
        SCOPED_TRACE(modifier);
        pressMoveRelease(4, {20, 0}, modifier);
        EXPECT_TRUE(dragged.empty());
    }
}

TEST_F(DragOut, PressingAnUnselectedObjectDragsItAlone) {
    browser->setSelection({items[1]->handle, items[2]->handle});
    pressMoveRelease(5, {10, 10});
    ASSERT_EQ(dragged.size(), 1u);
    EXPECT_THAT(namesOf(dragged.front()), ElementsAre("photo5.jpg"));
    // Pressing outside the selection replaces it: photos 1 and 2 drop out, and photo 5 is the
    // whole selection.
    EXPECT_EQ(browser->selection(), BrowserModel::Selection{items[5]->handle});
}

TEST_F(DragOut, SevenSelectedObjectsTravelTogetherWithTheirIconsStepped) {
    BrowserModel::Selection all;
    for (const std::optional<MTPObject> &item : items)
        if (item)
            all.insert(item->handle);
    browser->setSelection(all);
    pressMoveRelease(3, {0, 10});
    ASSERT_EQ(dragged.size(), 1u);
    EXPECT_EQ(dragged.front().size(), 7u);
    std::vector<int> steps;
    for (const QPoint &offset : offsets) {
        EXPECT_EQ(offset.x(), offset.y());
        steps.push_back(offset.x());
    }
    // Six pixels more for each object up to 24, which the fifth reaches; the sixth and seventh
    // share its offset, so the stack grows no wider.
    EXPECT_THAT(steps, ElementsAre(0, 6, 12, 18, 24, 24, 24));
    ASSERT_TRUE(data);
    EXPECT_TRUE(DragOutController::isOurs(data)) << "our own drop targets refuse it";
    EXPECT_TRUE(data->hasUrls());
}

TEST_F(DragOut, AHeaderRowOrNoRowStartsNothing) {
    pressMoveRelease(0, {10, 0});
    EXPECT_TRUE(dragged.empty()) << "a group's header row";
    send(QEvent::MouseButtonPress, belowTheRows());
    send(QEvent::MouseMove, belowTheRows() + QPointF(10, 0));
    send(QEvent::MouseButtonRelease, belowTheRows() + QPointF(10, 0));
    EXPECT_TRUE(dragged.empty()) << "empty space";
}

TEST_F(DragOut, InTheIconLayoutTheHoveredObjectIsDragged) {
    controller.setGrid(true);
    pressMoveRelease(2, {10, 0});
    EXPECT_TRUE(dragged.empty()) << "no object under the pointer";
    controller.setHovered(items[6]);
    // A leave for an object other than the hovered one changes nothing, so photo 6 stays hovered.
    // This matters when the pointer's arrival at one object is reported before its leaving the
    // previous one.
    controller.leave(*items[5]);
    pressMoveRelease(2, {10, 0});
    ASSERT_EQ(dragged.size(), 1u);
    EXPECT_THAT(namesOf(dragged.front()), ElementsAre("photo6.jpg"));
    controller.leave(*items[6]);
    pressMoveRelease(2, {10, 0});
    // The record is not cleared between presses, so the single entry is still the earlier drag of
    // photo 6.
    EXPECT_EQ(dragged.size(), 1u) << "the pointer left it";
}

TEST_F(DragOut, TheEmptySpaceMenuShowsOnlyBelowTheRowsOfTheListLayout) {
    struct Case {
        const char *what;
        bool grid;
        Qt::MouseButton button;
        Qt::KeyboardModifiers modifiers;
        bool onRow;
        bool onHeader;
        bool shows;
    };
    const Case cases[] = {
        {"right press below the rows", false, Qt::RightButton, Qt::NoModifier, false, false, true},
        {"control press below the rows", false, Qt::LeftButton, Qt::ControlModifier, false, false, true},
        {"right press on a row", false, Qt::RightButton, Qt::NoModifier, true, false, false},
        {"right press on the header", false, Qt::RightButton, Qt::NoModifier, false, true, false},
        {"right press in the icon layout", true, Qt::RightButton, Qt::NoModifier, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        controller.setGrid(c.grid);
        // One selected object makes the outcome visible: opening the menu clears the selection,
        // while the other presses must leave something selected.
        browser->setSelection({items[1]->handle});
        menusMade = 0;
        QWidget *to = c.onHeader ? list->header()->viewport() : list->viewport();
        const QPointF at = c.onHeader ? QPointF(10, 5) : c.onRow ? rowCentre(2) : belowTheRows();
        send(QEvent::MouseButtonPress, at, c.button, c.modifiers, to);
        EXPECT_EQ(menusMade, 0) << "the menu waits until the press has been handled";
        QCoreApplication::processEvents();
        EXPECT_EQ(menusMade, c.shows ? 1 : 0);
        if (c.shows) {
            EXPECT_TRUE(browser->selection().empty());
            ASSERT_TRUE(lastMenu);
            EXPECT_TRUE(lastMenu->isVisible());
            lastMenu->close();
        } else {
            EXPECT_FALSE(browser->selection().empty());
        }
        send(QEvent::MouseButtonRelease, at, c.button, c.modifiers, to);
    }
}

namespace {

// The files a drop target is given, fetched while the test's clock keeps moving.
QList<QUrl> dropped(QMimeData &data, InstalledManualClock &clock) {
    // The call to urls() returns only when the fetching is over, so the clock has to be moved from
    // inside it. The zero-interval timer fires as the loop within that call turns, adding 200 ms
    // each time, and stops when it goes out of scope.
    QTimer ticker;
    ticker.callOnTimeout([&] { clock->advance(std::chrono::milliseconds(200)); });
    ticker.start(0);
    return data.urls();
}

std::vector<std::string> fileNames(const QList<QUrl> &urls) {
    std::vector<std::string> names;
    for (const QUrl &url : urls)
        names.push_back(fs::path(url.toLocalFile().toStdString()).filename().native());
    return names;
}

} // namespace

TEST_F(DragOut, ADropNamesTheDownloadedFilesInAPrivateFolderAndLeavesOutAFailedOne) {
    const std::uint32_t other = phone->addFolder(internal, mtpkit::MTPRootHandle, "Other");
    const std::uint32_t second = phone->addFile(internal, other, "photo1.jpg", "another first");
    // The listing has to be loaded first, since at() below throws for a folder that has no entry.
    settle(browser->loadListing(other));
    const MTPObject secondPhoto = browser->listings().at(other).front();
    ASSERT_EQ(secondPhoto.handle, second);
    const MTPObject gone = *items[7];
    // The copy in gone still names the object the phone has dropped, so its download is attempted
    // and fails. Placed between the other two, it also shows that the remaining files keep their
    // order.
    phone->remove(gone.handle);

    PhoneFilesMimeData data(*browser, {*items[1], gone, secondPhoto});
    const QList<QUrl> urls = dropped(data, clock);
    // Both surviving objects are called photo1.jpg and land in one folder, so the second gets "
    // (1)" before its extension.
    ASSERT_THAT(fileNames(urls), ElementsAre("photo1.jpg", "photo1 (1).jpg"));
    const fs::path folder = fs::path(urls.front().toLocalFile().toStdString()).parent_path();
    EXPECT_EQ(folder.parent_path(), Folders::caches() / "Drag Out");
    // The mask keeps just the nine read, write and execute bits, which must equal 0700.
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(read(folder / "photo1.jpg"), "jpeg 1");
    EXPECT_EQ(read(folder / "photo1 (1).jpg"), "another first");
    EXPECT_EQ(transfers.items().size(), 3u) << "each object is an ordinary transfer";
    EXPECT_EQ(data.urls(), urls) << "asked again, nothing is fetched again";
    EXPECT_EQ(transfers.items().size(), 3u);
}

// The files are fetched in a loop of their own, in which the drag may end and take its
// data along.
TEST_F(DragOut, DataGoneWhileItsFilesArriveStillHandsThemOver) {
    auto *data = new PhoneFilesMimeData(*browser, {*items[1], *items[2]});
    // The deletion waits until the loop inside urls() runs, so it strikes during the fetch. After
    // that the pointer dangles, and the test may use only the returned list.
    QTimer::singleShot(0, [data] { delete data; });
    const QList<QUrl> urls = dropped(*data, clock);
    EXPECT_THAT(fileNames(urls), ElementsAre("photo1.jpg", "photo2.jpg"));
}

TEST_F(DragOut, ADropAfterTheBrowserIsGoneIsEmpty) {
    PhoneFilesMimeData data(*browser, {*items[1]});
    // The data outlives its browser here and must return an empty list; transfers belongs to the
    // fixture, so it can still show that no download was started.
    browser.reset();
    EXPECT_TRUE(dropped(data, clock).isEmpty());
    EXPECT_TRUE(transfers.items().empty());
}
