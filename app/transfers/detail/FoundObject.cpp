/*
 * Deletes a phone object found earlier only after asking the phone about its handle again and
 * comparing the answer with what was recorded, since the handle alone does not prove it is the
 * same file.
 */
#include "app/transfers/detail/FoundObject.h"

#include "app/platform/Awaited.h"
#include "app/platform/DeviceCall.h"
#include "app/transfers/detail/PhoneLoss.h"

#include "MTPKit/codec/MTPObject.h"
#include "MTPKit/codec/MTPRootHandle.h"
#include "MTPKit/device/MTPDevice.h"

namespace corvane {

namespace {

// A phone reports the objects of a storage's root with the parent 0.
std::uint32_t folderOf(std::uint32_t parent) { return parent == mtpkit::MTPRootHandle ? 0 : parent; }

} // namespace

bool FoundObject::isStill(const mtpkit::MTPObject &now) const {
    // Both parents pass through folderOf, so a file found under MTPRootHandle still matches when
    // the phone now reports parent 0. A folder never matches, even with the same name and place.
    return now.handle == handle && now.storageID == storage && folderOf(now.parent) == folderOf(parent) &&
           now.name == name && !now.isFolder();
}

// `found` is taken by value so that it lives in the coroutine across both waits.
QCoro::Task<bool> FoundObject::deleteIfUnmoved(std::shared_ptr<mtpkit::MTPDevice> mtp, FoundObject found) {
    const Awaited<mtpkit::MTPObject> now = co_await awaited(deviceCall(
        mtp, {}, [handle = found.handle](mtpkit::MTPDevice &phone) { return phone.objectInfo(handle); }));
    if (now.failed()) {
        if (PhoneLoss::meansPhoneAway(now.error()))
            std::rethrow_exception(now.error());
        // The phone no longer knows the handle: the object went meanwhile.
        co_return false;
    }
    if (!found.isStill(now.value()))
        co_return false;
    co_await deviceCall(mtp, {},
                        [handle = found.handle](mtpkit::MTPDevice &phone) { phone.deleteObject(handle); });
    co_return true;
}

} // namespace corvane
