#include "app/phones/ShownName.h"

#include "app/phones/ConnectedDevice.h"

namespace corvane {

QString shownName(const ConnectedDevice &device) { return device.nickname().value_or(device.name()); }

} // namespace corvane
