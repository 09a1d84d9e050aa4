/*
 * Checks the window-fitting arithmetic as a plain table, then the same parts as live widgets. The
 * first test calls ParentWindowFitter::fittedFrame directly; the SheetHeader tests reach fitting
 * by opening a dialog that holds a header over a shown main window. The ToolSheet and FolderRow
 * tests read geometry, labels and scroll bars from real layouts. Those live tests pump the event
 * loop after showing a widget and before measuring it, since layout and window changes arrive as
 * events.
 */
#include "WidgetTexts.h"
#include "app/ui/kit/ElidedLabel.h"
#include "app/ui/kit/FolderRow.h"
#include "app/ui/kit/ParentWindowFitter.h"
#include "app/ui/kit/SheetHeader.h"
#include "app/ui/kit/ToolSheet.h"
#include "testsupport/app/QtPrinting.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

// Lets failures show a window frame.
inline void PrintTo(const QRect &rect, std::ostream *out) {
    *out << rect.x() << "," << rect.y() << " " << rect.width() << "x" << rect.height();
}

using namespace corvane;
using namespace corvane::test;

namespace {

// The expected frames follow from the sheet: the width needed is the sheet's plus 80, the height
// needed is the sheet's plus the 50 passed in plus 40. A sheet of 600x450 thus needs 680x540, and
// a parent of exactly that size already counts as large enough.
TEST(ParentWindowFitter, GrowsTheParentAboutItsCentreAndDownwardNeverPastTheScreen) {
    const QRect screen(0, 0, 1440, 900);
    struct Case {
        const char *name;
        QRect parent;
        QSize sheet;
        std::optional<QRect> available;
        std::optional<QRect> fitted;
    };
    // Growth comes first, then the limits of the screen. In the right-edge case, 620 grows to 680
    // and x moves from 1000 to 970; the right edge would be 1650, so x drops to 1440 - 680 = 760.
    // In the bottom case, the height becomes 400 + 90 = 490, and y moves from 500 to 900 - 490 =
    // 410. With no screen given, the 970 stays.
    const Case cases[] = {
        {"too narrow: 30 points on each side",
         {400, 100, 620, 600},
         {600, 300},
         screen,
         QRect(370, 100, 680, 600)},
        {"too low: grows downward, top edge kept",
         {400, 100, 900, 500},
         {600, 450},
         screen,
         QRect(400, 100, 900, 540)},
        {"large enough", {400, 100, 680, 540}, {600, 450}, screen, std::nullopt},
        {"larger than needed is never shrunk", {0, 0, 1400, 880}, {600, 300}, screen, std::nullopt},
        {"past the right edge: moved back",
         {1000, 100, 620, 600},
         {600, 300},
         screen,
         QRect(760, 100, 680, 600)},
        {"past the left edge: moved back", {10, 100, 620, 600}, {600, 300}, screen, QRect(0, 100, 680, 600)},
        {"wider than the screen: cut to it",
         {100, 100, 1000, 600},
         {1500, 300},
         screen,
         QRect(0, 100, 1440, 600)},
        {"higher than the screen: cut to it",
         {100, 300, 900, 600},
         {600, 1000},
         screen,
         QRect(100, 0, 900, 900)},
        {"past the bottom: moved up", {100, 500, 900, 300}, {600, 400}, screen, QRect(100, 410, 900, 490)},
        {"no screen: as grown", {1000, 100, 620, 600}, {600, 300}, std::nullopt, QRect(970, 100, 680, 600)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // An empty optional means the parent's frame needs no change, so the comparison tells
        // "leave it" apart from "set it to the same frame".
        EXPECT_EQ(ParentWindowFitter::fittedFrame(c.parent, 50, c.sheet, c.available), c.fitted);
    }
}

// A main window with a sheet headed by a SheetHeader.
struct SheetOverWindow {
    // The window is shown before the sheet is made, and its width of 620 is deliberately below the
    // 680 that a sheet 600 wide asks for, so opening such a sheet has something to grow.
    explicit SheetOverWindow(QSize sheetSize) {
        window.setCentralWidget(new QWidget);
        window.setGeometry(50, 50, 620, 500);
        window.show();
        sheet = new QDialog(&window);
        auto *layout = new QVBoxLayout(sheet);
        layout->addWidget(new SheetHeader("clock", "Back Up Photos", "New photos & videos <b>copy</b>."));
        sheet->setFixedSize(sheetSize);
    }
    QMainWindow window;
    // Owned by the window as its Qt parent, so it goes with the window and must not be deleted
    // separately.
    QDialog *sheet;
};

// A tool's sheet of a number of lines of text and one button.
class LinesSheet : public ToolSheet {
public:
    // The number of lines alone decides whether the content fits the screen. The button is added
    // through addButton and not addContent, which keeps it out of the part that scrolls.
    LinesSheet(int lines, QWidget *parent)
        : ToolSheet(400, new SheetHeader("clock", "Lines", "Text"), parent) {
        for (int line = 0; line < lines; ++line)
            addContent(new QLabel(QString("Line %1").arg(line)));
        done = addButton("Done", true);
    }
    QPushButton *done;
};

TEST(ToolSheet, FitsItsContentOrElseTheScreenAndScrollsAboveItsButtons) {
    struct Case {
        const char *name;
        int lines;
        bool scrolls;
    };
    for (const Case &test : {Case{"short", 3, false}, Case{"taller than the screen", 120, true}}) {
        SCOPED_TRACE(test.name);
        QMainWindow window;
        window.setGeometry(50, 50, 700, 500);
        window.show();
        // The window owns the sheet, so each round of the loop ends with both gone and the next
        // starts with a fresh pair.
        auto *sheet = new LinesSheet(test.lines, &window);
        sheet->open();
        QApplication::processEvents();
        EXPECT_TRUE(sheet->screen()->availableGeometry().contains(sheet->frameGeometry()));
        // The button's rectangle is moved into the sheet's own coordinates, because its geometry()
        // would be relative to its direct parent.
        const QRect button(sheet->done->mapTo(sheet, QPoint()), sheet->done->size());
        EXPECT_TRUE(sheet->rect().contains(button)) << "the buttons stay in sight";
        auto *scroll = sheet->findChild<QScrollArea *>();
        QScrollBar *bar = scroll->verticalScrollBar();
        EXPECT_EQ(bar->isVisible(), test.scrolls);
        if (!test.scrolls) {
            // The label found last is taken as the end of the content. If it lies wholly inside
            // the viewport, nothing is cut off; a change to the order of the child widgets would
            // make this check a different label.
            const QLabel *last = sheet->findChildren<QLabel *>().back();
            const QRect shown(last->mapTo(scroll->viewport(), QPoint()), last->size());
            EXPECT_TRUE(scroll->viewport()->rect().contains(shown)) << "all of it shows";
            continue;
        }
        const QPoint over = scroll->viewport()->rect().center();
        // An angle delta of -120 is one notch of an ordinary wheel turned towards the user, which
        // scrolls down. The event needs the position twice, in the viewport's coordinates and in
        // global ones.
        QWheelEvent wheel(over, scroll->viewport()->mapToGlobal(over), {}, {0, -120}, Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        // sendEvent delivers at once, so the scroll bar can be read without running the event loop
        // again.
        QApplication::sendEvent(scroll->viewport(), &wheel);
        EXPECT_GT(bar->value(), 0) << "a turn of the wheel scrolls the content";
    }
}

TEST(SheetHeader, ItsSheetWidensTheParentWindowOnceShown) {
    SheetOverWindow scene({600, 300});
    // Taken before the sheet opens, as opening it is what changes the width.
    const int frameWidth = scene.window.frameGeometry().width();
    scene.sheet->open();
    QApplication::processEvents();
    // The sheet's frame plus 80, grown by as much on each side; the height was enough.
    const int grown = scene.sheet->frameGeometry().width() + 80 - frameWidth;
    // An odd growth could not be split evenly between the two sides, and the halving below would
    // then be off by one. Without window frames the growth is 600 + 80 - 620 = 60, so x goes from
    // 50 to 20 and the width to 680.
    EXPECT_EQ(grown % 2, 0);
    EXPECT_EQ(scene.window.geometry(), QRect(50 - grown / 2, 50, 620 + grown, 500));
    EXPECT_TRUE(labelTexts(*scene.sheet).contains("New photos & videos <b>copy</b>."));
}

TEST(SheetHeader, AParentInFullScreenIsLeftAlone) {
    SheetOverWindow scene({600, 300});
    scene.window.showFullScreen();
    // The switch to full screen may take effect only through events, so the geometry to compare
    // with is read after they have run.
    QApplication::processEvents();
    const QRect before = scene.window.geometry();
    scene.sheet->open();
    QApplication::processEvents();
    EXPECT_EQ(scene.window.geometry(), before);
}

// Here the header sits in the main window itself and not in a dialog. The window is only 300 wide,
// so any fitting would show as a changed geometry.
TEST(SheetHeader, OutsideASheetItFitsNothing) {
    QMainWindow window;
    window.setGeometry(300, 100, 300, 200);
    window.setCentralWidget(new SheetHeader("clock", "Title", "Text"));
    window.show();
    QApplication::processEvents();
    EXPECT_EQ(window.geometry(), QRect(300, 100, 300, 200));
}

TEST(FolderRow, ShowsTheFolderPathWithItsHeadLeftOutWhenLong) {
    int changes = 0;
    const std::filesystem::path missing =
        "/a/long/way/down/to/a/folder/that/does/not/exist/yet/Photos Backup";
    // The row is 360 wide, too narrow for this path, which forces the label to shorten it. The
    // folder need not exist for the row to show it.
    FolderRow row(missing, [&] { ++changes; });
    row.resize(360, 40);
    row.show();
    QApplication::processEvents();
    auto *path = row.findChild<ElidedLabel *>();
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->fullText(), "/a/long/way/down/to/a/folder/that/does/not/exist/yet/Photos Backup");
    // U+2026 is the ellipsis. It stands at the start because the end of a path names the folder
    // itself; fullText() keeps the whole path whatever text() shows.
    EXPECT_TRUE(path->text().startsWith(QChar(0x2026))) << path->text().toStdString();
    EXPECT_TRUE(path->text().endsWith("Backup")) << path->text().toStdString();

    button(row, "Change…")->click();
    EXPECT_EQ(changes, 1);
    QTemporaryDir folder;
    // The same label is read again, so setFolder must update it in place and not replace it.
    row.setFolder(folder.path().toStdString());
    EXPECT_EQ(path->fullText(), folder.path());
}

} // namespace
