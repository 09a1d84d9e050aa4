// Which object a right click's menu is about, in every layout of a shown browser, with the
// click delivered as the window system delivers it.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QScrollBar>
#include <QTest>

#include "app/ui/browser/BrowserView.h"
#include "app/ui/files/FileColumn.h"
#include "app/ui/files/FileColumnsView.h"
#include "app/ui/files/FileGridView.h"
#include "app/ui/files/FileListModel.h"
#include "app/ui/files/FileTableView.h"
#include "app/ui/kit/AlertDialog.h"
#include "app/ui/tests/BrowserScene.h"
#include "app/ui/tests/WidgetTexts.h"

#include <gtest/gtest.h>

#include <utility>

namespace corvane::test {

namespace {

// Where an object is drawn: the widget that draws it and the point in its middle.
struct Spot {
    // Null when no layout of objects is shown; the tests check it before they click.
    QWidget *on = nullptr;
    // In the coordinates of the widget above, not of the window.
    QPoint at;
};

// Two folders, a text file and sixty photos at the root: more than a window shows in any
// layout. Pictures holds a single photo.
class ContextMenuTarget : public BrowserScene {
protected:
    void SetUp() override {
        music = phone->addFolder(internal, MTPRootHandle, "Music");
        pictures = phone->addFolder(internal, MTPRootHandle, "Pictures");
        phone->addFile(internal, pictures, "inside.jpg", "i");
        notes = phone->addFile(internal, MTPRootHandle, "notes.txt", "n");
        for (int day = 1; day <= 60; ++day)
            phone->addFile(internal, MTPRootHandle, photoName(day), "jpeg");
        // The phone is filled before the base sets up its scene, and the view comes after because
        // it is built on the browser.
        BrowserScene::SetUp();
        view = std::make_unique<BrowserView>(*browser);
        view->resize(900, 500);
        view->show();
        load();
    }
    void TearDown() override {
        // The view was built on the browser, so it goes before the base takes the scene down.
        view.reset();
        BrowserScene::TearDown();
    }

    static std::string photoName(int day) {
        // Two digits keep the names in day order: day 7 gives IMG_20260107.jpg, which sorts before
        // day 10. Days past 31 are fine, as only the name counts.
        return QString::asprintf("IMG_202601%02d.jpg", day).toStdString();
    }

    // Shows the layout scrolled to its top.
    void showLayout(const char *mode, bool grouped) {
        defaults->set("viewMode", mode);
        defaults->set("groupBy", grouped ? "kind" : "none");
        // The view follows the defaults, so the change has to arrive before the scroll positions
        // are reset. All three layouts are reset, whichever is showing, so no case inherits the
        // scrolling of an earlier one.
        settle();
        view->tableView()->scrollToTop();
        view->gridView()->verticalScrollBar()->setValue(0);
        for (FileColumn *column : view->columnsView()->shownColumns())
            column->list()->scrollToTop();
    }

    // Brings the object into sight, scrolling only when it is out of sight, and says where
    // it is.
    Spot spotOf(std::uint32_t handle) {
        switch (view->content()) {
        case BrowserContent::list: {
            FileTableView &table = *view->tableView();
            const QModelIndex index = table.rows().indexOf(handle);
            // Centring stops at the ends of the scroll range, so a row near the top, such as
            // Music, leaves the table at 0.
            table.scrollTo(index, QAbstractItemView::PositionAtCenter);
            return {table.viewport(), table.visualRect(index).center()};
        }
        case BrowserContent::grid: {
            FileGridView &grid = *view->gridView();
            const QRect cell = grid.cellRect(handle);
            // The cell is measured from the viewport's top, so the current scroll value is added
            // to it. With the bar at 0 and a cell at 900, the bar goes to 880 and the cell lands
            // 20 below the top edge.
            if (!grid.viewport()->rect().contains(cell))
                grid.verticalScrollBar()->setValue(grid.verticalScrollBar()->value() + cell.top() - 20);
            // Asked for again, because scrolling has moved the cell since it was first measured.
            return {grid.viewport(), grid.cellRect(handle).center()};
        }
        case BrowserContent::columns: {
            // The shown folder's column.
            QListView &list = *view->columnsView()->shownColumns().at(browser->path().size())->list();
            const QModelIndex index = list.model()->index(rowIn(list, handle), 0);
            list.scrollTo(index, QAbstractItemView::PositionAtCenter);
            return {list.viewport(), list.visualRect(index).center()};
        }
        default:
            // This records the failure but does not return, so an empty spot goes back for the
            // caller's ASSERT to stop on.
            ADD_FAILURE() << "no layout of objects is shown";
            return {};
        }
    }

    static int rowIn(const QListView &list, std::uint32_t handle) {
        // The cast is unchecked: the list must hold the FileListModel itself, with no proxy in
        // between.
        const auto &rows = static_cast<const FileListModel &>(*list.model());
        return rows.indexOf(handle).row();
    }

    // How far the layout that shows the object is scrolled down.
    int scrolled(const Spot &spot) const {
        // Climbs from the viewport to the nearest scroll area, so in columns it reads the object's
        // own list and not an area around it.
        for (QWidget *up = spot.on; up != nullptr; up = up->parentWidget())
            if (auto *area = qobject_cast<QAbstractScrollArea *>(up))
                return area->verticalScrollBar()->value();
        return 0;
    }

    // A right click as the window system delivers it: press, the menu event, release.
    static void rightClick(const Spot &spot) {
        QWidget *window = spot.on->window();
        // Sent to the native window rather than the widget, so Qt itself picks the widget under
        // the point, hence the mapping to window coordinates.
        QTest::mouseClick(window->windowHandle(), Qt::RightButton, {}, spot.on->mapTo(window, spot.at));
        QCoreApplication::processEvents();
    }

    static int menusShown() {
        int shown = 0;
        // Top-level widgets include hidden ones, so only visible menus count. A click that opened
        // two menus would give 2 here, which popup() alone would not reveal.
        for (QWidget *window : QApplication::topLevelWidgets())
            if (qobject_cast<QMenu *>(window) && window->isVisible())
                ++shown;
        return shown;
    }

    // Runs the menu's entry of this title.
    static void choose(const QString &title) {
        QMenu *menu = popup();
        // Leaves only this function; the calling test runs on and has to check the outcome itself.
        ASSERT_NE(menu, nullptr);
        for (QAction *action : menu->actions())
            if (action->text() == title) {
                action->trigger();
                // Returns straight after closing, so neither the menu nor its actions are touched
                // once they may be gone.
                closePopups();
                return;
            }
        ADD_FAILURE() << "no entry " << title.toStdString();
    }

    std::uint32_t music = 0, pictures = 0, notes = 0;
    std::unique_ptr<BrowserView> view;
};

} // namespace

// The selection is held on notes.txt while another object is clicked, so a menu that followed the
// selection would name the wrong one.
TEST_F(ContextMenuTarget, TheMenuOfARightClickedObjectNamesItAndActsOnItAlone) {
    struct Case {
        const char *mode;
        bool grouped;
        // Whether the target lies so far down that the layout must scroll to reach it.
        bool scrolled;
        std::string target;
    };
    // Three layouts, grouped or not, near the top or far down: twelve cases.
    const Case cases[] = {
        {"list", false, false, "Music"},      {"list", false, true, photoName(58)},
        {"list", true, false, "Pictures"},    {"list", true, true, photoName(57)},
        {"grid", false, false, "Music"},      {"grid", false, true, photoName(59)},
        {"grid", true, false, "Pictures"},    {"grid", true, true, photoName(55)},
        {"columns", false, false, "Music"},   {"columns", false, true, photoName(56)},
        {"columns", true, false, "Pictures"}, {"columns", true, true, photoName(54)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.mode) + (c.grouped ? ", grouped, " : ", ") + c.target);
        showLayout(c.mode, c.grouped);
        // In a grouped icon layout each group is one row until it is opened.
        if (c.scrolled && view->content() == BrowserContent::grid && c.grouped)
            view->gridView()->toggleGroup(QStringLiteral("Images"));
        const std::uint32_t target = handleOf(c.target);
        browser->setSelection({notes});
        settle();

        const Spot spot = spotOf(target);
        ASSERT_NE(spot.on, nullptr);
        // Proves the case tests what it claims. If the window grew until every photo fitted, the
        // scrolled cases would fail here instead of quietly repeating the unscrolled ones.
        EXPECT_EQ(scrolled(spot) > 0, c.scrolled) << "scrolled to " << scrolled(spot);
        rightClick(spot);
        ASSERT_EQ(menusShown(), 1);
        const QStringList titles = titlesOf(*popup());
        EXPECT_EQ(titles.front(), "Open");
        if (c.target.ends_with(".jpg"))
            EXPECT_TRUE(titles.contains(QStringLiteral("Preview “%1”").arg(QString::fromStdString(c.target))))
                << titles.join(" | ").toStdString();
        EXPECT_EQ(browser->selection(), BrowserModel::Selection{notes}) << "the selection stays";

        // The alert names what would be deleted, which shows that the action, and not just the
        // menu's titles, is about the clicked object.
        choose(QStringLiteral("Delete Immediately…"));
        AlertDialog *asked = view->openAlert();
        ASSERT_NE(asked, nullptr);
        EXPECT_TRUE(
            labelTexts(*asked).contains(QStringLiteral("Delete “%1”?").arg(QString::fromStdString(c.target))))
            << labelTexts(*asked).join(" | ").toStdString();
        // Closed without pressing a button, so the next case starts with no alert open.
        asked->close();
        settle();
        if (c.scrolled && view->content() == BrowserContent::grid && c.grouped)
            view->gridView()->toggleGroup(QStringLiteral("Images"));
    }
}

// Pictures holds one photo, so the space under it is empty in every layout.
TEST_F(ContextMenuTarget, BelowTheObjectsOneMenuOfTheFolderShows) {
    browser->open(listed(pictures));
    settle();
    for (const char *mode : {"list", "grid", "columns"}) {
        SCOPED_TRACE(mode);
        showLayout(mode, false);
        const Spot photo = spotOf(handleOf("Pictures/inside.jpg"));
        ASSERT_NE(photo.on, nullptr);
        // Keeps the photo's x, so in columns the click stays in that folder's own column, and goes
        // to 10 above the bottom edge: in a viewport 400 high, y is 390.
        rightClick({photo.on, QPoint(photo.at.x(), photo.on->height() - 10)});
        EXPECT_EQ(menusShown(), 1);
        ASSERT_NE(popup(), nullptr);
        EXPECT_TRUE(titlesOf(*popup()).contains("Refresh")) << titlesOf(*popup()).join(" | ").toStdString();
        // A menu left open would be counted again in the next layout, making 2.
        closePopups();
        settle();
    }
}

} // namespace corvane::test
