/*
 * Turns window events into one flag on the app model. The filter sits on the application object,
 * so it sees the events of other objects too and narrows them to windows first. update() then
 * looks at all top-level widgets afresh instead of counting shows and hides, so repeated events do
 * no harm.
 */
#include "app/shell/AppPresence.h"

#include <QApplication>
#include <QEvent>

#include "app/appmodel/AppModel.h"

#include <algorithm>

namespace corvane {

AppPresence::AppPresence(AppModel &model, QObject *parent) : QObject(parent), model(&model) {
    QApplication::instance()->installEventFilter(this);
}

// A minimised window stays visible to Qt; a hidden one keeps its minimised state, so only
// visibility counts.
bool AppPresence::counts(const QWidget &window) {
    return window.windowType() == Qt::Window && window.isVisible();
}

void AppPresence::update() {
    // The QPointer becomes null when the model is destroyed, and events can still arrive after
    // that.
    if (!model)
        return;
    const QWidgetList windows = QApplication::topLevelWidgets();
    model->setHasVisibleWindow(
        std::ranges::any_of(windows, [](const QWidget *window) { return counts(*window); }));
}

bool AppPresence::eventFilter(QObject *watched, QEvent *event) {
    const QEvent::Type type = event->type();
    if ((type == QEvent::Show || type == QEvent::Hide || type == QEvent::WindowStateChange) &&
        watched->isWidgetType() && static_cast<QWidget *>(watched)->isWindow())
        update();
    return QObject::eventFilter(watched, event);
}

} // namespace corvane
