/*
 * Marks hidden characters after choosing the name, so nicknames are treated like model names.
 */
#include "app/phones/ShownName.h"

#include "app/phones/ConnectedDevice.h"
#include "app/platform/ShownText.h"

namespace corvane {

QString shownName(const ConnectedDevice &device) {
    return ShownText::of(device.nickname().value_or(device.name()));
}

} // namespace corvane
