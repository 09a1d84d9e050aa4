#pragma once

#include <QPointer>

#include "app/phones/ConnectedDevice.h"

#include "MTPKit/codec/MTPStorage.h"

namespace corvane {

// Restoring an app backup of this computer onto one phone storage, for the Restore Apps
// sheet. The phone is held weakly: it may be unplugged while the sheet is open.
class RestoreAppsModel {
public:
    RestoreAppsModel(ConnectedDevice &device, mtpkit::MTPStorage storage);

    QPointer<ConnectedDevice> device;
    mtpkit::MTPStorage storage;
};

} // namespace corvane
