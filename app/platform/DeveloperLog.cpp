/*
 * Defines the logging categories the header declares and installs a handler that passes MTPKit's
 * developer lines into one of them, so Qt's logging rules govern both.
 */
#include "app/platform/DeveloperLog.h"

#include "app/platform/Convert.h"

#include "MTPKit/runtime/DeveloperLog.h"

namespace corvane {

Q_LOGGING_CATEGORY(logMtp, "corvane.mtp")
Q_LOGGING_CATEGORY(logPlatform, "corvane.platform")
Q_LOGGING_CATEGORY(logPhones, "corvane.phones")
Q_LOGGING_CATEGORY(logTransfers, "corvane.transfers")
Q_LOGGING_CATEGORY(logBrowser, "corvane.browser")
Q_LOGGING_CATEGORY(logWindows, "corvane.windows")
Q_LOGGING_CATEGORY(logShell, "corvane.shell")
Q_LOGGING_CATEGORY(logAutoCopy, "corvane.autocopy")
Q_LOGGING_CATEGORY(logFolderSync, "corvane.foldersync")
Q_LOGGING_CATEGORY(logAppBackup, "corvane.appbackup")
Q_LOGGING_CATEGORY(logMove, "corvane.move")
Q_LOGGING_CATEGORY(logStorage, "corvane.storage")
Q_LOGGING_CATEGORY(logServices, "corvane.services")

void routeDeviceLogToQt() {
    // Lines go out at warning level, so a rule turning off only debug output leaves them visible.
    // noquote() stops Qt from quoting and escaping the text.
    mtpkit::setDeveloperLogHandler(
        [](const std::string &line) { qCWarning(logMtp).noquote() << Convert::toQString(line); });
}

} // namespace corvane
