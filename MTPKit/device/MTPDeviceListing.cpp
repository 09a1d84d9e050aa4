#include "MTPKit/device/MTPDevice.h"

#include "MTPKit/codec/MTPObjectProperty.h"
#include "MTPKit/codec/MTPOp.h"
#include "MTPKit/codec/MTPReader.h"
#include "MTPKit/codec/MTPResponseCode.h"
#include "MTPKit/codec/MTPRootHandle.h"
#include "MTPKit/files/detail/PartialObjects.h"
#include "MTPKit/runtime/CancellationError.h"
#include "MTPKit/runtime/MTPError.h"

#include <algorithm>
#include <array>
#include <unordered_set>

namespace mtpkit {

namespace {

constexpr Seconds datasetTimeout{30};
constexpr Seconds listTimeout{120};

constexpr std::uint16_t batteryLevelProperty = 0x5001;
// An ObjectInfo size of 4 GiB or more; the ObjectSize property then tells the real one.
constexpr std::uint64_t sizeBeyond32Bits = 0xFFFFFFFF;

// The properties a listing needs, one query each: a query for all properties at once
// costs phones far more.
constexpr std::array<std::uint16_t, 5> listingProperties = {
    MTPObjectProperty::objectFileName, MTPObjectProperty::parentObject, MTPObjectProperty::objectFormat,
    MTPObjectProperty::objectSize, MTPObjectProperty::dateModified};

// Property lists name the root by 0, not by the root handle.
std::uint32_t propListQueryHandle(std::uint32_t parent) { return parent == MTPRootHandle ? 0 : parent; }

// A device property value read by its width, as its data phase holds it alone: the
// battery level is a UInt8, yet some phones send it as a wider integer.
std::optional<std::uint64_t> unsignedValue(const std::vector<std::uint8_t> &data) {
    MTPReader reader(data);
    switch (data.size()) {
    case 1:
        return reader.u8();
    case 2:
        return reader.u16();
    case 4:
        return reader.u32();
    case 8:
        return reader.u64();
    default:
        return std::nullopt;
    }
}

double secondsSince(const Clock &clock, Date start) { return Seconds(clock.now() - start).count(); }

} // namespace

std::vector<MTPStorage> MTPDevice::storages() {
    ensureReady();
    const std::vector<std::uint8_t> idList = fetch(MTPOp::getStorageIDs, {}, datasetTimeout);
    const std::vector<std::uint32_t> ids = MTPReader(idList).u32Array();
    std::vector<MTPStorage> result;
    for (std::uint32_t id : ids) {
        // A storage slot without a usable medium, such as an empty card slot.
        if ((id & 0xFFFF) == 0)
            continue;
        result.push_back(MTPStorage::decode(id, fetch(MTPOp::getStorageInfo, {id}, datasetTimeout)));
    }
    return result;
}

MTPStorage MTPDevice::storageInfo(std::uint32_t storage) {
    ensureReady();
    return MTPStorage::decode(storage, fetch(MTPOp::getStorageInfo, {storage}, datasetTimeout));
}

std::optional<int> MTPDevice::batteryLevel() {
    ensureReady();
    const std::optional<MTPDeviceInfo> info = deviceInfo();
    if (!info || !info->deviceProperties.contains(batteryLevelProperty))
        return std::nullopt;
    const std::vector<std::uint8_t> data =
        fetch(MTPOp::getDevicePropValue, {batteryLevelProperty}, datasetTimeout);
    const std::optional<std::uint64_t> level = unsignedValue(data);
    if (!level || *level > 100)
        return std::nullopt;
    return static_cast<int>(*level);
}

MTPObject MTPDevice::objectInfo(std::uint32_t handle) {
    ensureReady();
    MTPObject object = MTPObject::decode(handle, fetch(MTPOp::getObjectInfo, {handle}, datasetTimeout));
    resolveLargeSize(object);
    return object;
}

// A phone that cannot tell the 64-bit size leaves the object marked as 4 GiB or more.
void MTPDevice::resolveLargeSize(MTPObject &object) {
    if (object.size != sizeBeyond32Bits)
        return;
    try {
        object.size = fetchPropertyU64(object.handle, MTPObjectProperty::objectSize);
    } catch (const MTPError &) {
    }
}

std::vector<MTPObject> MTPDevice::children(std::uint32_t storage, std::uint32_t parent) {
    ensureReady();
    if (propListMode == PropListMode::unknown) {
        const std::optional<MTPDeviceInfo> info = deviceInfo();
        if (!info || !info->supports(MTPOp::getObjectPropList))
            propListMode = PropListMode::unsupported;
    }
    if (propListMode != PropListMode::unsupported) {
        std::optional<std::vector<MTPObject>> listed = childrenViaPropList(storage, parent);
        if (listed) {
            if (!listed->empty() || propListMode == PropListMode::perProperty)
                return std::move(*listed);
            const std::optional<std::vector<std::uint32_t>> missed =
                handlesMissedByPropLists(storage, parent);
            if (!missed)
                return {};
            propListMode = PropListMode::unsupported;
            return objectsOf(*missed);
        }
    }
    return objectsOf(objectHandles(storage, parent));
}

// Some responders answer a property-list query for the folder alone, whatever depth was
// asked, so every folder would look empty. Until property lists have named a child, an
// empty one is checked against the folder's handles.
std::optional<std::vector<std::uint32_t>> MTPDevice::handlesMissedByPropLists(std::uint32_t storage,
                                                                              std::uint32_t parent) {
    std::vector<std::uint32_t> handles;
    try {
        handles = objectHandles(storage, parent);
    } catch (const MTPError &error) {
        // A phone that will not list handles has only its property lists to go by.
        if (error.kind() != MTPError::Kind::response)
            throw;
        return std::nullopt;
    }
    if (handles.empty())
        return std::nullopt;
    return handles;
}

std::vector<std::uint32_t> MTPDevice::objectHandles(std::uint32_t storage, std::uint32_t parent) {
    const std::vector<std::uint8_t> handleList =
        fetch(MTPOp::getObjectHandles, {storage, 0, parent}, listTimeout);
    return MTPReader(handleList).u32Array();
}

std::optional<std::unordered_set<std::uint32_t>> MTPDevice::rootHandles(std::uint32_t storage) {
    throwIfCancelled();
    try {
        const std::vector<std::uint32_t> handles = objectHandles(storage, MTPRootHandle);
        return std::unordered_set<std::uint32_t>(handles.begin(), handles.end());
    } catch (const MTPError &error) {
        if (error.kind() != MTPError::Kind::response)
            throw;
        return std::nullopt;
    }
}

std::vector<MTPObject> MTPDevice::objectsOf(const std::vector<std::uint32_t> &handles) {
    // Grows with the objects decoded: the phone's count of handles makes no room.
    std::vector<MTPObject> objects;
    for (std::uint32_t handle : handles) {
        throwIfCancelled();
        try {
            ensureReady();
            objects.push_back(
                MTPObject::decode(handle, fetch(MTPOp::getObjectInfo, {handle}, datasetTimeout)));
        } catch (const MTPError &error) {
            // Deleted on the phone since the handles were listed.
            if (error.responseCode() == MTPResponseCode::invalidObjectHandle)
                continue;
            throw;
        }
        resolveLargeSize(objects.back());
    }
    return objects;
}

// Empty when the phone refuses property lists; the mode then says so for good.
std::optional<std::vector<MTPObject>> MTPDevice::childrenViaPropList(std::uint32_t storage,
                                                                     std::uint32_t parent) {
    const std::uint32_t query = propListQueryHandle(parent);
    std::vector<std::uint16_t> properties(listingProperties.begin(), listingProperties.end());
    // A query at the root lists the roots of every storage (an SD card's folders next to
    // the internal storage's). The storage's own root handles, one query, tell which are
    // its and at its root, so the objects' parents need not be asked; a phone that will not
    // list them is asked each object's storage instead.
    std::optional<std::unordered_set<std::uint32_t>> roots;
    if (query == 0) {
        roots = rootHandles(storage);
        if (roots)
            std::erase(properties, MTPObjectProperty::parentObject);
        else
            properties.push_back(MTPObjectProperty::storageID);
    }

    // However the listing ends, what it merged is forgotten.
    struct Forget {
        PartialObjects &objects;
        ~Forget() { objects.clear(); }
    } forget{propLists};
    PartialObjects &objects = propLists;
    for (std::uint16_t property : properties) {
        throwIfCancelled();
        try {
            objects.merge(fetch(MTPOp::getObjectPropList, {query, 0, property, 0, 1}, listTimeout));
        } catch (const MTPError &error) {
            if (error.kind() != MTPError::Kind::response)
                throw;
            propListMode = PropListMode::unsupported;
            return std::nullopt;
        }
    }
    // Each object named was sent as a name of its own: room for them follows the bytes.
    std::vector<MTPObject> result;
    result.reserve(objects.named());
    objects.takeInOrder([&](std::uint32_t handle, PartialObject object) {
        // Depth 1 includes the folder itself.
        if (handle == query || object.name.empty())
            return;
        if ((object.parent && *object.parent != query) || (object.storage && *object.storage != storage) ||
            (roots && !roots->contains(handle)))
            return;
        result.push_back({.handle = handle,
                          .storageID = storage,
                          .parent = query,
                          .name = std::move(object.name),
                          .format = object.format,
                          .size = object.size,
                          .modified = object.modified,
                          .thumbFormat = 0});
    });
    if (!result.empty())
        propListMode = PropListMode::perProperty;
    return result;
}

MTPDevice::ListingTimes MTPDevice::listingTimes(std::uint32_t storage, std::uint32_t parent) {
    ensureReady();
    const std::uint32_t query = propListQueryHandle(parent);
    ListingTimes times;
    Date start = clock->now();
    times.counts = static_cast<int>(children(storage, parent).size());
    times.single = secondsSince(*clock, start);

    start = clock->now();
    try {
        PartialObjects objects;
        objects.merge(fetch(MTPOp::getObjectPropList, {query, 0, MTPObjectProperty::all, 0, 1}, listTimeout));
        int count = 0;
        objects.takeInOrder([&](std::uint32_t handle, const PartialObject &object) {
            count += handle != query && !object.name.empty();
        });
        times.all = ListingTimes::AllProperties{secondsSince(*clock, start), count};
    } catch (...) {
        times.all = std::current_exception();
    }
    return times;
}

std::vector<std::uint8_t> MTPDevice::thumbnail(std::uint32_t handle, std::size_t limit) {
    throwIfCancelled();
    ensureReady();
    return fetch(MTPOp::getThumb, {handle}, datasetTimeout, limit);
}

} // namespace mtpkit
