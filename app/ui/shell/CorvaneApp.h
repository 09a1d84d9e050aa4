#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>

#include "app/appmodel/WindowRole.h"
#include "app/platform/Installed.h"
#include "app/ui/browser/BrowserCommands.h"
#include "app/ui/browser/BrowserWindow.h"

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace corvane {

class AppDelegate;
class AppModel;
class AppKitNoticePresenter;
class Defaults;
class MenuBarItem;
class QuitSignals;
class SingleInstance;

// The whole application: main() only makes one and runs the event loop, so a test makes
// the same. Building it takes the one-instance lock, then installs the settings, takes
// over from the earlier product (before anything touches the settings or the history),
// and puts in the notice presenter, the terms prompt, the file panels and the quit path.
// launch() then starts what runs. Main thread only, one at a time.
class CorvaneApp : public QObject {
    Q_OBJECT

public:
    explicit CorvaneApp(QStringList arguments, QObject *parent = nullptr);
    ~CorvaneApp() override;

    // False when another copy of Corvane runs: it has been asked to show its main window,
    // and this one has built nothing else.
    bool isFirstCopy() const { return firstCopy; }

    // Applies the theme, follows the windows, starts the app model and the services,
    // puts Corvane in the tray and opens the main window.
    void launch();

    // Brings the main window forward, opening it when it is closed.
    void showMainWindow();
    // Opens or brings forward the main window (none) or the window of the phone with that
    // history key.
    void openWindow(const std::optional<QString> &phoneKey);

    AppModel &model() const { return *model_; }

private:
    void installSeams();
    QWidget *makeContent(const WindowRole &role);
    // What the menus' file entries act through: the browser view of the active window.
    FileActions activeWindowActions() const;
    // The visible browser windows, most recently used first.
    static std::vector<BrowserCommands::ListedWindow> listedWindows();
    void terminate();
    // Draws the tray again whenever the phones or their states change.
    void followPhonesInTray();

    const QStringList arguments;
    bool firstCopy = false;
    std::unique_ptr<QuitSignals> quitSignals;
    std::unique_ptr<SingleInstance> instance;
    std::shared_ptr<Defaults> defaults;
    std::shared_ptr<AppKitNoticePresenter> notices;
    std::shared_ptr<AppModel> model_;
    std::unique_ptr<AppDelegate> delegate;
    std::unique_ptr<BrowserCommands> commands;
    std::unique_ptr<MenuBarItem> tray;
    QObject *phoneWatcher = nullptr;
    QPointer<BrowserWindow> mainWindow;
    std::map<QString, QPointer<BrowserWindow>> phoneWindows;
};

} // namespace corvane
