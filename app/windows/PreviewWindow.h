#pragma once

#include <QImage>
#include <QWidget>

#include "app/browser/PreviewPanel.h"
#include "app/browser/QuickLook.h"

#include <memory>

class QLabel;
class QPlainTextEdit;
class QStackedWidget;

namespace corvane {

// The window that previews phone files: a picture scaled to fit, a text file as text, and
// anything else as its icon, name and size without fetching it. A tool window, so it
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

    bool hasHostWindow() const override;
    bool isVisible() const override { return QWidget::isVisible(); }
    void open() override;
    void close() override { hide(); }
    void reloadData() override;
    void refreshCurrentItem() override;
    const PreviewItem *currentItem() const override { return current.get(); }
    void setCurrentIndex(int index) override;

    int currentIndex() const { return index; }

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
    enum class Kind { picture, text, other };

    static Kind kindOf(const mtpkit::MTPObject &object);
    void showItem();
    void showPicture(const QImage &image);
    void showText(const QString &text);
    void showDescription(const mtpkit::MTPObject &object);
    void fitPicture();
    void passToList(QKeyEvent *event);
    void placeOverBrowser();

    QuickLook &controller;
    int index = 0;
    std::shared_ptr<PreviewItem> current;
    QImage picture;
    QStackedWidget *pages;
    QLabel *pictureView;
    QPlainTextEdit *textView;
    QLabel *iconView;
    QLabel *nameView;
    QLabel *sizeView;
};

} // namespace corvane
