#pragma once

#include <QPointer>
#include <QWidget>

#include "app/appmodel/StorageRef.h"
#include "app/appmodel/WindowRole.h"

#include <functional>
#include <optional>

class QSplitter;
class QVBoxLayout;

namespace corvane {

class AlertDialog;
class AppModel;
class BrowserView;
class KeyWindowReporter;
class ConnectedDevice;
class SidebarView;
class TransfersView;

// The content of every browser window: the main window, or one phone's own window. The
// sidebar of the window's phones beside a detail that is the selected storage's browser or
// a view of why there is nothing to browse. It asks before ejecting a busy phone (in the
// active window only), tells the app model which window is active, and answers the app
// model's window requests.
class ContentView : public QWidget {
    Q_OBJECT

public:
    // Opens (or brings forward) the main window for none, else the window of the phone with
    // that history key.
    using OpenWindow = std::function<void(const std::optional<QString> &phoneKey)>;

    enum class Detail { browser, disconnectedPhone, noDevice, deviceStatus, selectStorage };
    struct DetailState {
        bool hasBrowser = false;
        bool isPhoneWindow = false;
        bool hasPhones = false;
        bool allReady = true;
    };
    // First match wins.
    static Detail chooseDetail(const DetailState &state);

    ContentView(AppModel &model, WindowRole role, OpenWindow openWindow, QWidget *parent = nullptr);
    ~ContentView() override;

    const WindowRole &role() const { return role_; }
    AppModel &appModel() const { return model; }
    Detail detail() const { return shown; }
    BrowserView *browserView() const { return browser; }
    SidebarView *sidebar() const { return sidebar_; }
    // The transfers panel while the window shows it.
    TransfersView *transfersPanel() const;
    AlertDialog *ejectConfirmation() const;
    // The window's name in lists of windows.
    QString windowListTitle() const;
    // Opens the phone windows the app model asked for, each once.
    void openRequestedWindows();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void scheduleRefresh();
    void refresh();
    void showDetail();
    void showTitle();
    void watchPhones();
    void phonesChanged();
    void phoneWindowsChanged();
    void askAboutEject();
    // Shows the transfers panel while the window state asks for it and the window has a
    // phone, or one unplugged with copies waiting, and keeps it on that phone.
    void showPanel();
    ConnectedDevice *panelDevice() const;
    void appeared();

    AppModel &model;
    const WindowRole role_;
    OpenWindow openWindow;
    SidebarView *sidebar_;
    QSplitter *split;
    QVBoxLayout *detailColumn;
    QWidget *detailView = nullptr;
    BrowserView *browser = nullptr;
    std::optional<StorageRef> browsing;
    Detail shown = Detail::noDevice;
    QPointer<AlertDialog> confirmation;
    QPointer<TransfersView> panel;
    KeyWindowReporter *reporter = nullptr;
    QObject *phoneWatcher = nullptr;
    bool refreshQueued = false;
    bool hasAppeared = false;
    bool hadNoPhone = true;
    std::vector<int> lastStates;
};

} // namespace corvane
