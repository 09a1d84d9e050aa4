#include "app/ui/shell/CorvaneApp.h"

#include <QApplication>

#include "app/appmodel/AppModel.h"
#include "app/browser/BrowserModel.h"
#include "app/browser/OpenCopies.h"
#include "app/browser/PanelRunner.h"
#include "app/phones/ConnectedDevice.h"
#include "app/platform/Defaults.h"
#include "app/platform/DeveloperLog.h"
#include "app/platform/EventLog.h"
#include "app/platform/Folders.h"
#include "app/platform/Notice.h"
#include "app/platform/SingleInstance.h"
#include "app/services/CalmMoment.h"
#include "app/services/Diagnostics.h"
#include "app/services/StatusCheck.h"
#include "app/services/Updater.h"
#include "app/shell/LegacyMigration.h"
#include "app/shell/LicenseAgreement.h"
#include "app/shell/QuitSignals.h"
#include "app/ui/browser/BrowserView.h"
#include "app/ui/browser/BrowserWindow.h"
#include "app/ui/browser/ContentView.h"
#include "app/ui/files/FileManagerReveal.h"
#include "app/ui/files/PreviewWindow.h"
#include "app/ui/kit/WindowList.h"
#include "app/ui/settings/SettingsView.h"
#include "app/ui/shell/AgreementPanelRunner.h"
#include "app/ui/shell/AppDelegate.h"
#include "app/ui/shell/AppKitNoticePresenter.h"
#include "app/ui/shell/AppPresence.h"
#include "app/ui/shell/AppTheme.h"
#include "app/ui/shell/FileDialogRunner.h"
#include "app/ui/shell/MenuBarItem.h"
#include "app/ui/tools/FolderSyncSettings.h"

namespace corvane {

CorvaneApp::CorvaneApp(QStringList arguments, QObject *parent)
    : QObject(parent), arguments(std::move(arguments)),
      // Before anything else, so that a signal to end is never missed: it waits in the
      // handler's pipe until the event loop runs.
      quitSignals(std::make_unique<QuitSignals>([](int) { AppDelegate::quit(); })),
      instance(std::make_unique<SingleInstance>(Folders::temporary())) {
    firstCopy = instance->claim();
    if (!firstCopy)
        return;
    connect(instance.get(), &SingleInstance::showRequested, this, [this] {
        showMainWindow();
        qCInfo(logShell) << "A later start brought the main window forward";
    });
    defaults = std::make_shared<Defaults>(Defaults::standardFile(), &EventLog::add);
    Defaults::setShared(defaults);
    // First of all: whatever makes the history's folder would make the earlier product's
    // history look moved already.
    LegacyMigration::run();
    installSeams();
    // The model outlives this object: ending the process must not wait for a phone that hangs.
    AppModel::shared();
    model_ = Installed<AppModel>::handle();
    commands = std::make_unique<BrowserCommands>(
        *model_, [this] { return activeWindowActions(); }, [] { return listedWindows(); });
    CalmMoment::setAgreementCheck(&LicenseAgreement::isAsking);
    StatusCheck::shared().setTermsPrompt([] {
        if (!LicenseAgreement::isAccepted() && !LicenseAgreement::isAsking())
            LicenseAgreement::askWhenDue();
    });
    Updater::shared().setQuit([] { AppDelegate::quit(); });
    Updater::shared().setTermsCheck(&LicenseAgreement::isAccepted);
    SettingsView::setFolderCopyPane([model = model_] { return new FolderSyncSettings(*model); });
    BrowserView::setFolderCopySettings(&SettingsView::showFolderCopy);
    Diagnostics::setReveal([](const std::filesystem::path &file, std::function<void()> unshown) {
        FileManagerReveal::show(file, std::move(unshown));
    });
}

CorvaneApp::~CorvaneApp() {
    if (!firstCopy)
        return;
    // The model outlives this object: nothing of it may reach the tray once it is gone.
    disconnect(model_.get(), nullptr, this, nullptr);
    delete phoneWatcher;
    tray.reset();
    delete mainWindow;
    commands.reset();
    for (const auto &[key, window] : phoneWindows)
        delete window;
    PreviewWindow::uninstall();
    CalmMoment::setAgreementCheck({});
    SettingsView::setFolderCopyPane({});
    Diagnostics::setReveal({});
    OpenCopies::removeAll();
    model_.reset();
    quitSignals.reset();
    delegate.reset();
    StatusCheck::shared().stop();
    defaults->flush();
    // The waits stopped here end on the next turn of the event loop, which has ended.
    QCoreApplication::sendPostedEvents();
    PanelRunner::setShared(nullptr);
    AgreementRunner::setShared(nullptr);
    Notice::setPresenter(nullptr);
    Defaults::setShared(nullptr);
}

void CorvaneApp::installSeams() {
    // Closing the last window never quits: Corvane stays in the tray and keeps releasing
    // idle phones until the user quits it.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    notices = std::make_shared<AppKitNoticePresenter>();
    Notice::setPresenter(notices);
    AgreementRunner::setShared(std::make_shared<AgreementPanelRunner>());
    PanelRunner::setShared(std::make_shared<FileDialogRunner>());
    delegate = std::make_unique<AppDelegate>([this] { terminate(); });
    // The desktop session ending asks to quit as well.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [] { AppDelegate::quit(); });
}

void CorvaneApp::launch() {
    AppTheme::current().apply();
    // Copies of phone files opened in an earlier run are stale now.
    OpenCopies::removeAll();
    AppPresence::setUp(
        arguments, [model = model_](bool visible) { model->setHasVisibleWindow(visible); }, this);
    // A window that shows answers the model's requests itself.
    connect(model_.get(), &AppModel::mainWindowRequestsChanged, this, [this] {
        if (!AppPresence::hasVisibleWindow())
            showMainWindow();
    });
    if (AppPresence::hasTray())
        tray = std::make_unique<MenuBarItem>(
            [model = model_] {
                std::vector<const ConnectedDevice *> phones;
                for (const AppModel::Device &phone : model->devices())
                    phones.push_back(phone.get());
                return phones;
            },
            [this] { showMainWindow(); });
    // The Space key previews the selection of the window in front.
    PreviewWindow::install([model = model_] { return model->selectedBrowser(); });
    if (tray != nullptr) {
        connect(model_.get(), &AppModel::devicesChanged, this, &CorvaneApp::followPhonesInTray);
        followPhonesInTray();
    }
    showMainWindow();
    // Phones are looked for once a window shows, so that a phone ready at once comes forward in it.
    model_->start();
    Updater::shared().start();
    // The first check runs now.
    StatusCheck::shared().start();
}

void CorvaneApp::followPhonesInTray() {
    delete phoneWatcher;
    phoneWatcher = new QObject(this);
    for (const AppModel::Device &phone : model_->devices())
        for (const auto signal : {&ConnectedDevice::stateChanged, &ConnectedDevice::nicknameChanged})
            connect(phone.get(), signal, phoneWatcher, [this] { tray->refresh(); });
    tray->refresh();
}

void CorvaneApp::showMainWindow() { openWindow(std::nullopt); }

void CorvaneApp::openWindow(const std::optional<QString> &phoneKey) {
    QPointer<BrowserWindow> &window = phoneKey ? phoneWindows[*phoneKey] : mainWindow;
    if (window == nullptr) {
        const WindowRole role = phoneKey ? WindowRole::phone(*phoneKey) : WindowRole::mainWindow();
        window = new BrowserWindow(role, makeContent(role));
        window->setMenuBar(commands->menuBar(window));
    }
    window->showNormal();
    window->raise();
    window->activateWindow();
}

QWidget *CorvaneApp::makeContent(const WindowRole &role) {
    return new ContentView(*model_, role,
                           [this](const std::optional<QString> &phoneKey) { openWindow(phoneKey); });
}

FileActions CorvaneApp::activeWindowActions() const {
    const WindowRole role = model_->activeRole();
    BrowserWindow *window = mainWindow;
    if (role.kind == WindowRole::Kind::phone) {
        const auto found = phoneWindows.find(role.key);
        window = found != phoneWindows.end() ? found->second.data() : nullptr;
    }
    const auto *content = window != nullptr ? qobject_cast<ContentView *>(window->centralWidget()) : nullptr;
    BrowserView *browser = content != nullptr ? content->browserView() : nullptr;
    return browser != nullptr ? browser->actions() : FileActions{};
}

std::vector<BrowserCommands::ListedWindow> CorvaneApp::listedWindows() {
    std::vector<BrowserCommands::ListedWindow> listed;
    for (QWidget *window : WindowList::shared().windows())
        if (qobject_cast<BrowserWindow *>(window) != nullptr && window->isVisible())
            listed.push_back({WindowList::menuTitle(window), [shown = QPointer<QWidget>(window)] {
                                  if (shown == nullptr)
                                      return;
                                  shown->showNormal();
                                  shown->raise();
                                  shown->activateWindow();
                              }});
    return listed;
}

void CorvaneApp::terminate() {
    defaults->flush();
    QCoreApplication::exit(0);
}

} // namespace corvane
