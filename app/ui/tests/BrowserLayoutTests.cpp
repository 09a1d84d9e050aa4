// How the file views and the status bar fit the room they are given.
#include <QAbstractItemView>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include "app/browser/FileGrouping.h"
#include "app/ui/browser/StatusBar.h"
#include "app/ui/browser/StatusPath.h"
#include "app/ui/files/FileColumn.h"
#include "app/ui/files/FileColumnsView.h"
#include "app/ui/files/FileListModel.h"
#include "app/ui/files/FileTableView.h"
#include "app/ui/tests/BrowserScene.h"

#include <gtest/gtest.h>

#include <map>

using namespace corvane;
using namespace corvane::test;

namespace {

// The colour of most fully opaque pixels inside `area` of a drawn widget, and how many
// pixels have it.
std::pair<QRgb, int> commonestInk(const QImage &image, const QRect &area) {
    std::map<QRgb, int> counts;
    // QRect's bottom() and right() name the last row and column inside the rectangle, so both
    // loops include them: a 16 by 16 area gives 256 counted pixels.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[image.pixel(x, y) | 0xFF000000];
    // The area must cover at least one pixel of the image, since the found entry is read straight
    // away. On a tie the colour with the smaller value wins, as the map is ordered by colour and
    // the first maximum is taken.
    const auto most = std::ranges::max_element(counts, {}, &std::pair<const QRgb, int>::second);
    return {most->first, most->second};
}

// A folder of long names two levels down, and files of every kind at the root.
class BrowserLayout : public BrowserScene {
protected:
    void SetUp() override {
        outer = phone->addFolder(internal, MTPRootHandle, "Camera pictures from the holidays");
        inner = phone->addFolder(internal, outer, "Another folder with a long name");
        for (const char *name : {"b.jpg", "notes.txt", "song.mp3", "c.pdf"})
            phone->addFile(internal, MTPRootHandle, name, "x");
        // The base SetUp makes the browser that load() reloads, so it has to come between the
        // objects put on the phone and the listing.
        BrowserScene::SetUp();
        load();
    }

    std::vector<mtpkit::MTPObject> displayed() const { return browser->displayedItems(false); }

    std::uint32_t outer = 0, inner = 0;
};

} // namespace

TEST(ColumnFit, IdealWidthsWhenTheyFitElseNarrowedInProportionDownToTheMinimums) {
    using Width = FileTableView::ColumnWidth;
    // Pairs of minimum and ideal width. The minimums add up to 440 and the ideals to 710, so
    // between those two the spare room is shared in proportion. At 575 there are 135 pixels over
    // the minimums out of 270, so the first column gets 180 + 140 / 2 = 250. At 530 the share is a
    // third; rounding down would leave two pixels over, and the second and fourth columns take
    // them.
    const std::vector<Width> columns = {{180, 320}, {120, 170}, {60, 90}, {80, 130}};
    struct Case {
        int available;
        std::vector<int> widths;
    };
    const Case cases[] = {
        {900, {320, 170, 90, 130}}, {710, {320, 170, 90, 130}}, {440, {180, 120, 60, 80}},
        {300, {180, 120, 60, 80}},  {575, {250, 145, 75, 105}}, {530, {226, 137, 70, 97}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.available);
        const std::vector<int> widths = FileTableView::fittedWidths(columns, c.available);
        EXPECT_EQ(widths, c.widths);
        int total = 0;
        for (int width : widths)
            total += width;
        // No pixel is lost to rounding inside the range, and outside it the total stays at the sum
        // of the minimums or of the ideals.
        EXPECT_EQ(total, std::clamp(c.available, 440, 710));
    }
}

TEST_F(BrowserLayout, TheListFitsItsWidthWithoutASidewaysBarAndGroupedRowsShowWholeIcons) {
    FileTableView table(*browser, [] { return FileActions{}; });
    table.resize(900, 400);
    table.show();
    table.setItems(displayed(), std::nullopt);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&table));
    const int rowHeight = table.visualRect(table.rows().indexOf(outer)).height();
    // The width shrinks and then grows again, so a fit that works in one direction alone would
    // show here.
    for (const int width : {900, 560, 700}) {
        SCOPED_TRACE(width);
        table.resize(width, 400);
        QApplication::processEvents();
        EXPECT_LE(table.header()->length(), table.viewport()->width());
        EXPECT_FALSE(table.horizontalScrollBar()->isVisible());
    }

    // Grouped: the title rows are as tall as the object rows, so no icon is cut.
    const std::vector<mtpkit::MTPObject> sorted = displayed();
    table.setItems(sorted, FileGrouping(FileGrouping::Case::kind).groups(sorted, mtpkit::Date{}));
    QApplication::processEvents();
    const QRect grouped = table.visualRect(table.rows().indexOf(outer));
    EXPECT_GE(grouped.height(), rowHeight);
    EXPECT_GE(grouped.height(), table.iconSize().height() + 2);
}

TEST_F(BrowserLayout, AColumnsSelectedFolderDrawsItsIconInTheSelectionsTextColour) {
    FileColumnsView columns(*browser, [] { return FileActions{}; });
    columns.resize(900, 400);
    columns.show();
    columns.setItems(displayed(), false);
    settle();
    FileColumn *root = columns.shownColumns().front();
    auto *rows = root->findChild<QAbstractItemView *>();
    ASSERT_NE(rows, nullptr);
    // rowRect() answers in the column's coordinates while the click goes to the list's viewport,
    // hence the mapping.
    QTest::mouseClick(rows->viewport(), Qt::LeftButton, {},
                      rows->viewport()->mapFrom(root, root->rowRect(outer).center()));
    settle();
    ASSERT_EQ(browser->selection(), BrowserModel::Selection{outer});
    // The first column is fetched again, so that the row is measured and drawn in the column that
    // stands after the click.
    root = columns.shownColumns().front();
    const QRect row = root->rowRect(outer);
    // The icon stands at the row's start, inside the highlight's padding.
    const QRect icon(row.left() + 14, row.center().y() - 7, 16, 16);
    const QImage drawn = root->grab().toImage();
    const QPalette palette = QApplication::palette();
    const auto [background, filled] = commonestInk(drawn, icon);
    EXPECT_EQ(background, palette.color(QPalette::Highlight).rgb()) << "the highlight behind the icon";
    int onSelection = 0;
    for (int y = icon.top(); y <= icon.bottom(); ++y)
        for (int x = icon.left(); x <= icon.right(); ++x)
            onSelection += (drawn.pixel(x, y) | 0xFF000000) == palette.color(QPalette::HighlightedText).rgb();
    EXPECT_GT(onSelection, 20) << "the folder shows in the selection's text colour";
    // The highlight must not fill the whole 256-pixel square, otherwise no icon was drawn on it.
    EXPECT_LT(filled, icon.width() * icon.height());
}

TEST(StatusPathFit, StepsNearTheRootGiveWayToAnEllipsisAndTheLastStaysWhole) {
    // With gaps of 10 and an ellipsis of 20, the four steps need 280 + 30 = 310. At 309 the first
    // one goes, and the rest need 180 + 20 for their gaps + 30 for the ellipsis and its gap = 230.
    // The last step alone needs 100 but is kept even at 10.
    const std::vector<int> widths = {100, 50, 60, 70};
    struct Case {
        int available;
        int first;
    };
    const Case cases[] = {{400, 0}, {310, 0}, {309, 1}, {230, 1}, {229, 2},
                          {170, 2}, {169, 3}, {100, 3}, {10, 3}};
    for (const Case &c : cases)
        EXPECT_EQ(StatusPath::firstShown(widths, 10, 20, c.available), c.first) << c.available;
    EXPECT_EQ(StatusPath::firstShown({100}, 10, 20, 10), 0);
    EXPECT_EQ(StatusPath::firstShown({}, 10, 20, 10), 0);
}

TEST_F(BrowserLayout, TheStatusBarPathKeepsTheShownFolderWholeWhenNarrow) {
    StatusBar bar(*browser);
    bar.resize(900, 30);
    bar.show();
    browser->open(listed(outer));
    settle();
    // The inner folder is in items() only after the outer one has been opened and settled. The
    // path then has two folders, and the bar shows three steps because the storage itself comes
    // first.
    browser->open(*std::ranges::find(browser->items(), inner, &mtpkit::MTPObject::handle));
    settle();
    QApplication::processEvents();
    StatusPath *path = bar.path();
    EXPECT_FALSE(path->isShortened());
    EXPECT_EQ(path->shownSteps().size(), 3u);

    bar.resize(380, 30);
    QApplication::processEvents();
    EXPECT_TRUE(path->isShortened());
    const std::vector<QToolButton *> shown = path->shownSteps();
    ASSERT_FALSE(shown.empty());
    QToolButton *last = shown.back();
    EXPECT_EQ(last->text(), "Another folder with a long name");
    EXPECT_GE(last->width(), last->sizeHint().width()) << "the shown folder is not cut";
    const QRect inBar(last->mapTo(&bar, QPoint()), last->size());
    EXPECT_TRUE(bar.rect().contains(inBar));
    for (QToolButton *step : shown) {
        const QRect stepInBar(step->mapTo(&bar, QPoint()), step->size());
        EXPECT_GE(stepInBar.left(), 0) << step->text().toStdString();
    }

    // A click on a step still shown goes back to it.
    if (shown.size() > 1) {
        // The step before the last is the outer folder, so the path shrinks from two folders to
        // one. When the last step alone fits there is nothing to click, which the size check
        // allows for.
        QTest::mouseClick(shown[shown.size() - 2], Qt::LeftButton);
        settle();
        EXPECT_EQ(browser->path().size(), 1u);
    }
}
