#pragma once

#include <QPointer>

#include "app/phones/ConnectedDevice.h"

#include "MTPKit/codec/MTPStorage.h"

namespace corvane {

// The app backup of one phone storage, for the Back Up Apps sheet. The phone is held
// weakly: it may be unplugged while the sheet is open.
class AppBackupModel {
public:
    AppBackupModel(ConnectedDevice &device, mtpkit::MTPStorage storage);

    // How many app-backup scans are under way, app-wide; work that must not interrupt them
    // waits while it is above 0.
    static inline int scanning = 0;

    QPointer<ConnectedDevice> device;
    mtpkit::MTPStorage storage;
};

} // namespace corvane
