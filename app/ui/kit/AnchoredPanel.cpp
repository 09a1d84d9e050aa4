/*
 * Places a dialog over an anchor window, or on a screen when there is none, and keeps it centred
 * there. showOver() sets up an event filter on the anchor and a transient parent, the filter calls
 * centre() on each move or resize, and takeDown() undoes both before hiding. The anchor is held in
 * a QPointer, so it reads as null once that widget is destroyed.
 */
#include "app/ui/kit/AnchoredPanel.h"

#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QWindow>

namespace corvane {

AnchoredPanel::AnchoredPanel()
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setWindowTitle(QStringLiteral("Corvane"));
}

AnchoredPanel::~AnchoredPanel() {
    if (anchorWidget != nullptr)
        anchorWidget->removeEventFilter(this);
}

void AnchoredPanel::showOver(QWidget *anchor) {
    // The layout then holds the window at its size hint, and the user cannot resize it.
    if (layout() != nullptr)
        layout()->setSizeConstraint(QLayout::SetFixedSize);
    adjustSize();
    anchorWidget = anchor;
    // Creates the native window now, because windowHandle() below is null until there is one.
    winId();
    if (anchor != nullptr) {
        anchor->installEventFilter(this);
        if (anchor->windowHandle() != nullptr)
            windowHandle()->setTransientParent(anchor->windowHandle());
    }
    centre();
    show();
    raise();
    activateWindow();
}

void AnchoredPanel::takeDown() {
    if (anchorWidget != nullptr)
        anchorWidget->removeEventFilter(this);
    anchorWidget = nullptr;
    if (windowHandle() != nullptr)
        windowHandle()->setTransientParent(nullptr);
    hide();
}

// Left empty on purpose: QDialog sends both Escape and an accepted close event here, and its own
// version would hide the panel.
void AnchoredPanel::reject() {}

bool AnchoredPanel::eventFilter(QObject *watched, QEvent *event) {
    if (watched == anchorWidget && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        centre();
    return QDialog::eventFilter(watched, event);
}

void AnchoredPanel::closeEvent(QCloseEvent *event) {
    // There is no close button: the window manager's request is refused. A close asked
    // for by the program goes the way of Escape.
    if (event->spontaneous())
        event->ignore();
    else
        QDialog::closeEvent(event);
}

void AnchoredPanel::centre() {
    QRect area;
    if (anchorWidget != nullptr) {
        area = anchorWidget->frameGeometry();
    } else {
        // No screen is found when the mouse position lies outside them all, hence the fallback to
        // the primary one.
        QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
        if (screen == nullptr)
            screen = QGuiApplication::primaryScreen();
        if (screen == nullptr)
            return;
        area = screen->availableGeometry();
    }
    const QSize size = frameGeometry().size();
    // Half of the spare room goes on each side: an anchor at x 100, 800 wide, puts a panel 300
    // wide at 100 + 250 = 350. A panel larger than the area sticks out evenly.
    move(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2);
}

} // namespace corvane
