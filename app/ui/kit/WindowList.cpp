/*
 * Records window activations through the application's focus signal and finds the widget behind a
 * QWindow. Each activation moves one entry to the front of a list of weak pointers; windows()
 * reads that list first, then adds the remaining top-level widgets from Qt. Menu titles are stored
 * apart from the order, as a property on each window.
 */
#include "app/ui/kit/WindowList.h"

#include <QApplication>
#include <QWindow>

namespace corvane {

WindowList &WindowList::shared() {
    // The list is a child of the application object and dies with it; the QPointer then reads null
    // instead of dangling.
    static QPointer<WindowList> list;
    if (list == nullptr)
        list = new WindowList;
    return *list;
}

WindowList::WindowList() : QObject(QCoreApplication::instance()) {
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &WindowList::activated);
    activated(QGuiApplication::focusWindow());
}

QList<QWidget *> WindowList::windows() const {
    QList<QWidget *> ordered;
    for (const QPointer<QWidget> &window : lastActive)
        if (window != nullptr && window->isWindow())
            ordered.append(window);
    for (QWidget *window : QApplication::topLevelWidgets())
        if (!ordered.contains(window))
            ordered.append(window);
    return ordered;
}

QWidget *WindowList::widget(const QWindow *window) {
    if (window == nullptr)
        return nullptr;
    for (QWidget *candidate : QApplication::topLevelWidgets())
        if (candidate->windowHandle() == window)
            return candidate;
    return nullptr;
}

namespace {

constexpr const char *menuTitleProperty = "windowMenuTitle";

} // namespace

void WindowList::list(QWidget *window, const QString &title) {
    if (window->property(menuTitleProperty).toString() == title)
        return;
    window->setProperty(menuTitleProperty, title);
    emit listed(window);
}

QString WindowList::menuTitle(const QWidget *window) {
    const QVariant title = window->property(menuTitleProperty);
    return title.isValid() ? title.toString() : window->windowTitle();
}

void WindowList::activated(QWindow *window) {
    QWidget *active = widget(window);
    if (active == nullptr)
        return;
    // The old entry goes before the new one is added, so a window appears once. With A, B, C
    // known, activating C gives C, A, B.
    lastActive.removeIf(
        [active](const QPointer<QWidget> &known) { return known == nullptr || known == active; });
    lastActive.prepend(active);
}

} // namespace corvane
