/*
 * Tests three helpers that act on a widget's window from outside: WindowReader reports it,
 * WindowWidener makes it wide enough, and TitlebarDrag handles clicks on empty toolbar space. Part
 * of their work happens after the event that causes it, so the tests call settle() before they
 * check a result. The arithmetic of widening is tested apart, on plain rectangles, and needs no
 * window.
 */
#include "app/ui/kit/TitlebarDrag.h"
#include "app/ui/kit/WindowReader.h"
#include "app/ui/kit/WindowWidener.h"
#include "testsupport/app/QtPrinting.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace corvane;

// GoogleTest finds this by the argument's type when an expectation fails. QRect is in the global
// namespace, so the function has to be there too, not in the unnamed one below. A frame prints as
// "540,100 900x600".
inline void PrintTo(const QRect &rect, std::ostream *out) {
    *out << rect.x() << "," << rect.y() << " " << rect.width() << "x" << rect.height();
}

namespace {

// Handling one event may queue another, so a single pass could end before the follow-up work has
// run.
void settle() {
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

TEST(WindowReader, ReportsTheFirstWindowOnlyAndNotInsideTheShow) {
    std::vector<QWidget *> reported;
    QWidget first;
    QWidget second;
    auto *content = new QLabel("content", &first);
    WindowReader::install(content, [&](QWidget *window) { reported.push_back(window); });
    first.show();
    EXPECT_TRUE(reported.empty()) << "queued past the show";
    settle();
    EXPECT_EQ(reported, std::vector<QWidget *>{&first});

    // Changing the parent hides a widget, so the label needs a show of its own. The second window
    // must add nothing: the list still holds just the first.
    content->setParent(&second);
    content->show();
    second.show();
    settle();
    EXPECT_EQ(reported, std::vector<QWidget *>{&first});
}

TEST(WindowWidener, GrowsAboutTheCentreInsideTheScreen) {
    const QRect screen(0, 0, 1440, 900);
    struct Case {
        const char *name;
        QRect frame;
        int shortfall;
        std::optional<QRect> available;
        QRect widened;
    };
    // Half the shortfall goes to each side, then the frame is moved or cut to fit. At x 600 with
    // 100 missing, the frame would start at 550 and end at 1450, 10 past the edge, so it starts at
    // 540. At x 20 it would start at -30 and is moved to 0. 1400 plus 200 makes 1600, which is cut
    // to 1440.
    const Case cases[] = {
        {"room: 50 on each side", {400, 100, 800, 600}, 100, screen, {350, 100, 900, 600}},
        {"past the right edge: ends on it", {600, 100, 800, 600}, 100, screen, {540, 100, 900, 600}},
        {"past the left edge: starts on it", {20, 100, 800, 600}, 100, screen, {0, 100, 900, 600}},
        {"wider than the screen: as wide, from its left",
         {100, 100, 1400, 600},
         200,
         screen,
         {0, 100, 1440, 600}},
        {"no screen", {600, 100, 800, 600}, 100, std::nullopt, {550, 100, 900, 600}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(WindowWidener::widenedFrame(c.frame, c.shortfall, c.available), c.widened) << c.name;
}

TEST(WindowWidener, WidensAWindowOnceEvenIfItIsNarrowedAndShownAgain) {
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    // Without margins the list is exactly as wide as the window, so asking 600 for the list means
    // 600 for the window.
    layout->setContentsMargins(0, 0, 0, 0);
    auto *list = new QTreeWidget;
    layout->addWidget(list);
    window.setGeometry(100, 100, 500, 300);
    WindowWidener::install(list, 600);
    window.show();
    settle();
    // The window was 500 wide at x 100: the 100 missing are split, and its left edge moves by 50.
    EXPECT_EQ(window.geometry().width(), 600);
    EXPECT_EQ(window.geometry().x(), 50);
    EXPECT_TRUE(window.property(WindowWidener::handledProperty).toBool());

    // Narrow again, and the list gets a new show event. The property set on the window the first
    // time must keep it at 500.
    window.setGeometry(100, 100, 500, 300);
    list->hide();
    list->show();
    settle();
    EXPECT_EQ(window.geometry().width(), 500);
}

// A main window with a toolbar holding a button, a label item and empty space.
struct ToolbarWindow {
    ToolbarWindow() {
        toolbar = window.addToolBar("Tools");
        toolbar->setMovable(false);
        toolbar->addAction("Back");
        label = new QLabel("Item");
        toolbar->addWidget(label);
        window.setCentralWidget(new QLabel("content"));
        window.setGeometry(100, 100, 600, 400);
        window.show();
        settle();
    }
    // The items sit at the left, so a point 20 pixels from the right edge is on the bare toolbar.
    // It is worked out on each call because the toolbar's width changes when the window is
    // maximised.
    QPoint emptySpot() const { return QPoint(toolbar->width() - 20, toolbar->height() / 2); }

    QMainWindow window;
    QToolBar *toolbar;
    QLabel *label;
};

TEST(TitlebarDrag, OnlyEmptyToolbarSpaceCounts) {
    ToolbarWindow scene;
    QWidget *button = scene.toolbar->widgetForAction(scene.toolbar->actions().first());
    // The point is given in the hit widget's own coordinates and mapped to the window's, which the
    // function takes.
    const auto at = [&](QWidget *hit, QPoint local) {
        return TitlebarDrag::isOnEmptyToolbar(hit, hit->mapTo(&scene.window, local));
    };
    EXPECT_TRUE(at(scene.toolbar, scene.emptySpot()));
    EXPECT_FALSE(at(button, QPoint(2, 2))) << "a control keeps its clicks";
    EXPECT_FALSE(at(scene.label, QPoint(2, 2))) << "so does a toolbar item";
    EXPECT_FALSE(at(scene.window.centralWidget(), QPoint(5, 5))) << "below the band";
}

TEST(TitlebarDrag, ADoubleClickTogglesMaximisedAndATripleClickIsSwallowed) {
    // Installed twice on purpose: if both acted on one double click, the second toggle would undo
    // the first and the window would not end up maximised.
    TitlebarDrag::install();
    TitlebarDrag::install();
    ToolbarWindow scene;
    int presses = 0;
    // Counts presses that reach the toolbar and returns false, so it doesn't change what happens
    // to them.
    struct Count : QObject {
        int &presses;
        explicit Count(int &presses) : presses(presses) {}
        bool eventFilter(QObject *, QEvent *event) override {
            if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)
                ++presses;
            return false;
        }
    } counter(presses);
    scene.toolbar->installEventFilter(&counter);

    QTest::mouseDClick(scene.toolbar, Qt::LeftButton, {}, scene.emptySpot());
    settle();
    EXPECT_TRUE(scene.window.isMaximized());
    // Follows the double click at once, at a spot taken anew from the wider toolbar. A toggle here
    // would restore the window, which the next check would show.
    QTest::mousePress(scene.toolbar, Qt::LeftButton, {}, scene.emptySpot());
    QTest::mouseRelease(scene.toolbar, Qt::LeftButton, {}, scene.emptySpot());
    settle();
    EXPECT_TRUE(scene.window.isMaximized()) << "the third click does nothing";
    EXPECT_EQ(presses, 0) << "the toolbar never sees a click on its empty space";

    QWidget *button = scene.toolbar->widgetForAction(scene.toolbar->actions().first());
    int clicks = 0;
    QObject::connect(scene.toolbar->actions().first(), &QAction::triggered, [&] { ++clicks; });
    // With the handler installed, a button on the toolbar must still get its click and trigger its
    // action just once.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
}

} // namespace
