#pragma once

#include <QPointer>

#include "app/phones/ConnectedDevice.h"

#include "MTPKit/codec/MTPStorage.h"

namespace corvane {

// What the Move to New Phone sheet starts from: the old phone and its storage, the phone
// held weakly.
class MoveModel {
public:
    MoveModel(ConnectedDevice &device, mtpkit::MTPStorage storage);

    QPointer<ConnectedDevice> device;
    mtpkit::MTPStorage storage;
};

} // namespace corvane
