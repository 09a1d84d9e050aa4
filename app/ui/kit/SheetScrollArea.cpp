#include "app/ui/kit/SheetScrollArea.h"

#include <QEvent>
#include <QScrollBar>

#include <algorithm>

namespace corvane {

namespace {

// Shorter content than this is never squeezed into a scrolling strip.
constexpr int smallestShown = 60;

} // namespace

SheetScrollArea::SheetScrollArea(QWidget *content, std::function<int()> room) : room(std::move(room)) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    // The area watches the content it holds through eventFilter() from here on.
    setWidget(content);
}

int SheetScrollArea::contentHeight(int width) const {
    const QWidget *content = widget();
    const int inner = width - frameWidth() * 2;
    const int height = content->hasHeightForWidth() ? content->heightForWidth(inner) : -1;
    return (height >= 0 ? height : content->sizeHint().height()) + frameWidth() * 2;
}

int SheetScrollArea::heightForWidth(int width) const { return std::min(contentHeight(width), room()); }

QSize SheetScrollArea::sizeHint() const {
    const int width = widget()->sizeHint().width() + frameWidth() * 2;
    return {width, heightForWidth(width)};
}

QSize SheetScrollArea::minimumSizeHint() const {
    const int width = widget()->minimumSizeHint().width() + verticalScrollBar()->sizeHint().width();
    return {width, std::min(heightForWidth(std::max(width, this->width())), smallestShown)};
}

bool SheetScrollArea::eventFilter(QObject *watched, QEvent *event) {
    // The scroll area does not pass its content's new height on by itself: the sheet
    // around it would keep the height of what it first showed.
    if (watched == widget() && event->type() == QEvent::LayoutRequest) {
        fitScrollBar();
        updateGeometry();
    }
    return QScrollArea::eventFilter(watched, event);
}

void SheetScrollArea::resizeEvent(QResizeEvent *event) {
    fitScrollBar();
    QScrollArea::resizeEvent(event);
}

void SheetScrollArea::fitScrollBar() {
    // A bar shown for a moment, while the sheet has yet to grow, narrows the content: its
    // wrapping texts take another line each, and they would stay cut, scrolled, however
    // tall the sheet then grows.
    setVerticalScrollBarPolicy(contentHeight(width()) <= room() ? Qt::ScrollBarAlwaysOff
                                                                : Qt::ScrollBarAsNeeded);
}

} // namespace corvane
