/*
 * Runs the terms prompt in an event loop of its own and lets other code end it. run() blocks in
 * exec(); meanwhile stop() reaches the panel through the running pointer, and run() then returns
 * the code stop() was given.
 */
#include "app/ui/shell/AgreementPanelRunner.h"

#include <QApplication>
#include <QWindow>

#include "app/ui/kit/WindowList.h"

namespace corvane {

QWindow *AgreementPanelRunner::mainWindow() const {
    for (QWidget *window : WindowList::shared().windows())
        if (window->isVisible() && window->objectName().startsWith(QStringLiteral("main")))
            return window->windowHandle();
    return nullptr;
}

int AgreementPanelRunner::run(const AgreementPrompt &prompt, QWindow *window) {
    AgreementPanel panel(prompt);
    panel.setWindowModality(Qt::ApplicationModal);
    panel.showOver(WindowList::widget(window));
    // Set before exec(), since a call to stop() can arrive only while that loop runs.
    running = &panel;
    const int code = panel.exec();
    // From here on a late stop() does nothing.
    running = nullptr;
    panel.takeDown();
    return code;
}

void AgreementPanelRunner::stop(int code) {
    if (running != nullptr)
        running->done(code);
}

void AgreementPanelRunner::terminate() {
    // Straight out of every event loop: windows that refuse to close cannot hold it up.
    QCoreApplication::exit(0);
}

} // namespace corvane
