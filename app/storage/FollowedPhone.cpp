/*
 * Keeps a guarded pointer to the phone object, and the key and name that outlive it. Asking for
 * the current phone is also what moves the pointer to a new connection and refreshes the
 * remembered name.
 */
#include "app/storage/FollowedPhone.h"

#include "app/autocopy/AppModelLink.h"
#include "app/phones/ConnectedDevice.h"
#include "app/phones/ShownName.h"

namespace corvane {

FollowedPhone::FollowedPhone(ConnectedDevice &device)
    : device(&device), key(device.historyKey()), lastName(shownName(device)) {}

QString FollowedPhone::name() const { return device ? shownName(*device) : lastName; }

ConnectedDevice *FollowedPhone::current() {
    if (device && device->state().kind == ConnectedDevice::State::Kind::ready)
        return device;
    // Saved while the object still exists, since it may be deleted before the name is next asked
    // for.
    if (device)
        lastName = shownName(*device);
    // A phone that came back is a new object, on a new connection.
    if (AppModelLink *model = AppModelLink::model())
        if (ConnectedDevice *back = model->readyDevice(key))
            device = back;
    return device && device->state().kind == ConnectedDevice::State::Kind::ready ? device.data() : nullptr;
}

} // namespace corvane
