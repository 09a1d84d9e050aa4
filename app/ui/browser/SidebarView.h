#pragma once

#include <QPointer>
#include <QWidget>

#include "app/appmodel/EjectedPhone.h"
#include "app/appmodel/StorageRef.h"
#include "app/appmodel/WindowRole.h"
#include "app/ui/kit/MenuCommand.h"
#include "app/ui/status/DeviceStatusView.h"

#include "MTPKit/codec/MTPStorage.h"

#include <optional>
#include <vector>

class QDialog;
class QLabel;
class QVBoxLayout;

namespace corvane {

class AlertDialog;
class AppModel;
class ConnectedDevice;
class StorageRow;
class TransferSummaryButton;

// The left column of a browser window: a section per phone of the window, its storages as
// the rows that select what the window browses, a short status while it is not ready, and
// in the main window the phones the user ejected. A right click on a phone's header or
// storage opens the phone menu; its prompt and sheets belong to this column and hold the
// phone weakly, so a phone that goes away leaves them with nothing to act on.
class SidebarView : public QWidget {
    Q_OBJECT

public:
    SidebarView(AppModel &model, WindowRole role,
                DeviceStatusView::QuitOwner quitOwner = DeviceStatusView::askToQuit,
                QWidget *parent = nullptr);

    // The one line shown when the window has nothing to list; empty otherwise.
    QString placeholder() const;
    std::vector<StorageRow *> storageRows() const;
    // The phone menu, for a phone and the storage whose row it opened on (none from the
    // phone's header).
    MenuCommands phoneMenu(ConnectedDevice &device, std::optional<mtpkit::MTPStorage> storage);
    void startRenaming(ConnectedDevice &device);
    // The prompt or sheet this column has open, if any.
    QDialog *openDialog() const { return dialog; }
    // Shown after a pending sheet: one at a time.
    void present(QDialog *sheet);

private:
    void scheduleRebuild();
    void rebuild();
    void watch();
    QWidget *phoneSection(ConnectedDevice &device);
    QWidget *header(ConnectedDevice &device);
    QWidget *stateContent(ConnectedDevice &device);
    QWidget *notConnectedSection();
    QWidget *ejectedSection(const EjectedPhone &phone);
    void showMenu(ConnectedDevice &device, std::optional<mtpkit::MTPStorage> storage, const QPoint &at);
    void select(const StorageRef &ref);
    void openPhoneStorage(ConnectedDevice &device, const mtpkit::MTPStorage &storage);
    void openFreeUpSpace(QPointer<ConnectedDevice> device);

    AppModel &model;
    const WindowRole role;
    DeviceStatusView::QuitOwner quitOwner;
    QVBoxLayout *list;
    QWidget *content = nullptr;
    QLabel *placeholderLabel = nullptr;
    TransferSummaryButton *summary = nullptr;
    QObject *watcher = nullptr;
    bool rebuildQueued = false;
    QPointer<QDialog> dialog;
};

} // namespace corvane
