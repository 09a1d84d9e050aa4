#pragma once

#include <QPointer>

#include "app/phones/ConnectedDevice.h"

#include "MTPKit/codec/MTPStorage.h"

namespace corvane {

// What the Phone Storage sheet looks at: one storage of one phone. The phone is held
// weakly: it may be unplugged while the sheet is open.
class PhoneStorageModel {
public:
    PhoneStorageModel(ConnectedDevice &device, mtpkit::MTPStorage storage);

    QPointer<ConnectedDevice> device;
    mtpkit::MTPStorage storage;
};

} // namespace corvane
