#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>

#include "app/appmodel/AppModel.h"
#include "app/platform/Defaults.h"
#include "app/platform/Describe.h"
#include "app/platform/DeveloperLog.h"
#include "app/platform/EventLog.h"
#include "app/platform/Folders.h"
#include "app/platform/SingleInstance.h"
#include "app/shell/LaunchAtLogin.h"
#include "app/windows/ContentView.h"

#include <map>
#include <memory>
#include <optional>

using namespace corvane;

namespace {

void bringToFront(QMainWindow &window) {
    window.showNormal();
    window.raise();
    window.activateWindow();
    qCInfo(logShell) << "A later start brought the main window forward";
}

// The browser windows: the one main window, and a window per phone that has one of its
// own, brought forward when it is asked for again.
class BrowserWindows {
public:
    explicit BrowserWindows(QMainWindow &main) : main(main) {}

    void open(const std::optional<QString> &phoneKey) {
        if (!phoneKey) {
            main.show();
            main.raise();
            return;
        }
        QPointer<QMainWindow> &window = phones[*phoneKey];
        if (window) {
            window->showNormal();
            window->raise();
            window->activateWindow();
            return;
        }
        window = make(WindowRole::phone(*phoneKey));
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->show();
    }

    QMainWindow *make(WindowRole role) {
        auto *window = new QMainWindow;
        window->setCentralWidget(new ContentView(AppModel::shared(), std::move(role),
                                                 [this](const std::optional<QString> &key) { open(key); }));
        window->resize(1100, 640);
        window->setMinimumSize(820, 480);
        return window;
    }

private:
    QMainWindow &main;
    std::map<QString, QPointer<QMainWindow>> phones;
};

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
    BrowserWindows windows(window);
    window.setCentralWidget(
        new ContentView(AppModel::shared(), WindowRole::mainWindow(),
                        [&windows](const std::optional<QString> &key) { windows.open(key); }));
    window.resize(1100, 640);
    window.setMinimumSize(820, 480);
    QMenu *menu = window.menuBar()->addMenu("Corvane");
    menu->addAction("Quit Corvane", QKeySequence::Quit, &app, &QApplication::quit);
    QObject::connect(instance.get(), &SingleInstance::showRequested, &window,
                     [&window] { bringToFront(window); });
    window.show();

    const int code = QApplication::exec();
    Defaults::setShared(nullptr);
    return code;
}
