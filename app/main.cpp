#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>

#include "app/appmodel/AppModel.h"
#include "app/platform/Defaults.h"
#include "app/platform/Describe.h"
#include "app/platform/DeveloperLog.h"
#include "app/platform/EventLog.h"
#include "app/platform/Folders.h"
#include "app/platform/Notice.h"
#include "app/platform/SingleInstance.h"
#include "app/shell/AppKitNoticePresenter.h"
#include "app/shell/AppPresence.h"
#include "app/shell/LaunchAtLogin.h"

#include <memory>

using namespace corvane;

namespace {

void bringToFront(QMainWindow &window) {
    window.showNormal();
    window.raise();
    window.activateWindow();
    qCInfo(logShell) << "A later start brought the main window forward";
}

} // namespace

int main(int argc, char **argv) {
    // Before anything else: a running copy would take this start for a second one and
    // swallow it, and there may be no display to connect to.
    if (LaunchAtLogin::isUnregisterRequest(argc, argv))
        return LaunchAtLogin::unregisterFromCommandLine();

    QApplication app(argc, argv);
    QApplication::setApplicationName("Corvane");
    routeDeviceLogToQt();

    std::unique_ptr<SingleInstance> instance;
    try {
        instance = std::make_unique<SingleInstance>(Folders::temporary());
    } catch (...) {
        qCCritical(logShell).noquote() << "Corvane cannot start:" << describe(std::current_exception());
        return 1;
    }
    if (!instance->claim())
        return 0;

    auto defaults = std::make_shared<Defaults>(Defaults::standardFile(), &EventLog::add);
    Defaults::setShared(defaults);

    QMainWindow window;
    window.setWindowTitle("Corvane");
    window.resize(900, 600);
    QMenu *menu = window.menuBar()->addMenu("Corvane");
    menu->addAction("Quit Corvane", QKeySequence::Quit, &app, &QApplication::quit);
    QObject::connect(instance.get(), &SingleInstance::showRequested, &window,
                     [&window] { bringToFront(window); });
    window.show();

    // Phones are looked for once a window shows, so that a phone that is ready at once has
    // somewhere to appear.
    Notice::setPresenter(std::make_shared<AppKitNoticePresenter>());
    AppModel &model = AppModel::shared();
    AppPresence presence(model);
    presence.update();
    model.start();

    const int code = QApplication::exec();
    Notice::setPresenter(nullptr);
    Defaults::setShared(nullptr);
    return code;
}
