#include "app/browser/FilePanels.h"

#include <QGuiApplication>
#include <QWindow>

namespace corvane {

namespace {

// Dialogs (notices) and tool windows (the preview window) are panels: a sheet never
// hangs from them.
bool isPanel(const QWindow &window) { return window.type() != Qt::Window; }

} // namespace

PanelRunner::Result FilePanels::run(const OpenPanel &panel) {
    PanelRunner &runner = PanelRunner::shared();
    QWindow *window = QGuiApplication::focusWindow();
    if (window == nullptr)
        window = runner.mainWindow();
    return runner.run(panel, window != nullptr && !isPanel(*window) ? window : nullptr);
}

} // namespace corvane
