#include <QApplication>

#include "app/platform/AppInfo.h"
#include "app/platform/Describe.h"
#include "app/platform/DeveloperLog.h"
#include "app/services/CrashReporter.h"
#include "app/services/Diagnostics.h"
#include "app/shell/LaunchAtLogin.h"
#include "app/ui/shell/CorvaneApp.h"

using namespace corvane;

int main(int argc, char **argv) {
    // Before anything else: a running copy would take this start for a second one and
    // swallow it, and there may be no display to connect to.
    if (LaunchAtLogin::isUnregisterRequest(argc, argv))
        return LaunchAtLogin::unregisterFromCommandLine();

    // Before any thread starts, so that every thread meets the handlers.
    try {
        CrashReporter::install(Diagnostics::crashReportsFolder(), AppInfo::version(), AppInfo::build());
    } catch (...) {
        qCWarning(logShell).noquote()
            << "Crash reports will not be kept:" << describe(std::current_exception());
    }

    QApplication application(argc, argv);
    QApplication::setApplicationName("Corvane");
    routeDeviceLogToQt();
    try {
        CorvaneApp app(QApplication::arguments());
        if (!app.isFirstCopy())
            return 0;
        app.launch();
        return QApplication::exec();
    } catch (...) {
        qCCritical(logShell).noquote() << "Corvane cannot start:" << describe(std::current_exception());
        return 1;
    }
}
