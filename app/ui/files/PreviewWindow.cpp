/*
 * Shows the previewed item on one of three stacked pages: a picture, plain text, or an icon with
 * name and size. showItem picks the page by the object's type; pictures and PDFs go on through
 * decodePicture to the coroutine awaitPicture, which has them decoded on a queue and hands the
 * result to showPicture. dropPendingPicture ties these together by renewing the request number and
 * the stop source, so a late result is recognised as outdated. Showing the window begins control
 * of the preview; hiding it ends that and clears the picture.
 */
#include "app/ui/files/PreviewWindow.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStackedWidget>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>

#include "app/browser/DocumentPreview.h"
#include "app/browser/PrivateCaches.h"
#include "app/browser/ScaledPicture.h"
#include "app/browser/UTTypeCache.h"
#include "app/platform/Awaited.h"
#include "app/platform/Cancellation.h"
#include "app/platform/Describe.h"
#include "app/platform/DeveloperLog.h"
#include "app/platform/DeviceCall.h"
#include "app/platform/Format.h"
#include "app/ui/files/FileGridView.h"
#include "app/ui/files/ObjectTexts.h"
#include "app/ui/files/QuickLookKeyMonitor.h"

#include "MTPKit/runtime/SerialQueue.h"

namespace corvane {

using mtpkit::MTPObject;

namespace {

constexpr int iconSide = 128;

bool isPlaceholder(const std::filesystem::path &file) { return file.filename() == ".placeholder.png"; }

// Whether a picture decoded for `bound` was shrunk to fit it, so that more room shows more.
bool fills(const QImage &picture, QSize bound) {
    // Fitting keeps the proportions, so one side at the bound is enough: 4000 by 3000 decoded for
    // 1000 by 1000 gives 1000 by 750. A picture smaller on both sides already has its full size.
    return picture.width() >= bound.width() || picture.height() >= bound.height();
}

} // namespace

PreviewWindow::PreviewWindow(QuickLook &controller, QWidget *parent)
    : QWidget(parent, Qt::Tool), controller(controller), pages(new QStackedWidget(this)),
      pictureView(new QLabel(pages)), textView(new QPlainTextEdit(pages)), iconView(new QLabel),
      nameView(new QLabel), sizeView(new QLabel) {
    setFocusPolicy(Qt::StrongFocus);
    pictureView->setAlignment(Qt::AlignCenter);
    // A label otherwise takes its pixmap's size as its minimum, and the window could not be made
    // smaller than the picture it shows.
    pictureView->setMinimumSize(1, 1);
    textView->setReadOnly(true);
    // Without the focus, the text view leaves the arrows, Space and Escape to the window's
    // keyPressEvent.
    textView->setFocusPolicy(Qt::NoFocus);
    textView->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    textView->document()->setDocumentMargin(12);

    auto *description = new QWidget(pages);
    auto *descriptionLayout = new QVBoxLayout(description);
    descriptionLayout->addStretch();
    for (QLabel *label : {iconView, nameView, sizeView}) {
        label->setAlignment(Qt::AlignCenter);
        descriptionLayout->addWidget(label);
    }
    QFont bold = nameView->font();
    bold.setBold(true);
    nameView->setFont(bold);
    nameView->setWordWrap(true);
    descriptionLayout->addStretch();

    pages->addWidget(pictureView);
    pages->addWidget(textView);
    // This page has to stay the last one added: showDescription finds it by its position.
    pages->addWidget(description);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(pages);
    resize(640, 480);
}

void PreviewWindow::install(QuickLook::BrowserSource selectedBrowser) {
    QuickLook &controller = QuickLook::shared();
    controller.install(std::move(selectedBrowser));
    if (controller.panel() != nullptr)
        return;
    // One window for the whole run, like the controller it serves.
    auto *window = new PreviewWindow(controller);
    controller.setPanel(window);
    qApp->installEventFilter(new QuickLookKeyMonitor(controller, window, window));
}

void PreviewWindow::uninstall() {
    QuickLook &controller = QuickLook::shared();
    // Without a panel, or with one of another class, this is null, and the delete below does
    // nothing.
    auto *window = dynamic_cast<PreviewWindow *>(controller.panel());
    controller.uninstall();
    delete window; // its key monitor with it
}

bool PreviewWindow::hasHostWindow() const {
    const QWidget *active = QApplication::activeWindow();
    if (active != nullptr && active != this)
        return true;
    const QWidgetList windows = QApplication::topLevelWidgets();
    return std::ranges::any_of(windows, [this](const QWidget *window) {
        // The type test leaves out dialogs, tool windows and popups, which have window types of
        // their own.
        return window != this && window->isVisible() && window->windowType() == Qt::Window;
    });
}

QRect PreviewWindow::placement(const QSize &size, const QRect &over, const QRect &available, int titleBar) {
    // Example: on a screen area of 1000 by 800 at the origin with a title bar of 30, a 640 by 480
    // preview over a window at 700,500 sized 600 by 400 is centred at 680,460, then moved back to
    // 360,320, where it touches the right and bottom edges.
    const QRect room = available.adjusted(0, titleBar, 0, 0);
    QRect placed(QPoint(), size.boundedTo(room.size()));
    placed.moveCenter(over.center());
    // right() and bottom() name the last pixel inside, hence the + 1. The size was bounded by the
    // room first, so the upper limit of each clamp is not below its lower one.
    placed.moveLeft(std::clamp(placed.left(), room.left(), room.right() + 1 - placed.width()));
    placed.moveTop(std::clamp(placed.top(), room.top(), room.bottom() + 1 - placed.height()));
    return placed;
}

// Over the browser window it previews from, on that window's screen, all of it in sight.
void PreviewWindow::placeOverBrowser() {
    QWidget *browser = QApplication::activeWindow();
    if (browser == nullptr || browser == this) {
        const QWidgetList windows = QApplication::topLevelWidgets();
        const auto found = std::ranges::find_if(windows, [this](const QWidget *window) {
            return window != this && window->isVisible() && window->windowType() == Qt::Window;
        });
        browser = found == windows.end() ? nullptr : *found;
    }
    if (browser == nullptr || browser->screen() == nullptr)
        return;
    // The browser's own title bar serves as the measure for the preview's; a window without a
    // frame gives 0.
    const int titleBar = std::max(0, browser->geometry().top() - browser->frameGeometry().top());
    setScreen(browser->screen());
    setGeometry(placement(size(), browser->geometry(), browser->screen()->availableGeometry(), titleBar));
}

void PreviewWindow::open() {
    // Placed only when it was hidden, so opening it again leaves a visible window where the user
    // has moved it.
    if (!isVisible())
        placeOverBrowser();
    show();
    raise();
    activateWindow();
    setFocus();
}

void PreviewWindow::reloadData() {
    // If the list shrank from five items to three, index 4 becomes 2. An empty list gives 0, which
    // showItem then finds out of range.
    index = std::clamp(index, 0, std::max(0, controller.numberOfPreviewItems() - 1));
    showItem();
}

void PreviewWindow::refreshCurrentItem() { showItem(); }

void PreviewWindow::setCurrentIndex(int to) {
    index = to;
    showItem();
}

PreviewWindow::Kind PreviewWindow::kindOf(const MTPObject &object) {
    // The extension alone decides, before anything is fetched; one without a known type counts as
    // other.
    const std::optional<UTType> type = UTTypeCache::type(object.fileExtension());
    if (!type)
        return Kind::other;
    if (type->conforms(UTType::Family::image))
        return Kind::picture;
    if (type->conforms(UTType::Family::pdf))
        return Kind::pdf;
    // Rich text would show its markup.
    if (type->conforms(UTType::Family::text) && !type->conforms(UTType::Family::rtf))
        return Kind::text;
    return Kind::other;
}

std::shared_ptr<mtpkit::SerialQueue> PreviewWindow::pictureQueue() {
    if (!pictureQueue_)
        pictureQueue_ = std::make_shared<mtpkit::SerialQueue>("Corvane.Preview");
    return pictureQueue_;
}

void PreviewWindow::showItem() {
    const std::vector<std::shared_ptr<PreviewItem>> &items = controller.items();
    if (index < 0 || index >= static_cast<int>(items.size())) {
        // Each path that does not decode has to drop the pending picture, or an earlier decode
        // arriving late would replace the page chosen here.
        dropPendingPicture();
        current.reset();
        setWindowTitle(QString());
        return;
    }
    const MTPObject object = items[static_cast<std::size_t>(index)]->object;
    const Kind kind = kindOf(object);
    // What cannot be shown here is not fetched.
    current = kind == Kind::other ? items[static_cast<std::size_t>(index)] : controller.previewItemAt(index);
    setWindowTitle(current->title);
    if (kind == Kind::other || !current->url) {
        dropPendingPicture();
        showDescription(object);
        return;
    }
    const std::filesystem::path &file = *current->url;
    // The placeholder goes this way for a text file too, since its bytes are a picture and not
    // text to read.
    if (kind == Kind::picture || kind == Kind::pdf || isPlaceholder(file)) {
        decodePicture(file, object);
        return;
    }
    dropPendingPicture();
    const std::unique_ptr<QFile> opened = PrivateCaches::openForReading(file);
    if (!opened) {
        showDescription(object);
        return;
    }
    // Bytes that are not UTF-8 show as the replacement character.
    showText(QString::fromUtf8(opened->read(textShown)));
}

void PreviewWindow::decodePicture(const std::filesystem::path &file, const MTPObject &object) {
    // True when this object's picture is already on screen, as when the window grows: it then
    // stays up until the new one is ready.
    const bool shown = pictureObject && pictureObject->handle == object.handle &&
                       pages->currentWidget() == pictureView && !picture.isNull();
    dropPendingPicture();
    // Another object's picture must not stand beside this one's title meanwhile.
    if (!shown)
        showDescription(object);
    // fitPicture passes these two members in by reference, so nothing above may reset them.
    pictureFile = file;
    pictureObject = object;
    // The request number and the token are read after dropPendingPicture renewed them, so they
    // belong to this decode.
    awaitPicture(this, pictureRequest, file, object, pictureRoom(), pictureStop.get_token());
}

// Static and with its own copies, because the window may be destroyed while this waits. Up to the
// co_await it runs inside decodePicture's call, so self is still set there; afterwards self has to
// be tested before use.
QCoro::Task<> PreviewWindow::awaitPicture(QPointer<PreviewWindow> self, std::uint64_t request,
                                          std::filesystem::path file, MTPObject object, QSize bound,
                                          std::stop_token stop) {
    // The placeholder shown while a file is fetched is a picture, whatever the file is.
    Awaited<QImage> decoded =
        co_await awaited(kindOf(object) == Kind::pdf && !isPlaceholder(file)
                             ? queueCall(self->pictureQueue(), std::move(stop),
                                         [file, bound] { return DocumentPreview::drawPDF(file, bound); })
                             : ScaledPicture::decodeFile(self->pictureQueue(), file, bound, std::move(stop)));
    // A failure leaves the page as it is: the description decodePicture put up, or the same
    // object's earlier picture.
    if (decoded.failed()) {
        // Stopped before its turn: a newer picture or the window's hiding took its place.
        if (!isCancellation(decoded.error()))
            qCWarning(logWindows).noquote() << "A preview failed:" << describe(decoded.error());
        co_return;
    }
    const QImage &image = decoded.value();
    // The window closed, or it went on to another item, while the picture was decoded.
    if (!self || self->pictureRequest != request)
        co_return;
    if (image.isNull()) {
        self->showDescription(object);
        co_return;
    }
    // Set before showPicture, because fitPicture compares the new picture with this bound to
    // decide whether a larger decode is worthwhile.
    self->pictureBound = bound;
    self->showPicture(image);
}

void PreviewWindow::dropPendingPicture() {
    // The number rejects a result that is already on its way, and the stop request reaches work
    // still waiting. A stop source stays stopped for good, so the next decode needs a fresh one.
    ++pictureRequest;
    pictureStop.request_stop();
    pictureStop = std::stop_source();
}

// The layout has no margins, so the window's size is the picture's room: 640 by 480 at a pixel
// ratio of 2 gives 1280 by 960.
QSize PreviewWindow::pictureRoom() const { return size() * devicePixelRatioF(); }

void PreviewWindow::showPicture(const QImage &image) {
    // The picture and its page have to be in place first, as fitPicture returns early without
    // either.
    picture = image;
    pages->setCurrentWidget(pictureView);
    fitPicture();
}

// Suppose a large 4:3 photo was decoded at 640 by 480 and the room grows to 1280 by 960: it filled
// its bound and is now smaller on both sides, so it is decoded again. The new picture reaches the
// room, which ends the cycle. A 200 by 100 picture never filled its bound and is not decoded
// again.
void PreviewWindow::fitPicture() {
    if (picture.isNull() || pages->currentWidget() != pictureView)
        return;
    const QSize room = pictureRoom();
    // Decoded smaller than the window now is: decoded again for the room it has, while
    // the smaller one shows.
    if (fills(picture, pictureBound) &&
        (picture.width() < room.width() && picture.height() < room.height()) && pictureFile && pictureObject)
        decodePicture(*pictureFile, *pictureObject);
    // A picture is never blown up past its own size, only shrunk to fit.
    QImage fitted = ScaledPicture::fitted(picture.size(), room) != picture.size()
                        ? picture.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                        : picture;
    // Makes 1280 by 960 pixels draw as 640 by 480 units on a screen with a ratio of 2; without it
    // the picture would overrun the window.
    fitted.setDevicePixelRatio(devicePixelRatioF());
    pictureView->setPixmap(QPixmap::fromImage(fitted));
}

void PreviewWindow::showText(const QString &text) {
    picture = QImage();
    textView->setPlainText(text);
    pages->setCurrentWidget(textView);
}

void PreviewWindow::showDescription(const MTPObject &object) {
    // With no picture held, a resize has nothing to refit and decodePicture no longer counts one
    // as shown.
    picture = QImage();
    iconView->setPixmap(UTTypeCache::icon(object).pixmap(iconSide));
    nameView->setText(ObjectTexts::name(object));
    sizeView->setText(Format::bytes(object.size));
    pages->setCurrentIndex(pages->count() - 1);
}

void PreviewWindow::keyPressEvent(QKeyEvent *event) {
    switch (event->key()) {
    case Qt::Key_Left:
        if (index > 0)
            setCurrentIndex(index - 1);
        break;
    case Qt::Key_Right:
        if (index + 1 < controller.numberOfPreviewItems())
            setCurrentIndex(index + 1);
        break;
    case Qt::Key_Space:
    case Qt::Key_Escape:
        close();
        break;
    case Qt::Key_Up:
    case Qt::Key_Down:
        passToList(event);
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    // The handled keys are accepted even when they change nothing, such as Left on the first item,
    // so they do not travel on to a parent.
    event->accept();
}

void PreviewWindow::passToList(QKeyEvent *event) {
    // The preview has the keyboard, but each window remembers its own focus widget while inactive.
    // The first visible window with a grid or list there gets the step, and the search ends.
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window == this || !window->isVisible())
            continue;
        // The icons step in display order as the rows of a list do.
        if (auto *grid = qobject_cast<FileGridView *>(window->focusWidget())) {
            grid->step(event->key() == Qt::Key_Up ? -1 : +1);
            return;
        }
        auto *list = qobject_cast<QAbstractItemView *>(window->focusWidget());
        if (list == nullptr)
            continue;
        // sendEvent delivers at once and takes no ownership, so a copy on the stack will do.
        QKeyEvent copy(event->type(), event->key(), event->modifiers(), event->text());
        QCoreApplication::sendEvent(list, &copy);
        return;
    }
}

void PreviewWindow::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Reset before control begins, so that an index chosen while the controller takes over is not
    // overwritten.
    index = 0;
    controller.beginPreviewPanelControl();
}

void PreviewWindow::hideEvent(QHideEvent *event) {
    QWidget::hideEvent(event);
    controller.endPreviewPanelControl();
    current.reset();
    // A decode still under way now has an outdated number, so its result cannot put a picture back
    // into the hidden window.
    dropPendingPicture();
    pictureFile.reset();
    pictureObject.reset();
    picture = QImage();
}

void PreviewWindow::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    fitPicture();
}

} // namespace corvane
