#include "app/ui/kit/ParentWindowFitter.h"

#include <QDialog>
#include <QEvent>
#include <QMainWindow>
#include <QScreen>
#include <QTimer>

#include <algorithm>

namespace corvane {

namespace {

constexpr int widthMargin = 80;
constexpr int heightMargin = 40;

// The window a sheet stands over, or none when the widget is not shown as a sheet.
QWidget *parentWindowOf(QWidget *sheet) {
    if (!sheet || !sheet->isWindow() || !qobject_cast<QDialog *>(sheet) || !sheet->parentWidget())
        return nullptr;
    return sheet->parentWidget()->window();
}

// The title bar and toolbars above the area a sheet covers.
int chromeHeight(const QWidget &window) {
    const int frame = window.frameGeometry().height();
    if (const auto *main = qobject_cast<const QMainWindow *>(&window); main && main->centralWidget())
        return frame - main->centralWidget()->height();
    return frame - window.geometry().height();
}

} // namespace

ParentWindowFitter::ParentWindowFitter(QObject *parent) : QObject(parent) {}

void ParentWindowFitter::watch(QWidget *widget) {
    if (sheet == widget)
        return;
    if (sheet)
        sheet->removeEventFilter(this);
    sheet = widget;
    if (!sheet)
        return;
    sheet->installEventFilter(this);
    if (sheet->isVisible())
        QTimer::singleShot(0, this, &ParentWindowFitter::fit);
}

bool ParentWindowFitter::eventFilter(QObject *watched, QEvent *event) {
    if (watched == sheet) {
        // The first fit waits for the turn after the sheet appeared, when its size is known.
        if (event->type() == QEvent::Show)
            QTimer::singleShot(0, this, &ParentWindowFitter::fit);
        else if (event->type() == QEvent::Resize && sheet->isVisible())
            fit();
    }
    return QObject::eventFilter(watched, event);
}

void ParentWindowFitter::fit() {
    QWidget *window = parentWindowOf(sheet);
    if (!window || window->isFullScreen())
        return;
    const QRect frame = window->frameGeometry();
    std::optional<QRect> available;
    if (const QScreen *screen = window->screen())
        available = screen->availableGeometry();
    const std::optional<QRect> fitted =
        fittedFrame(frame, chromeHeight(*window), sheet->frameGeometry().size(), available);
    if (!fitted)
        return;
    // Qt places a window by its inner geometry: keep the frame's margins around it.
    const QRect inner = window->geometry();
    window->setGeometry(fitted->adjusted(inner.left() - frame.left(), inner.top() - frame.top(),
                                         inner.right() - frame.right(), inner.bottom() - frame.bottom()));
}

std::optional<QRect> ParentWindowFitter::fittedFrame(const QRect &parent, int chromeHeight,
                                                     const QSize &sheetSize,
                                                     const std::optional<QRect> &available) {
    const int neededWidth = sheetSize.width() + widthMargin;
    const int neededHeight = sheetSize.height() + chromeHeight + heightMargin;
    if (parent.width() >= neededWidth && parent.height() >= neededHeight)
        return std::nullopt;
    int x = parent.x();
    int y = parent.y();
    int width = parent.width();
    int height = parent.height();
    if (width < neededWidth) {
        x -= (neededWidth - width) / 2;
        width = neededWidth;
    }
    // Growing downward keeps the top edge where it is.
    height = std::max(height, neededHeight);
    if (available) {
        const QRect &area = *available;
        width = std::min(width, area.width());
        height = std::min(height, area.height());
        x = std::min(std::max(x, area.x()), area.x() + area.width() - width);
        y = std::min(std::max(y, area.y()), area.y() + area.height() - height);
    }
    return QRect(x, y, width, height);
}

} // namespace corvane
