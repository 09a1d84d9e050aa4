#include "MTPKit/MTPDevice.h"

#include "MTPKit/MTPError.h"
#include "MTPKit/MTPObjectFormat.h"
#include "MTPKit/MTPObjectProperty.h"
#include "MTPKit/MTPOp.h"
#include "MTPKit/MTPResponseCode.h"
#include "MTPKit/MTPWriter.h"

#include <utility>

namespace mtpkit {

namespace {

constexpr Seconds shortTimeout{30};
constexpr Seconds sendObjectTimeout{60};
constexpr Seconds deleteTimeout{120};

// The extension without its dot; a name that only starts with a dot has none.
std::string pathExtension(const std::string &name) {
    const std::string extension = std::filesystem::path(name).extension().string();
    return extension.empty() ? extension : extension.substr(1);
}

// 0 is no object and 0xFFFFFFFF stands for every object: a delete must never be sent for
// either, whatever a phone answered or a caller passed.
bool namesOneObject(std::uint32_t handle) { return handle != 0 && handle != 0xFFFFFFFF; }

} // namespace

MTPDevice::Response MTPDevice::perform(std::uint16_t op, const std::vector<std::uint32_t> &params,
                                       Outgoing *send, Seconds timeout) {
    return requireOK(op, transact(op, params, send, {}, timeout));
}

// The caller has made sure the link is ready.
std::uint32_t MTPDevice::createObject(const MTPNewObjectInfo &info, std::uint32_t parent) {
    Outgoing dataset(info.encoded());
    const Response response =
        perform(MTPOp::sendObjectInfo, {info.storageID, parent}, &dataset, shortTimeout);
    return response.params.size() >= 3 ? response.params[2] : 0;
}

std::uint32_t MTPDevice::createFolder(std::uint32_t storage, std::uint32_t parent, const std::string &name) {
    ensureReady();
    return createObject({storage, parent, name, MTPObjectFormat::association, 0, clock->now()}, parent);
}

std::uint32_t MTPDevice::upload(std::uint32_t storage, std::uint32_t parent, const std::string &name,
                                std::uint64_t size, std::optional<Date> modified, Outgoing::Fill fill,
                                Progress progress, std::function<void()> created) {
    ensureReady();
    const std::uint16_t format = MTPObjectFormat::forExtension(pathExtension(name));
    const std::uint32_t handle = createObject({storage, parent, name, format, size, modified}, parent);
    if (created)
        created();
    Outgoing file(size, std::move(fill), std::move(progress));
    try {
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
