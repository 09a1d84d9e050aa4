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

NoticePanel::~NoticePanel() { disconnect(applicationState); }

void NoticePanel::reject() { onButton(-1); }

void NoticePanel::floatWhileInactive() {
    if (QGuiApplication::applicationState() == Qt::ApplicationActive)
        return;
    windowHandle()->setFlag(Qt::WindowStaysOnTopHint, true);
    QApplication::alert(this);
    applicationState = connect(qApp, &QGuiApplication::applicationStateChanged, this,
                               [this](Qt::ApplicationState) { settleWhenActive(); });
    settleWhenActive();
}

bool NoticePanel::isFloating() const {
    return windowHandle() != nullptr && windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint);
}

bool NoticePanel::event(QEvent *event) {
    if (event->type() == QEvent::WindowActivate)
        settleWhenActive();
    return AnchoredPanel::event(event);
}

void NoticePanel::settleWhenActive() {
    if (!isFloating() || (QGuiApplication::applicationState() != Qt::ApplicationActive && !isActiveWindow()))
        return;
    windowHandle()->setFlag(Qt::WindowStaysOnTopHint, false);
    disconnect(applicationState);
}

} // namespace corvane
