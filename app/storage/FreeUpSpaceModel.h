#pragma once

#include <QPointer>

#include "app/phones/ConnectedDevice.h"

namespace corvane {

// What the Free Up Space sheet works on: one phone, held weakly.
class FreeUpSpaceModel {
public:
    explicit FreeUpSpaceModel(ConnectedDevice &device);

    QPointer<ConnectedDevice> device;
};

} // namespace corvane
