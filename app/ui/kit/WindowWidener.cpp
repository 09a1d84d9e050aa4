/*
 * Widens a window whose content came out too narrow, then gives the gained width to the last
 * column of its tables and trees. An event filter on the content sees each Show and queues the
 * work, so that sizes are read after the show is over. A window is marked as handled once its
 * content has a width and it is not full screen, even if it turns out to be wide enough already.
 */
#include "app/ui/kit/WindowWidener.h"

#include <QEvent>
#include <QHeaderView>
#include <QScreen>
#include <QTableView>
#include <QTimer>
#include <QTreeView>
#include <QWidget>

#include <algorithm>

namespace corvane {

namespace {

// The last column takes the width the table gained.
void fitColumns(QHeaderView *header) {
    if (!header || header->count() == 0 || header->stretchLastSection())
        return;
    // Columns can be reordered, so the last one on screen is looked up by its visual position.
    // With a viewport 800 wide and columns totalling 650, it grows by 150; with nothing to spare,
    // no column is shrunk.
    const int last = header->logicalIndex(header->count() - 1);
    const int spare = header->viewport()->width() - header->length();
    if (spare > 0)
        header->resizeSection(last, header->sectionSize(last) + spare);
}

void fitTables(QWidget *window) {
    // Walks the widget tree with its own stack and doesn't go inside a table or tree once its
    // header is fitted.
    std::vector<QWidget *> stack = {window};
    while (!stack.empty()) {
        QWidget *widget = stack.back();
        stack.pop_back();
        if (auto *table = qobject_cast<QTableView *>(widget)) {
            fitColumns(table->horizontalHeader());
            continue;
        }
        if (auto *tree = qobject_cast<QTreeView *>(widget)) {
            fitColumns(tree->header());
            continue;
        }
        for (QWidget *child : widget->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            stack.push_back(child);
    }
}

} // namespace

void WindowWidener::install(QWidget *content, int minWidth) { new WindowWidener(content, minWidth); }

WindowWidener::WindowWidener(QWidget *content, int minWidth)
    : QObject(content), content(content), minWidth(minWidth) {
    content->installEventFilter(this);
}

bool WindowWidener::eventFilter(QObject *watched, QEvent *event) {
    if (watched == content && event->type() == QEvent::Show)
        QTimer::singleShot(0, this, &WindowWidener::widen);
    return QObject::eventFilter(watched, event);
}

void WindowWidener::widen() {
    if (!content || !content->isVisible())
        return;
    QWidget *window = content->window();
    // Not marked: a later show in this window, out of full screen, may still widen it.
    if (content->width() <= 0 || window->isFullScreen())
        return;
    if (window->property(handledProperty).toBool())
        return;
    window->setProperty(handledProperty, true);
    if (content->width() >= minWidth)
        return;
    const QRect frame = window->frameGeometry();
    std::optional<QRect> available;
    if (const QScreen *screen = window->screen())
        available = screen->availableGeometry();
    const QRect widened = widenedFrame(frame, minWidth - content->width(), available);
    const QRect inner = window->geometry();
    // widenedFrame works on the outer frame but setGeometry takes the area inside the title bar
    // and borders, so the frame's margins are taken off again.
    window->setGeometry(widened.adjusted(inner.left() - frame.left(), inner.top() - frame.top(),
                                         inner.right() - frame.right(), inner.bottom() - frame.bottom()));
    fitTables(window);
}

QRect WindowWidener::widenedFrame(const QRect &frame, int shortfall, const std::optional<QRect> &available) {
    int width = frame.width() + shortfall;
    // A frame at x 900, 600 wide, with a shortfall of 200 becomes 800 wide at x 800. On a screen
    // from 0 to 1440 it is then moved to x 640, so its right edge stays on the screen.
    int x = frame.x() - shortfall / 2;
    if (available) {
        width = std::min(width, available->width());
        x = std::min(std::max(x, available->x()), available->x() + available->width() - width);
    }
    return {x, frame.y(), width, frame.height()};
}

} // namespace corvane
