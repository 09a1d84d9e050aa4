#pragma once

#include <QLoggingCategory>

namespace corvane {

// Diagnostics for developers (a dropped exception, an unexpected state), on stderr
// through Qt's logging, one category per part of the program. The user-facing record of
// what happened is the event log, not these.
Q_DECLARE_LOGGING_CATEGORY(logMtp)
Q_DECLARE_LOGGING_CATEGORY(logPlatform)
Q_DECLARE_LOGGING_CATEGORY(logPhones)
Q_DECLARE_LOGGING_CATEGORY(logTransfers)
Q_DECLARE_LOGGING_CATEGORY(logBrowser)
Q_DECLARE_LOGGING_CATEGORY(logWindows)
Q_DECLARE_LOGGING_CATEGORY(logShell)
Q_DECLARE_LOGGING_CATEGORY(logAutoCopy)
Q_DECLARE_LOGGING_CATEGORY(logFolderSync)
Q_DECLARE_LOGGING_CATEGORY(logAppBackup)
Q_DECLARE_LOGGING_CATEGORY(logMove)
Q_DECLARE_LOGGING_CATEGORY(logStorage)
Q_DECLARE_LOGGING_CATEGORY(logServices)

// Sends MTPKit's developer lines, which come from any thread, to the corvane.mtp category.
void routeDeviceLogToQt();

} // namespace corvane
