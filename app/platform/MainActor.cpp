/*
 * Reaches the application object's thread through Qt's event queue.
 */
#include "app/platform/MainActor.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace corvane::MainActor {

void post(std::function<void()> job) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(job), Qt::QueuedConnection);
}

bool isMainThread() {
    const QCoreApplication *app = QCoreApplication::instance();
    // Until the application object exists, no thread counts as the main one.
    return app != nullptr && QThread::currentThread() == app->thread();
}

} // namespace corvane::MainActor
