#include "app/ui/browser/BrowserWindow.h"

#include <QCloseEvent>
#include <QTimer>

#include "app/platform/DeveloperLog.h"
#include "app/services/Diagnostics.h"
#include "app/shell/LicenseAgreement.h"
#include "app/shell/LoginItemOffer.h"
#include "app/ui/browser/ContentView.h"
#include "app/ui/shell/AppPresence.h"

namespace corvane {

BrowserWindow::BrowserWindow(WindowRole role, QWidget *content, QWidget *parent)
    : QMainWindow(parent), role_(std::move(role)) {
    const bool isMain = role_.kind == WindowRole::Kind::main;
    setObjectName(isMain ? QStringLiteral("main") : QStringLiteral("phone"));
    setWindowTitle(isMain ? QStringLiteral("Corvane") : QStringLiteral("Phone"));
    setAttribute(Qt::WA_DeleteOnClose, !isMain);
    content->setMinimumSize(minimumContentSize);
    setCentralWidget(content);
    resize(defaultSize);
}

void BrowserWindow::showEvent(QShowEvent *event) {
    QMainWindow::showEvent(event);
    if (shownBefore || role_.kind != WindowRole::Kind::main)
        return;
    shownBefore = true;
    // Once the window is on screen, so that the prompts have it to stand over.
    QTimer::singleShot(0, this, &BrowserWindow::firstShown);
}

void BrowserWindow::closeEvent(QCloseEvent *event) {
    QMainWindow::closeEvent(event);
    // The main window is kept while closed; shown again, it is a new window to the person
    // and runs its start checks again (a login launch that closed it offers the login item
    // then).
    if (event->isAccepted())
        shownBefore = false;
}

void BrowserWindow::firstShown() {
    if (AppPresence::launchedAtLogin && LicenseAgreement::isAccepted() && !AppPresence::windowHidden) {
        if (AppPresence::hasTray()) {
            AppPresence::windowHidden = true;
            close();
            return;
        }
        qCInfo(logShell)
            << "Started at login, but the desktop shows no tray icons: the main window stays open";
    }
    LicenseAgreement::requireAcceptance(windowHandle());
    LoginItemOffer::offerOnce(AppPresence::hasTray());
    if (const auto *content = qobject_cast<ContentView *>(centralWidget()))
        Diagnostics::offerAfterCrash(content->appModel());
}

} // namespace corvane
