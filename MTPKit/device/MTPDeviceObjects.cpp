#include "MTPKit/device/MTPDevice.h"

#include "MTPKit/codec/MTPObjectProperty.h"
#include "MTPKit/codec/MTPOp.h"
#include "MTPKit/codec/MTPResponseCode.h"
#include "MTPKit/codec/MTPWriter.h"
#include "MTPKit/runtime/MTPError.h"

#include <utility>

namespace mtpkit {

namespace {

constexpr Seconds shortTimeout{30};
constexpr Seconds sendObjectTimeout{60};
constexpr Seconds deleteTimeout{120};

// 0 is no object and 0xFFFFFFFF stands for every object: a delete must never be sent for
// either, whatever a phone answered or a caller passed.
bool namesOneObject(std::uint32_t handle) { return handle != 0 && handle != 0xFFFFFFFF; }

} // namespace

MTPDevice::Response MTPDevice::perform(std::uint16_t op, const std::vector<std::uint32_t> &params,
                                       Outgoing *send, Seconds timeout) {
    return requireOK(op, transact(op, params, send, {}, timeout));
}

// The caller has made sure the link is ready. The handle is what the phone answered, which
// may name no object.
std::uint32_t MTPDevice::createObject(const MTPNewObjectInfo &info, std::uint32_t parent) {
    Outgoing dataset(info.encoded());
    const Response response =
        perform(MTPOp::sendObjectInfo, {info.storageID, parent}, &dataset, shortTimeout);
    return response.params.size() >= 3 ? response.params[2] : 0;
}

// The phone made an object but did not say which: nothing may be done with it by handle
// (0 would stand for the storage's root), and the link is brought back to a known state
// as after any protocol error.
MTPError MTPDevice::unnamedNewObject() {
    MTPError error = MTPError::protocolError("The phone did not say which object it made");
    needsReconnect = true;
    recordError(MTPOp::sendObjectInfo, std::nullopt, error.description());
    return error;
}

std::uint32_t MTPDevice::createFolder(std::uint32_t storage, std::uint32_t parent, const std::string &name) {
    ensureReady();
    const std::uint32_t handle =
        createObject(MTPNewObjectInfo::folder(storage, parent, name, clock->now()), parent);
    if (!namesOneObject(handle))
        throw unnamedNewObject();
    return handle;
}

std::uint32_t MTPDevice::upload(std::uint32_t storage, std::uint32_t parent, const std::string &name,
                                std::uint64_t size, std::optional<Date> modified, Outgoing::Fill fill,
                                Progress progress, std::function<void()> created) {
    ensureReady();
    const std::uint32_t handle =
        createObject(MTPNewObjectInfo::file(storage, parent, name, size, modified), parent);
    Outgoing file(size, std::move(fill), std::move(progress));
    try {
        // An object exists from here on, named or not: the caller is told before anything
        // else can fail, and a failure of its own removes the object like any other.
        if (created)
            created();
        if (!namesOneObject(handle))
            throw unnamedNewObject();
        perform(MTPOp::sendObject, {}, &file, sendObjectTimeout);
    } catch (...) {
        // A half-written file is no file. After a link fault the phone is in no state to
        // be asked, and the caller deals with what was left.
        if (namesOneObject(handle) && !needsReconnect) {
            try {
                perform(MTPOp::deleteObject, {handle, 0}, nullptr, shortTimeout);
            } catch (const MTPError &) {
            }
        }
        throw;
    }
    return handle;
}

void MTPDevice::deleteObject(std::uint32_t handle) {
    if (!namesOneObject(handle))
        throw MTPError::response(MTPOp::deleteObject, MTPResponseCode::invalidObjectHandle);
    ensureReady();
    perform(MTPOp::deleteObject, {handle, 0}, nullptr, deleteTimeout);
}

void MTPDevice::rename(std::uint32_t handle, const std::string &to) {
    ensureReady();
    MTPWriter name;
    name.string(to);
    Outgoing data(std::move(name).bytes());
    perform(MTPOp::setObjectPropValue, {handle, MTPObjectProperty::objectFileName}, &data, shortTimeout);
}

} // namespace mtpkit
