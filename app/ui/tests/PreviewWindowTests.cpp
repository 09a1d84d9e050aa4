/*
 * Drives the file preview with keys and clicks over files of a test phone and checks what it
 * shows. A QuickLook controller joins the parts: a toggle, a key or an action fills its items from
 * a selection or a given list, and the preview window shows a page for the current one, a picture,
 * a text or a description. The controller needs its panel and a way to the browser before the
 * first toggle. Files are fetched and pictures decoded in the background, so tests settle or wait
 * before they look at a page. The last tests need no phone: they check type icons and where the
 * window is placed.
 */
#include "app/browser/DocumentPreview.h"
#include "app/browser/QuickLook.h"
#include "app/browser/UTTypeCache.h"
#include "app/browser/tests/PdfOf.h"
#include "app/ui/browser/BrowserView.h"
#include "app/ui/files/FileGridView.h"
#include "app/ui/files/FileListModel.h"
#include "app/ui/files/FileTableView.h"
#include "app/ui/files/PreviewWindow.h"
#include "app/ui/files/QuickLookKeyMonitor.h"
#include "app/ui/tests/BrowserScene.h"

#include "MTPKit/runtime/SerialQueue.h"

#include <QAbstractScrollArea>
#include <QBuffer>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStringListModel>
#include <QTest>
#include <QVBoxLayout>

#include <gmock/gmock.h>

#include <future>

using namespace corvane;
using namespace corvane::test;
using mtpkit::MTPObject;

namespace {

// Pictures and pages are drawn on threads of their own, which a busy machine may hold up
// for long; each wait ends as soon as they are shown.
constexpr int patience = 30'000;

// Makes a real PNG in memory, since the window has to decode it. The buffer writes straight into
// `bytes` and must be open before save() is called, or nothing is written.
std::string pngOf(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

// A browser window with a list of three rows that has the keyboard, the preview window
// and the key monitor of one controller, and three files: a picture, a text and a song.
class PreviewWindowTest : public BrowserScene {
protected:
    void SetUp() override {
        BrowserScene::SetUp();
        picture = addFile("photo.png", pngOf({1200, 900}));
        text = addFile("notes.txt", "first line\nsecond line\n");
        song = addFile("song.mp3", "ID3 not really");
        controller.setPanel(&preview);
        // The controller asks this function for the browser when it needs one, so it is handed a
        // way to get it and not the browser itself.
        controller.install([this] { return browser.get(); });
        // A filter on the application sees keys before the widget they are meant for does. That
        // lets Space open the preview from the list, and obliges the monitor to let it pass in a
        // text field.
        qApp->installEventFilter(&monitor);

        rows.setStringList({"photo.png", "notes.txt", "song.mp3"});
        list = new QListView(&browserWindow);
        list->setModel(&rows);
        field = new QLineEdit(&browserWindow);
        spin = new QSpinBox(&browserWindow);
        auto *layout = new QVBoxLayout(&browserWindow);
        layout->addWidget(list);
        layout->addWidget(field);
        layout->addWidget(spin);
        browserWindow.show();
        // A widget gets the keyboard only in the active window, so the window is shown and
        // activated before the list is focused.
        QApplication::setActiveWindow(&browserWindow);
        list->setFocus();
        list->setCurrentIndex(rows.index(0));
        // All three files are selected, so the preview opens with items 0 to 2 to step through.
        // The plain list beside it has rows of its own and is not tied to this selection, which
        // lets tests tell a step in the preview from a move in the list.
        browser->setSelection({picture, text, song});
    }

    void TearDown() override {
        // The filter comes off the application first, so no later key reaches a monitor that is
        // about to be destroyed. The preview is hidden while the browser it took its items from
        // still exists.
        qApp->removeEventFilter(&monitor);
        preview.hide();
        BrowserScene::TearDown();
    }

    // Space pressed where the user has the keyboard, as the application delivers it.
    void pressSpace(QWidget *where, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(where, Qt::Key_Space, modifiers);
    }

    // The page on top of the preview's stack. Page 0 holds the picture, which tests compare
    // against before they treat this widget as a QLabel.
    QWidget *shownPage() const { return preview.findChild<QStackedWidget *>()->currentWidget(); }

    std::uint32_t picture = 0, text = 0, song = 0;
    // The order of these fields matters: the preview and the monitor refer to the controller and
    // are destroyed before it. In the same way `rows` outlives `browserWindow`, whose list uses it
    // as its model.
    QuickLook controller;
    PreviewWindow preview{controller};
    QuickLookKeyMonitor monitor{controller, &preview};
    QStringListModel rows;
    QWidget browserWindow;
    QListView *list = nullptr;
    QLineEdit *field = nullptr;
    QSpinBox *spin = nullptr;
};

} // namespace

// Hiding the window is enough to end the preview: the controller gives up control and drops its
// items without a second toggle.
TEST_F(PreviewWindowTest, IsAToolWindowThatControlsThePreviewWhileItShows) {
    EXPECT_EQ(preview.windowType(), Qt::Tool);
    ASSERT_TRUE(controller.toggle(*browser));
    EXPECT_TRUE(preview.isVisible());
    EXPECT_TRUE(controller.isControlling());
    preview.hide();
    EXPECT_FALSE(controller.isControlling());
    EXPECT_TRUE(controller.items().empty());
}

TEST_F(PreviewWindowTest, SpaceTogglesThePreviewUnlessItIsMeantForSomethingElse) {
    // These values index the `widgets` array below, so the two must keep the same order.
    enum Where { inList, inField, inSpin };
    struct Case {
        const char *what;
        Where where;
        Qt::KeyboardModifiers modifiers;
        bool opens;
    };
    // Shift is the one modifier that still lets Space open the preview. The two fields refuse it
    // even without a modifier, because there the key belongs to what the user types.
    const Case cases[] = {
        {"in the list", inList, Qt::NoModifier, true},
        {"with Shift", inList, Qt::ShiftModifier, true},
        {"with Control", inList, Qt::ControlModifier, false},
        {"with Alt", inList, Qt::AltModifier, false},
        {"with Meta", inList, Qt::MetaModifier, false},
        {"in a text field", inField, Qt::NoModifier, false},
        {"in a number field", inSpin, Qt::NoModifier, false},
    };
    QWidget *const widgets[] = {list, field, spin};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QWidget *where = widgets[c.where];
        where->setFocus();
        pressSpace(where, c.modifiers);
        EXPECT_EQ(preview.isVisible(), c.opens);
        if (c.opens) {
            // The second press goes to the list although the preview is showing, so Space closes
            // it from the browser window too.
            pressSpace(list, c.modifiers);
            EXPECT_FALSE(preview.isVisible()) << "Space again closes it";
        }
        // Closes what a failed row may have left open; otherwise the next row's Space would close
        // the preview instead of opening it, and fail as well.
        preview.hide();
    }
}

TEST_F(PreviewWindowTest, KeysInThePreviewStepCloseOrMoveTheList) {
    struct Case {
        Qt::Key key;
        int from;
        int index;    // the preview's index after the key
        bool visible; // whether it still shows
        int listRow;  // the list's current row after the key
    };
    // Left and Right step through the preview's items and stop at the ends: Right from 2 stays at
    // 2, Left from 0 stays at 0. Up and Down move the list and leave the preview's index alone.
    // For the two closing keys the index is a filler that is not checked.
    const Case cases[] = {
        {Qt::Key_Right, 0, 1, true, 0},  {Qt::Key_Right, 2, 2, true, 0},   {Qt::Key_Left, 2, 1, true, 0},
        {Qt::Key_Left, 0, 0, true, 0},   {Qt::Key_Down, 0, 0, true, 1},    {Qt::Key_Up, 0, 0, true, 0},
        {Qt::Key_Space, 1, 0, false, 0}, {Qt::Key_Escape, 1, 0, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "key 0x" << std::hex << c.key);
        // Up starts from row 1 so that it has somewhere to go: it ends at row 0. The other keys
        // start from row 0, where Down leads to row 1.
        list->setCurrentIndex(rows.index(c.key == Qt::Key_Up ? 1 : 0));
        list->setFocus();
        ASSERT_TRUE(controller.toggle(*browser));
        preview.setCurrentIndex(c.from);
        QTest::keyClick(&preview, c.key);
        EXPECT_EQ(preview.isVisible(), c.visible);
        if (c.visible)
            EXPECT_EQ(preview.currentIndex(), c.index);
        EXPECT_EQ(list->currentIndex().row(), c.listRow);
        preview.hide();
    }
}

TEST_F(PreviewWindowTest, APictureIsShownScaledToFit) {
    browser->setSelection({picture});
    ASSERT_TRUE(controller.toggle(*browser));
    ManualClock::settle();
    // Also guards the cast on the next line, which has no check of its own: a description page on
    // top would be a different kind of widget.
    ASSERT_EQ(shownPage(), preview.findChild<QStackedWidget *>()->widget(0));
    const auto *view = static_cast<QLabel *>(shownPage());
    const QPixmap shown = view->pixmap();
    ASSERT_FALSE(shown.isNull());
    EXPECT_LE(shown.width(), view->width());
    EXPECT_LE(shown.height(), view->height());
    // 1200 by 900 is 4 to 3. The scaled picture has whole pixels for its sides, so the ratio may
    // be slightly off and gets a small tolerance.
    EXPECT_NEAR(double(shown.width()) / shown.height(), 4.0 / 3.0, 0.02);
    EXPECT_EQ(preview.windowTitle(), "photo.png");
}

// A name with a mark that reverses text: the title shows the mark as its body does, and
// neither reads the name backwards.
TEST_F(PreviewWindowTest, ANamesHiddenCharactersShowInTheTitleAsInTheBody) {
    // U+202E makes the text after it run from right to left, so this name would read as "exe.txt".
    // Shown as a visible code between marks, it can't hide the real ending.
    const std::uint32_t reversed = addFile("\u202Etxt.exe", "MZ");
    browser->setSelection({reversed});
    pressSpace(list);
    ManualClock::settle();
    ASSERT_TRUE(preview.isVisible());
    const QString shown = "\u2039U+202E\u203Atxt.exe";
    EXPECT_EQ(preview.windowTitle(), shown);
    // Collects the text of each label on the page, so the check does not depend on which of them
    // carries the name.
    QStringList texts;
    for (const QLabel *label : shownPage()->findChildren<QLabel *>())
        texts << label->text();
    EXPECT_TRUE(texts.contains(shown)) << texts.join(" | ").toStdString();
}

// A PDF shows its first page, drawn as the column view draws it and fitted to the window;
// one that cannot be read is described as any other file is.
TEST_F(PreviewWindowTest, APDFShowsItsFirstPageFittedAndOneThatCannotBeReadIsDescribed) {
    // A page three units wide for four high, black on its left and white on its right, as the
    // checks below read it.
    const std::uint32_t letter = addFile("letter.pdf", pdfOf(600, 800));
    const std::uint32_t broken = addFile("broken.pdf", "%PDF-1.4 and nothing more");
    browser->setSelection({letter});
    ASSERT_TRUE(controller.toggle(*browser));
    ManualClock::settle();
    // The page is drawn on the window's own thread: its answer comes when it comes.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return shownPage() == preview.findChild<QStackedWidget *>()->widget(0); }, patience));
    const auto *view = static_cast<QLabel *>(shownPage());
    const QImage page = view->pixmap().toImage();
    ASSERT_FALSE(page.isNull());
    // Two measures are used on purpose. Whether the page fits is asked in the window's own units,
    // which hold on a screen with scaling; the next check counts real pixels, to show that the
    // page was drawn large and not blown up from an icon.
    EXPECT_LE(view->pixmap().deviceIndependentSize().width(), view->width());
    EXPECT_LE(view->pixmap().deviceIndependentSize().height(), view->height());
    EXPECT_GT(page.height(), 2 * DocumentPreview::side) << "drawn for the window, not for an icon";
    EXPECT_NEAR(double(page.width()) / page.height(), 3.0 / 4.0, 0.02);
    // Looks a quarter and three quarters of the way across at mid height, well away from the edge
    // between the halves. A blank page or a mirrored one would fail one of the two.
    EXPECT_LT(qGray(page.pixel(page.width() / 4, page.height() / 2)), 64) << "the page's black half";
    EXPECT_GT(qGray(page.pixel(page.width() * 3 / 4, page.height() / 2)), 192) << "and its white half";
    EXPECT_EQ(preview.windowTitle(), "letter.pdf");

    // toggle() on a visible preview closes it, so the window is hidden before it is opened again
    // for the other file.
    preview.hide();
    browser->setSelection({broken});
    ASSERT_TRUE(controller.toggle(*browser));
    ManualClock::settle();
    // Three labels, for icon, name and size, are the mark of the description page. The test waits
    // for them, because the file must be fetched and tried before it proves unreadable.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownPage()->findChildren<QLabel *>().size() == 3; }, patience));
    const QList<QLabel *> labels = shownPage()->findChildren<QLabel *>();
    EXPECT_EQ(labels[1]->text(), "broken.pdf");
}

namespace {

// Holds a thread's queue until released, so that what is posted after it waits.
class HeldQueue {
public:
    // The task owns its share of the future and does not refer back to this object. Tasks posted
    // later to the same queue stay behind it until letGo().
    explicit HeldQueue(mtpkit::SerialQueue &queue) {
        queue.post([held = release.get_future().share()] { held.wait(); });
    }
    // Lets the thread go even when a failed ASSERT leaves the test early. A local HeldQueue
    // declared after its window is destroyed first, so the window does not meet a blocked thread
    // on its way out.
    ~HeldQueue() { letGo(); }
    void letGo() {
        // A promise can be fulfilled once; a second set_value() throws. The flag lets a test call
        // letGo() and the destructor call it again.
        if (!released)
            release.set_value();
        released = true;
    }

private:
    std::promise<void> release;
    bool released = false;
};

// Whether the window shows the photo's copy from the phone, as a picture or while its
// picture is decoded.
bool showsCopyOf(const PreviewWindow &window, const char *name) {
    // False while the window has no item, and while the item has no file yet. Just the file's name
    // is compared, so the folder that holds the copy does not matter.
    const PreviewItem *item = window.currentItem();
    return item != nullptr && item->url && item->url->filename() == name;
}

} // namespace

TEST_F(PreviewWindowTest, APictureIsDecodedOnTheWindowsOwnThreadAndNeverShownAfterTheWindowClosed) {
    const std::uint32_t second = addFile("second.png", pngOf({800, 600}));
    // The two rounds end the window in different ways while a decoded picture is still to come.
    // The second round uses another file, so nothing fetched for the first one can stand in for
    // it.
    for (const bool deleted : {false, true}) {
        SCOPED_TRACE(deleted ? "window deleted" : "window hidden");
        // A window of the test's own, since the one in the fixture can't be deleted. It must be
        // made the controller's panel before the toggle, or the other window would open.
        auto window = std::make_unique<PreviewWindow>(controller);
        controller.setPanel(window.get());
        browser->setSelection({deleted ? second : picture});
        // Blocked before the preview opens, so the decoding has to line up behind the block. The
        // wait further down then proves that the fetched copy is there while no picture can be.
        HeldQueue held(*window->pictureQueue());
        ASSERT_TRUE(controller.toggle(*browser));
        const char *name = deleted ? "second.png" : "photo.png";
        ASSERT_TRUE(QTest::qWaitFor([&] { return showsCopyOf(*window, name); }, patience));
        auto *pages = window->findChild<QStackedWidget *>();
        EXPECT_NE(pages->currentWidget(), pages->widget(0)) << "no picture before its thread decoded it";
        const auto *pictureView = static_cast<QLabel *>(pages->widget(0));

        if (deleted) {
            // The controller is pointed at the other window before this one is deleted, so it is
            // not left with a pointer to a window that is gone. Its queue is still blocked at this
            // point: a deletion that waited for the queued decoding would hang.
            controller.setPanel(&preview);
            window.reset();
        } else {
            window->hide();
        }
        held.letGo();
        ManualClock::settle();
        // After a deletion `pages` and `pictureView` point at destroyed widgets, so they are read
        // only in the hidden round. In the other round the test is that the late picture arrives
        // without harm.
        if (!deleted) {
            EXPECT_NE(pages->currentWidget(), pages->widget(0));
            EXPECT_TRUE(pictureView->pixmap().isNull()) << "the late picture is dropped";
        }
        // Needed for the hidden round, whose window is destroyed at the end of this pass.
        controller.setPanel(&preview);
    }
}

TEST_F(PreviewWindowTest, TextIsShownFromItsStartWithBadBytesReplaced) {
    // Fills the limit to one byte short, so the bad byte is the last one read. It becomes a single
    // replacement character, and the 1000 letters after it must not appear; reading one byte too
    // many would show a "b".
    const std::string start(PreviewWindow::textShown - 1, 'a');
    const std::uint32_t longText = addFile("long.txt", start + "\xff" + std::string(1000, 'b'));
    browser->setSelection({longText});
    ASSERT_TRUE(controller.toggle(*browser));
    ManualClock::settle();
    const auto *view = qobject_cast<QPlainTextEdit *>(shownPage());
    ASSERT_TRUE(view);
    EXPECT_EQ(view->toPlainText(), QString::fromStdString(start) + QChar::ReplacementCharacter);
}

TEST_F(PreviewWindowTest, AnythingElseIsDescribedWithoutFetchingIt) {
    browser->setSelection({song});
    // The count is taken after selecting and before opening, so what is compared is the cost of
    // the preview alone: describing a song must read nothing from the phone.
    const int before = reads();
    ASSERT_TRUE(controller.toggle(*browser));
    ManualClock::settle();
    EXPECT_EQ(reads(), before);
    const QList<QLabel *> labels = shownPage()->findChildren<QLabel *>();
    ASSERT_EQ(labels.size(), 3);
    EXPECT_FALSE(labels[0]->pixmap().isNull());
    EXPECT_EQ(labels[1]->text(), "song.mp3");
    // The length of "ID3 not really", counted with its two spaces. The size is known without
    // fetching the file.
    EXPECT_EQ(labels[2]->text(), "14 bytes");
}

TEST(TypeIcons, EveryObjectHasAnIconKeptPerExtensionAndFoldersShareOne) {
    // Builds just what the icon depends on: a name and a format code, where 0x3001 marks a folder.
    // Each call uses a new handle, so an equal icon can't come from having seen the same object
    // before.
    const auto object = [](std::uint32_t handle, std::string name, bool folder = false) {
        MTPObject made{
            .handle = handle, .name = std::move(name), .format = std::uint16_t(folder ? 0x3001 : 0x3000)};
        return made;
    };
    const QIcon jpeg = UTTypeCache::icon(object(1, "a.jpg"));
    EXPECT_FALSE(jpeg.pixmap(32).isNull());
    // Equal cache keys mean that both are the same icon, not merely alike. The upper-case ending
    // shows that the case of an extension makes no difference.
    EXPECT_EQ(UTTypeCache::icon(object(2, "b.JPG")).cacheKey(), jpeg.cacheKey()) << "kept per extension";
    // The folder is named like a picture on purpose: its format decides and the extension is
    // ignored, as the check against the jpeg icon confirms.
    const QIcon folder = UTTypeCache::icon(object(3, "x.jpg", true));
    EXPECT_FALSE(folder.pixmap(32).isNull());
    EXPECT_EQ(UTTypeCache::icon(object(4, "y", true)).cacheKey(), folder.cacheKey());
    EXPECT_NE(folder.cacheKey(), jpeg.cacheKey());
    const QIcon none = UTTypeCache::icon(object(5, "README"));
    EXPECT_FALSE(none.pixmap(32).isNull()) << "a name without an extension gets the generic icon";
    EXPECT_EQ(UTTypeCache::icon(object(6, "LICENSE")).cacheKey(), none.cacheKey());
}

namespace {

// The browser view's list in a window, with the program's one preview controller, its
// preview window and key monitor.
class PreviewFromTheList : public BrowserScene {
protected:
    void SetUp() override {
        BrowserScene::SetUp();
        first = addFile("a.txt", "first file\n");
        second = addFile("b.txt", "second file\n");
        // This controller is shared by the whole program, so what is set here outlasts the test
        // unless TearDown() takes it back.
        QuickLook::shared().setPanel(&preview);
        QuickLook::shared().install([this] { return browser.get(); });
        qApp->installEventFilter(&monitor);
        view = std::make_unique<BrowserView>(*browser);
        view->resize(700, 400);
        view->show();
        QApplication::setActiveWindow(view.get());
        settle();
    }
    void TearDown() override {
        qApp->removeEventFilter(&monitor);
        preview.hide();
        // The program's controller keeps the first way to a browser it is given until it
        // is told to forget it.
        QuickLook::shared().uninstall();
        // The view refers to the browser, so it is destroyed before the base class takes the scene
        // apart.
        view.reset();
        BrowserScene::TearDown();
    }

    // A click where `shown` draws the first file, then Space there: the preview shows it.
    void previewFirst(QAbstractScrollArea &shown, QPoint at) {
        // The click goes to the viewport, where a scroll area receives the mouse, while Space goes
        // to the area itself, which has the keyboard. `at` must be in viewport coordinates.
        QTest::mouseClick(shown.viewport(), Qt::LeftButton, {}, at);
        ASSERT_EQ(browser->selection(), BrowserModel::Selection{first});
        QTest::keyClick(&shown, Qt::Key_Space);
        ASSERT_TRUE(preview.isVisible());
        settle();
        EXPECT_EQ(shownText(), "first file\n");
    }

    void pressInPreview(Qt::Key key) {
        QTest::keyClick(&preview, key);
        settle();
    }

    QString shownText() const {
        const auto *text =
            qobject_cast<QPlainTextEdit *>(preview.findChild<QStackedWidget *>()->currentWidget());
        return text ? text->toPlainText() : QString();
    }

    std::uint32_t first = 0, second = 0;
    PreviewWindow preview{QuickLook::shared()};
    QuickLookKeyMonitor monitor{QuickLook::shared(), &preview};
    std::unique_ptr<BrowserView> view;
};

} // namespace

TEST_F(PreviewFromTheList, SpaceOnASelectedRowPreviewsItTheArrowsFollowTheListAndSpaceCloses) {
    FileTableView &table = *view->tableView();
    previewFirst(table, table.visualRect(table.rows().indexOf(first)).center());
    // A failed ASSERT inside previewFirst() ends that helper and not this test. Without this check
    // the test would go on to press keys in a preview that may not be open.
    if (HasFatalFailure())
        return;

    // Down in the preview moves the list, and the preview follows its selection.
    pressInPreview(Qt::Key_Down);
    EXPECT_EQ(browser->selection(), BrowserModel::Selection{second});
    // The items are replaced by the new selection and not added to: one item remains, and it is
    // the second file.
    ASSERT_EQ(QuickLook::shared().items().size(), 1u);
    EXPECT_EQ(QuickLook::shared().items().front()->object.handle, second);
    EXPECT_EQ(shownText(), "second file\n");

    QTest::keyClick(&preview, Qt::Key_Space);
    EXPECT_FALSE(preview.isVisible());
    EXPECT_TRUE(QuickLook::shared().items().empty());
}

TEST_F(PreviewFromTheList, TheQuickLookActionTogglesThePreviewOfItsObjects) {
    const FileActions actions = view->actions();
    ASSERT_TRUE(actions.quickLook);
    // Nothing is selected in this test. The action previews the objects it is given, and given the
    // same ones again it closes the window.
    actions.quickLook({listed(second)});
    ASSERT_TRUE(preview.isVisible());
    EXPECT_EQ(QuickLook::shared().items().front()->object.handle, second);
    actions.quickLook({listed(second)});
    EXPECT_FALSE(preview.isVisible());
}

// In the icon view, Up and Down in the preview step through the icons as through rows.
TEST_F(PreviewFromTheList, TheArrowsInThePreviewStepThroughTheIconsToo) {
    // The view follows the stored setting, so the switch to icons happens during settle(); the
    // grid is not used before that.
    defaults->set("viewMode", std::string("grid"));
    settle();
    FileGridView &grid = *view->gridView();
    ASSERT_TRUE(grid.isVisible());
    previewFirst(grid, grid.cellRect(first).center());
    if (HasFatalFailure())
        return;

    pressInPreview(Qt::Key_Down);
    EXPECT_EQ(browser->selection(), BrowserModel::Selection{second});
    EXPECT_EQ(shownText(), "second file\n");
    pressInPreview(Qt::Key_Down);
    EXPECT_EQ(browser->selection(), BrowserModel::Selection{second}) << "the last icon stays";
    pressInPreview(Qt::Key_Up);
    EXPECT_EQ(browser->selection(), BrowserModel::Selection{first});
    EXPECT_EQ(shownText(), "first file\n");
}

// placement() takes the wanted size, the browser window, the room on the screen and the height of
// a title bar. It works in plain rectangles, so no window or real screen is needed, and a room
// that starts at a negative x must be kept to just as well.
TEST(PreviewPlacement, OverItsBrowserWindowAndWhollyInsideTheScreensRoom) {
    const QRect screen(0, 0, 1280, 800);
    struct Case {
        const char *what;
        QSize size;
        QRect over;
        QRect placed;
    };
    // Centring the first: 100 + (1000 - 640) / 2 = 280 across and 100 + (600 - 480) / 2 = 160
    // down. The second would start at 1080 and end past 1280, so it moves back to 1280 - 640 =
    // 640. The third would start at -340 and is brought down to 30, below the title bar. The last
    // loses that bar's height: 800 - 30 = 770.
    const Case cases[] = {
        {"centred on the window", {640, 480}, {100, 100, 1000, 600}, {280, 160, 640, 480}},
        {"kept off the right edge", {640, 480}, {900, 100, 1000, 600}, {640, 160, 640, 480}},
        {"below the top with its title bar", {640, 480}, {100, -300, 600, 400}, {80, 30, 640, 480}},
        {"shrunk to the room", {2000, 1000}, {0, 0, 1280, 800}, {0, 30, 1280, 770}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PreviewWindow::placement(c.size, c.over, screen, 30), c.placed) << c.what;
    // On a second screen to the left, it stays on that screen.
    EXPECT_EQ(PreviewWindow::placement({640, 480}, {-1900, 100, 1000, 600}, {-1920, 0, 1920, 1080}, 30),
              QRect(-1719, 160, 640, 480));
}
