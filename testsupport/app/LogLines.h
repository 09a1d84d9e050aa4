#pragma once

#include "app/platform/EventLog.h"

#include <QStringList>

namespace corvane {

// The messages of the event log, oldest first.
inline QStringList logLines() {
    QStringList lines;
    for (const EventLog::Event &event : EventLog::events())
        lines.append(event.message);
    return lines;
}

} // namespace corvane
