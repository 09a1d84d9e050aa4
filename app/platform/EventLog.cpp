/*
 * Keeps the run's event lines in one store, created on first use, by a read as well as by add(),
 * and reached through the Installed slot.
 */
#include "app/platform/EventLog.h"

#include <QDateTime>

#include "app/platform/Clock.h"

namespace corvane {

struct EventLogStore {
    std::deque<EventLog::Event> events;
    std::optional<mtpkit::Date> launched;
};

namespace {

EventLogStore &store() {
    if (Installed<EventLogStore>::get() == nullptr)
        Installed<EventLogStore>::set(std::make_shared<EventLogStore>());
    return *Installed<EventLogStore>::get();
}

} // namespace

void EventLog::add(const QString &text) {
    EventLogStore &log = store();
    // Set only by the first line, and kept apart from the events so that dropping old lines does
    // not lose it.
    if (!log.launched)
        log.launched = Clock::shared().now();
    log.events.push_back(Event{Clock::shared().now(), text});
    // With 300 lines held, the 301st goes in at the back and the oldest leaves the front.
    while (log.events.size() > capacity)
        log.events.pop_front();
}

const std::deque<EventLog::Event> &EventLog::events() { return store().events; }

std::optional<mtpkit::Date> EventLog::launched() { return store().launched; }

QString EventLog::displayTime(mtpkit::Date date) {
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch());
    return QDateTime::fromMSecsSinceEpoch(milliseconds.count())
        .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

EventLog::Scope::Scope() : installed(std::make_shared<EventLogStore>()) {}

} // namespace corvane
