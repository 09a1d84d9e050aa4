#pragma once

#include <QPointer>
#include <QWidget>

#include "MTPKit/usb/USBOwner.h"

#include <functional>

class QVBoxLayout;

namespace corvane {

class ConnectedDevice;

// The detail area for a phone that is attached but not ready: what it is doing or waiting
// for, and the way out. Follows the phone's state and names.
class DeviceStatusView : public QWidget {
    Q_OBJECT

public:
    // How "Quit {owner}" asks the owner to quit.
    using QuitOwner = std::function<void(const mtpkit::USBOwner &owner)>;

    explicit DeviceStatusView(ConnectedDevice *device, QWidget *parent = nullptr,
                              QuitOwner quitOwner = askToQuit);

    // Asks the owner's process to end, only while that process ID still names a process of
    // ours with the owner's name: an ID read a while ago may have been handed on since.
    static void askToQuit(const mtpkit::USBOwner &owner);

private:
    void rebuild();
    // The phone's current owner is asked to quit, if it still holds the phone.
    void quitOwnerNow();
    void tryAgain();

    QPointer<ConnectedDevice> device;
    QuitOwner quitOwner;
    QVBoxLayout *layout;
    QWidget *content = nullptr;
};

} // namespace corvane
