#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

#include "app/browser/PreviewPanel.h"
#include "app/browser/QuickLook.h"

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>

class QLabel;
class QPlainTextEdit;
class QStackedWidget;

namespace mtpkit {
class SerialQueue;
}

namespace corvane {

// The window that previews phone files: a picture scaled to fit, the first page of a PDF
// drawn as the column view draws it, a text file as text, and anything else as its icon,
// name and size without fetching it. Pictures and pages are drawn on a thread of the
// window's own, no larger than the window shows them; a picture drawn for an item no
// longer shown is dropped. A tool window, so it
// floats over the browser windows as a panel does. Left and Right step through the files,
// Space and Escape close it, Up and Down move the selection of the list or the icons it
// previews from. It opens over its browser window, wholly on that window's screen. It
// controls the preview for as long as it shows.
class PreviewWindow : public QWidget, public PreviewPanel {
    Q_OBJECT

public:
    // Text files show this much of their start.
    static constexpr qint64 textShown = 64 * 1024;

    explicit PreviewWindow(QuickLook &controller, QWidget *parent = nullptr);

    // When a window's content is shown: empties the preview cache, and the first time
    // makes the program's preview window and starts watching for the Space key.
    static void install(QuickLook::BrowserSource selectedBrowser);
    // When the application ends: the preview window and its watch for the Space key go,
    // and the controller forgets the ended application's browsers.
    static void uninstall();

    bool hasHostWindow() const override;
    bool isVisible() const override { return QWidget::isVisible(); }
    void open() override;
    void close() override { hide(); }
    void reloadData() override;
    void refreshCurrentItem() override;
    const PreviewItem *currentItem() const override { return current.get(); }
    void setCurrentIndex(int index) override;

    int currentIndex() const { return index; }
    // The thread that decodes the pictures, made on first use.
    std::shared_ptr<mtpkit::SerialQueue> pictureQueue();

    // Where a preview of `size` opens over a browser window at `over` (its inner area):
    // centred on it, shrunk and moved to lie wholly inside the screen's `available` area,
    // with `titleBar` of room kept above for the preview's own title bar.
    static QRect placement(const QSize &size, const QRect &over, const QRect &available, int titleBar);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    enum class Kind { picture, pdf, text, other };

    static Kind kindOf(const mtpkit::MTPObject &object);
    void showItem();
    // Decodes the picture file, or draws the PDF's first page, for the room the window has;
    // shows it, or the object's description when it is neither, once drawn.
    void decodePicture(const std::filesystem::path &file, const mtpkit::MTPObject &object);
    static QCoro::Task<> awaitPicture(QPointer<PreviewWindow> self, std::uint64_t request,
                                      std::filesystem::path file, mtpkit::MTPObject object, QSize bound,
                                      std::stop_token stop);
    // Forgets the picture being decoded, so that its result is dropped.
    void dropPendingPicture();
    // The room for the picture, in pixels of the screen.
    QSize pictureRoom() const;
    void showPicture(const QImage &image);
    void showText(const QString &text);
    void showDescription(const mtpkit::MTPObject &object);
    void fitPicture();
    void passToList(QKeyEvent *event);
    void placeOverBrowser();

    QuickLook &controller;
    int index = 0;
    std::shared_ptr<PreviewItem> current;
    // The picture as decoded, and its file while it is shown or being decoded.
    QImage picture;
    std::optional<std::filesystem::path> pictureFile;
    std::optional<mtpkit::MTPObject> pictureObject;
    // The room the shown picture was decoded for.
    QSize pictureBound;
    // Counts the decodes asked for; only the latest one's picture is shown.
    std::uint64_t pictureRequest = 0;
    std::stop_source pictureStop;
    std::shared_ptr<mtpkit::SerialQueue> pictureQueue_;
    QStackedWidget *pages;
    QLabel *pictureView;
    QPlainTextEdit *textView;
    QLabel *iconView;
    QLabel *nameView;
    QLabel *sizeView;
};

} // namespace corvane
