#include "app/ui/shell/AppPresence.h"

#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

#include "app/platform/EventLog.h"
#include "app/ui/shell/AppKitNoticePresenter.h"

#include <algorithm>

namespace corvane {

namespace {

// Counts the windows one turn after any of them appears, hides, closes or changes state,
// when a closing window is gone and a new one is shown.
class WindowWatcher : public QObject {
public:
    WindowWatcher(std::function<void(bool)> report, QObject *parent)
        : QObject(parent), report(std::move(report)) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::Close:
        case QEvent::WindowStateChange:
        case QEvent::WindowActivate:
            if (watched->isWidgetType() && static_cast<QWidget *>(watched)->isWindow() && !scheduled) {
                scheduled = true;
                QTimer::singleShot(0, this, [this] {
                    scheduled = false;
                    report(AppPresence::hasVisibleWindow());
                });
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    std::function<void(bool)> report;
    bool scheduled = false;
};

} // namespace

bool AppPresence::detectLoginLaunch(const QStringList &arguments) {
    return arguments.mid(1).contains(QStringLiteral("--background"));
}

void AppPresence::setUp(const QStringList &arguments, std::function<void(bool)> setHasVisibleWindow,
                        QObject *owner) {
    launchedAtLogin = detectLoginLaunch(arguments);
    if (launchedAtLogin)
        EventLog::add(QStringLiteral("Started at login, in the tray"));
    qApp->installEventFilter(new WindowWatcher(std::move(setHasVisibleWindow), owner));
}

bool AppPresence::countsAsWindow(const QWidget *window) {
    // A minimised window stays visible to Qt; a closed one that was minimised does not.
    return window->isWindow() && window->windowType() == Qt::Window && window->isVisible() &&
           !window->testAttribute(Qt::WA_DontShowOnScreen);
}

bool AppPresence::hasVisibleWindow() {
    const QWidgetList windows = QApplication::topLevelWidgets();
    return std::any_of(windows.begin(), windows.end(), &countsAsWindow);
}

bool AppPresence::hasTray() { return QSystemTrayIcon::isSystemTrayAvailable(); }

void AppPresence::centre(QWidget *window) {
    const QWidget *parent = AppKitNoticePresenter::mainWindow();
    if (parent == nullptr || parent == window)
        return;
    const QRect around = parent->frameGeometry();
    const QSize size = window->frameGeometry().size();
    int x = around.x() + (around.width() - size.width()) / 2;
    int y = around.y() + (around.height() - size.height()) / 2;
    if (const QScreen *screen = parent->screen()) {
        const QRect visible = screen->availableGeometry();
        // A window larger than the screen lines up with its right and top edges.
        x = std::min(std::max(x, visible.left()), visible.right() + 1 - size.width());
        y = std::max(std::min(y, visible.bottom() + 1 - size.height()), visible.top());
    }
    window->move(x, y);
}

} // namespace corvane
