#include "app/ui/kit/WindowReader.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace corvane {

void WindowReader::install(QWidget *content, OnWindow onWindow) {
    new WindowReader(content, std::move(onWindow));
}

WindowReader::WindowReader(QWidget *content, OnWindow onWindow)
    : QObject(content), content(content), onWindow(std::move(onWindow)) {
    content->installEventFilter(this);
}

bool WindowReader::eventFilter(QObject *watched, QEvent *event) {
    if (watched == content && event->type() == QEvent::Show && onWindow) {
        // The callback is spent here: a later show, in this window or another, reports nothing.
        content->removeEventFilter(this);
        QTimer::singleShot(0, this, [this, callback = std::exchange(onWindow, nullptr)] {
            if (content)
                callback(content->window());
        });
    }
    return QObject::eventFilter(watched, event);
}

} // namespace corvane
