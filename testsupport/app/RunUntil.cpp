#include "testsupport/app/RunUntil.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

namespace corvane::test {

bool runUntil(const std::function<bool()> &done, int limit) {
    // Nothing runs when it already holds: the events could undo it.
    if (done())
        return true;
    const QDeadlineTimer deadline(limit, Qt::PreciseTimer);
    QTimer beat;
    beat.start(5);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // An object let go with deleteLater() goes here as it would in the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (done())
            return true;
    }
    return done();
}

} // namespace corvane::test
