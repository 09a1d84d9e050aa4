/*
 * Keeps a notice above other windows while something could hide it. floatWhileCovered() sets the
 * stay-on-top flag and makes two connections; these and the panel's own activation lead to
 * settleWhenInFront(), which clears the flag and ends the connections once the panel is in front.
 * The window's flag is itself the record of floating, so no separate field has to agree with it.
 */
#include "app/ui/shell/NoticePanel.h"

#include <QApplication>
#include <QVBoxLayout>
#include <QWindow>

namespace corvane {

NoticePanel::NoticePanel(const NoticeView::Content &content, int width, int maxHeight,
                         std::function<void(int)> onButton)
    : onButton(onButton) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new NoticeView(content, width, maxHeight, std::move(onButton)));
}

// Ended here, not left to the QObject destructor: a focus change while the base classes are torn
// down would otherwise call into a panel already partly destroyed.
NoticePanel::~NoticePanel() {
    disconnect(applicationState);
    disconnect(focusWindow);
}

void NoticePanel::reject() { onButton(-1); }

void NoticePanel::floatWhileCovered() {
    if (!mayBeCovered())
        return;
    // Set on the QWindow, which exists once the panel is shown; QWidget::setWindowFlag() would
    // hide the panel.
    windowHandle()->setFlag(Qt::WindowStaysOnTopHint, true);
    if (QGuiApplication::applicationState() != Qt::ApplicationActive)
        QApplication::alert(this);
    applicationState = connect(qApp, &QGuiApplication::applicationStateChanged, this,
                               [this](Qt::ApplicationState) { settleWhenInFront(); });
    focusWindow = connect(qApp, &QGuiApplication::focusWindowChanged, this, [this] { settleWhenInFront(); });
    settleWhenInFront();
}

bool NoticePanel::isFloating() const {
    return windowHandle() != nullptr && windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint);
}

bool NoticePanel::event(QEvent *event) {
    if (event->type() == QEvent::WindowActivate)
        settleWhenInFront();
    return AnchoredPanel::event(event);
}

bool NoticePanel::mayBeCovered() const {
    if (QGuiApplication::applicationState() != Qt::ApplicationActive)
        return true;
    const QWidget *active = QApplication::activeWindow();
    if (active == nullptr || active == this)
        return false;
    // The window the panel is shown over, and the windows under that one, stay below it.
    for (const QWidget *under = anchor(); under != nullptr;
         under = under->parentWidget() != nullptr ? under->parentWidget()->window() : nullptr)
        if (under->window() == active)
            return false;
    // For a panel over a sheet over the main window, either of those being active has returned
    // false above; an active Settings window outside that chain gets here.
    return true;
}

void NoticePanel::settleWhenInFront() {
    if (!isFloating() || (mayBeCovered() && !isActiveWindow()))
        return;
    windowHandle()->setFlag(Qt::WindowStaysOnTopHint, false);
    // Back among the ordinary windows, it goes on top of them, not back under the one that
    // was in front when it came.
    raise();
    disconnect(applicationState);
    disconnect(focusWindow);
}

} // namespace corvane
