/*
 * Tracks which window holds the content by filtering events on the content and on that window.
 * Show and parent changes of the content lead to follow(), which moves the filter to the new
 * window; activation of the window leads to becameKey(). listWindow() runs after either the window
 * or the title changes and does nothing until both are there.
 */
#include "app/ui/kit/KeyWindowReporter.h"

#include "app/ui/kit/WindowList.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace corvane {

KeyWindowReporter *KeyWindowReporter::install(QWidget *content, QString menuTitle,
                                              std::function<void()> onBecomeKey) {
    auto *reporter = new KeyWindowReporter(content, std::move(onBecomeKey));
    reporter->setMenuTitle(menuTitle);
    return reporter;
}

KeyWindowReporter::KeyWindowReporter(QWidget *content, std::function<void()> onBecomeKey)
    : QObject(content), content(content), onBecomeKey_(std::move(onBecomeKey)) {
    content->installEventFilter(this);
    // Content that is already visible has had its Show event, so its window is taken up here.
    if (content->isVisible())
        follow(content->window());
}

void KeyWindowReporter::setMenuTitle(const QString &title) {
    if (title == menuTitle)
        return;
    menuTitle = title;
    listWindow();
}

bool KeyWindowReporter::eventFilter(QObject *watched, QEvent *event) {
    // Content given a new parent while hidden is in no shown window, so following stops until its
    // next Show.
    if (watched == content && (event->type() == QEvent::Show || event->type() == QEvent::ParentChange))
        follow(content->isVisible() ? content->window() : nullptr);
    else if (watched == window && event->type() == QEvent::WindowActivate)
        becameKey();
    return QObject::eventFilter(watched, event);
}

void KeyWindowReporter::follow(QWidget *next) {
    if (next == window)
        return;
    // When the content is its own window, the filter must stay: it also reports the content's
    // later shows and parent changes.
    if (window != nullptr && window != content)
        window->removeEventFilter(this);
    window = next;
    if (window == nullptr)
        return;
    if (window != content)
        window->installEventFilter(this);
    // A window that is already active sends no new WindowActivate, so it is reported at once.
    if (window->isActiveWindow())
        becameKey();
    // Listed after the show that brought the content here has ended.
    QTimer::singleShot(0, this, &KeyWindowReporter::listWindow);
}

void KeyWindowReporter::listWindow() {
    if (window != nullptr && !menuTitle.isEmpty())
        WindowList::shared().list(window, menuTitle);
}

void KeyWindowReporter::becameKey() {
    if (onBecomeKey_)
        onBecomeKey_();
}

} // namespace corvane
