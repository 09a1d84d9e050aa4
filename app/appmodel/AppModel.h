#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include "app/appmodel/AwayPhone.h"
#include "app/appmodel/EjectedPhone.h"
#include "app/appmodel/StorageRef.h"
#include "app/appmodel/WindowRole.h"
#include "app/appmodel/WindowState.h"
#include "app/autocopy/AppModelLink.h"
#include "app/autocopy/CopyReports.h"
#include "app/foldersync/FolderSync.h"
#include "app/phones/ConnectedDevice.h"
#include "app/phones/DeviceDiscovery.h"
#include "app/platform/Installed.h"
#include "app/platform/StoredTask.h"
#include "app/transfers/TransferHost.h"
#include "app/transfers/TransferManager.h"

#include "MTPKit/codec/Date.h"
#include "MTPKit/usb/MTPInterfaceDescriptor.h"

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace corvane {

class BrowserModel;
class PartialJournal;
class TransferHistory;

// The application's model: it owns the connected phones, the state of every window and
// the browser of every phone storage, the transfer manager, the folder pairs and the copy
// runs. It turns the discovery's attach and detach reports into phones, routes phones to
// windows, starts the shared services at launch and flushes them at quit, and closes the
// session of idle phones while no window is shown, so that other programs can use them.
// Main thread only.
class AppModel : public QObject, public AppModelLink, public TransferHost {
    Q_OBJECT
    Q_PROPERTY(
        std::vector<std::shared_ptr<corvane::ConnectedDevice>> devices READ devices NOTIFY devicesChanged)
    Q_PROPERTY(std::set<QString> phoneWindows READ phoneWindows NOTIFY phoneWindowsChanged)
    Q_PROPERTY(corvane::WindowRole activeRole READ activeRole WRITE setActiveRole NOTIFY activeRoleChanged)
    Q_PROPERTY(std::vector<QString> windowsToOpen READ windowsToOpen WRITE setWindowsToOpen NOTIFY
                   windowsToOpenChanged)
    Q_PROPERTY(int mainWindowRequests READ mainWindowRequests NOTIFY mainWindowRequestsChanged)
    Q_PROPERTY(
        bool hasVisibleWindow READ hasVisibleWindow WRITE setHasVisibleWindow NOTIFY hasVisibleWindowChanged)
    Q_PROPERTY(std::vector<corvane::EjectedPhone> ejected READ ejected NOTIFY ejectedChanged)
    Q_PROPERTY(QPointer<corvane::ConnectedDevice> ejectRequest READ ejectRequest WRITE setEjectRequest NOTIFY
                   ejectRequestChanged)

public:
    using Device = std::shared_ptr<ConnectedDevice>;
    // A location: the storage's display name, then the folder names from its root.
    using Location = std::vector<QString>;

    // How often idle phones are looked at while no window is shown.
    static constexpr mtpkit::Seconds idleInterval{10.0};
    // How long a phone window restored without its phone waits for it.
    static constexpr mtpkit::Seconds restoredWindowWait{8.0};
    static constexpr mtpkit::Seconds journalFlushBound{1.0};
    static constexpr mtpkit::Seconds phoneCloseBound{3.0};

    // The application's model, made on first use and never destroyed, unless a test
    // installed its own.
    static AppModel &shared();
    using Scope = Installed<AppModel>::Scope;

    // Without a discovery the model watches USB, and the virtual phones' folder when
    // CORVANE_VIRTUAL_PHONES names one. Without a journal the transfer manager makes the
    // application's own.
    explicit AppModel(std::unique_ptr<DeviceDiscovery> discovery = nullptr,
                      std::shared_ptr<PartialJournal> journal = nullptr, QObject *parent = nullptr);
    ~AppModel() override;

    // Acts the first time only: logs the start, cleans up partial files an earlier run
    // left, starts the discovery, hooks the quit steps and starts the idle loop.
    void start();

    // --- Phones ---

    const std::vector<Device> &devices() const { return devices_; }
    ConnectedDevice *device(std::uint64_t registryID) const override;
    // The transfer manager's questions and reports.
    ConnectedDevice *readyDevice(const QString &historyKey) const override;
    void uploadFinished(std::uint64_t deviceID, std::uint32_t storageID, std::uint32_t parent,
                        const std::optional<mtpkit::MTPObject> &made) override;
    void itemFinished(const TransferManager::Item &item) override;
    // Whether the phone has work that needs its session open: a queued or running
    // transfer, or a folder pair being planned.
    bool isBusy(const ConnectedDevice &device) const;

    const std::vector<EjectedPhone> &ejected() const { return ejected_; }
    // The phone whose eject the interface asks the user to confirm; the model never sets it.
    const QPointer<ConnectedDevice> &ejectRequest() const { return ejectRequest_; }
    void setEjectRequest(QPointer<ConnectedDevice> device);

    // The user ejected the phone: its transfers stop, it leaves the windows and is listed
    // as ejected until it is unplugged or reconnected.
    void eject(ConnectedDevice &device);
    // Attaches an ejected phone again when it is still plugged in; forgets it either way.
    void reconnect(EjectedPhone phone);
    // Lists every open folder of the phone again.
    void refreshBrowsers(const ConnectedDevice &device) override;

    // --- Services ---

    TransferManager &transfers() const override { return *transfers_; }
    TransferHistory &history() const { return *history_; }
    FolderSync &folderSync() const { return *folderSync_; }
    CopyReports &copyReports() const override { return *copyReports_; }
    void folderCopied(const CopyPlan &plan, const QString &historyKey) override;
    void showTransfers(const QString &historyKey) override;
    std::optional<bool> appBackupOnConnect(const QString &historyKey) const override;
    QCoro::Task<std::optional<CopyPlan>> planAppBackup(ConnectedDevice &device,
                                                       std::stop_token stop) override;
    std::vector<QUuid> foldersOnConnect(const ConnectedDevice &device) override;
    QCoro::Task<std::optional<CopyPlan>> planFolder(QUuid id, ConnectedDevice &device,
                                                    std::stop_token stop) override;
    DeviceDiscovery &discovery() const { return *discovery_; }

    // How long quitting waits for the phones' sessions to close; tests shorten it.
    void setPhoneCloseWait(mtpkit::Seconds wait) { phoneCloseWait = wait; }

    // --- Windows ---

    const std::set<QString> &phoneWindows() const { return phoneWindows_; }
    const WindowRole &activeRole() const { return activeRole_; }
    void setActiveRole(WindowRole role);
    // History keys of phone windows the interface is asked to open; it empties the list.
    const std::vector<QString> &windowsToOpen() const { return windowsToOpen_; }
    void setWindowsToOpen(std::vector<QString> keys);
    // Each increment asks the interface to open or bring up the main window.
    int mainWindowRequests() const { return mainWindowRequests_; }
    // Kept by the interface: some window that is not a dialog, tool or popup is visible
    // or minimised.
    bool hasVisibleWindow() const { return hasVisibleWindow_; }
    void setHasVisibleWindow(bool visible);

    // The window's state, made on first use.
    WindowState &state(const WindowRole &role);
    // The connected phones a window shows, in attach order.
    std::vector<Device> devices(const WindowRole &role) const;
    // The browser of a storage of a connected phone, made on first use.
    BrowserModel *browser(const StorageRef &ref);
    // The browser of the active window's selection.
    BrowserModel *selectedBrowser();
    // The main window's selection, whatever window is active.
    std::optional<StorageRef> selection() const;
    void setSelection(std::optional<StorageRef> selection);
    // While none of the window's phones is connected: the phone it showed when that phone
    // was unplugged, for as long as copies its loss cut off wait for it.
    std::optional<AwayPhone> awayWithCopies(const WindowRole &role) const;
    // Whether the window has transfers to show: it has a phone, or one away with copies.
    bool hasTransfersPanel(const WindowRole &role) const;
    // The transfers panel of the active window.
    bool showTransfers() const;
    void setShowTransfers(bool show);

    void showMainWindow();
    // The title of a phone's window; always some text.
    QString phoneWindowName(const QString &key) const;
    bool canMoveToNewWindow(const ConnectedDevice &device) const;
    void moveToNewWindow(const ConnectedDevice &device);
    // Takes a phone's window back into the main window and asks for the main window.
    void moveToMainWindow(const QString &key);
    // The same for a phone window the person closed: the main window, maybe closed as
    // well, is not asked for.
    void handBackToMainWindow(const QString &key);
    // A phone window's content was shown: one the system restored is adopted.
    void phoneWindowAppeared(const QString &key);
    // Gives windows without a selection a ready phone's storage.
    void selectFirstStorageIfNeeded();

signals:
    void devicesChanged();
    void phoneWindowsChanged();
    void activeRoleChanged();
    void windowsToOpenChanged();
    void mainWindowRequestsChanged();
    void hasVisibleWindowChanged();
    void ejectedChanged();
    void ejectRequestChanged();

private:
    void setDevices(std::vector<Device> devices);
    void setPhoneWindows(std::set<QString> keys);
    void setMainWindowRequests(int requests);
    void setEjected(std::vector<EjectedPhone> phones);

    // --- Start, quit and idle phones ---

    void quit();
    void closePhonesOnQuit();
    void windowVisibilityChanged();
    void releaseIdlePhones();
    static QCoro::Task<> idleLoop(QPointer<AppModel> self, std::stop_token stop);
    static QCoro::Task<> resumePhone(QPointer<AppModel> self, Device device);

    // --- Arrival and departure ---

    void attach(const mtpkit::MTPInterfaceDescriptor &descriptor,
                const DeviceDiscovery::DeviceFactory &makeDevice);
    static QCoro::Task<> connectPhone(QPointer<AppModel> self, Device device);
    static QCoro::Task<> checkOnConnect(QPointer<AppModel> self, Device device);
    // The backup kinds a phone has saved settings for, photos first.
    static std::vector<BackupStatus::Kind> backupKinds(const QString &historyKey);
    void phoneBecameReady(ConnectedDevice &device);
    void openForReadyPhone(const ConnectedDevice &device);
    // With "resumeTransfers" on, queues the transfers the phone's loss cut off again; with
    // it off, ends them for good.
    void resumeInterrupted(ConnectedDevice &device);
    void routeReadyPhone(ConnectedDevice &device);
    void detach(std::uint64_t registryID);
    // Over the phone's own window when it has one; its Show Transfers opens that window's panel.
    void phoneStoppedSharing(const QString &key, const QString &name, int cutOff, bool resumes);
    // Drops the phone and its browsers.
    void forget(const ConnectedDevice &device);
    bool mainWindowShows(const ConnectedDevice &device);
    Location locationOf(const BrowserModel &browser) const;
    std::vector<BrowserModel *> browsersOf(std::uint64_t deviceID) const;

    // --- Routing ---

    void show(const ConnectedDevice &device);
    bool select(const Location &location, const ConnectedDevice &device, WindowState &window);
    static QCoro::Task<> restore(QPointer<BrowserModel> browser, std::vector<QString> folders);
    static QCoro::Task<> foldBackLater(QPointer<AppModel> self, QString key);
    // The first connected phone with this history key.
    Device firstWithKey(const QString &key) const;
    Device held(std::uint64_t registryID) const;

    const std::shared_ptr<TransferHistory> history_;
    std::unique_ptr<FolderSync> folderSync_;
    std::unique_ptr<CopyReports> copyReports_;
    std::unique_ptr<TransferManager> transfers_;
    std::unique_ptr<DeviceDiscovery> discovery_;

    std::vector<Device> devices_;
    std::set<QString> phoneWindows_;
    WindowRole activeRole_;
    std::vector<QString> windowsToOpen_;
    int mainWindowRequests_ = 0;
    bool hasVisibleWindow_ = false;
    std::set<std::uint64_t> autoOpened;
    std::map<WindowRole, std::unique_ptr<WindowState>> windowStates;
    std::map<QString, QString> phoneWindowNames;
    std::map<QString, Location> phoneWindowLocations;
    std::vector<EjectedPhone> ejected_;
    QPointer<ConnectedDevice> ejectRequest_;
    // Dropped before the phones they browse.
    std::map<StorageRef, std::unique_ptr<BrowserModel>> browsers;
    bool started = false;
    bool quitting = false;
    std::optional<QString> reselectKey;
    // Where the main window was in the phone to select again.
    std::optional<Location> reselectLocation;
    mtpkit::Seconds phoneCloseWait = phoneCloseBound;
    StoredTask idle;
};

} // namespace corvane
