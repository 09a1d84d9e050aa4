#include "app/browser/FilePanels.h"

#include <QGuiApplication>
#include <QWindow>

#include <vector>

namespace corvane {

namespace {

// Dialogs (notices) and tool windows (the preview window) are panels: a sheet never
// hangs from them.
bool isPanel(const QWindow &window) { return window.type() != Qt::Window; }

} // namespace

QWindow *FilePanels::mainWindow() {
    std::vector<QWindow *> candidates;
    for (QWindow *window : QGuiApplication::topLevelWindows())
        if (window->isVisible() && !isPanel(*window) &&
            !window->objectName().contains(QStringLiteral("settings")))
            candidates.push_back(window);
    for (QWindow *window : candidates)
        if (window->objectName().startsWith(QStringLiteral("main")))
            return window;
    return candidates.empty() ? nullptr : candidates.front();
}

PanelRunner::Result FilePanels::run(const OpenPanel &panel) {
    QWindow *window = QGuiApplication::focusWindow();
    if (window == nullptr)
        window = mainWindow();
    return PanelRunner::shared().run(panel, window != nullptr && !isPanel(*window) ? window : nullptr);
}

} // namespace corvane
