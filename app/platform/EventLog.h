#pragma once

#include <QString>

#include "app/platform/Installed.h"

#include "MTPKit/codec/Date.h"

#include <deque>
#include <memory>
#include <optional>

namespace corvane {

struct EventLogStore;

// What happened during this run, in plain English lines ("Phone attached: …"), kept in
// memory for the diagnostics report only: nothing is written to disk or printed. The
// newest 300 lines are kept. Main thread only; work on another thread posts its line to
// the main thread first.
class EventLog {
public:
    static constexpr std::size_t capacity = 300;

    struct Event {
        mtpkit::Date date;
        QString message;
        bool operator==(const Event &) const = default;
    };

    // Appends `text` unchanged, with the current time.
    static void add(const QString &text);
    // Oldest first.
    static const std::deque<Event> &events();
    // The time of the run's first line; empty until then.
    static std::optional<mtpkit::Date> launched();

    // The form a time is shown in: "yyyy-MM-dd HH:mm:ss" in the local time zone.
    static QString displayTime(mtpkit::Date date);

    // Tests run against an empty log of their own until the scope ends.
    class Scope {
    public:
        Scope();

    private:
        Installed<EventLogStore>::Scope installed;
    };
};

} // namespace corvane
