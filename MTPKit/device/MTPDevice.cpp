/*
 * Covers the device's construction, its teardown and the state it reports about itself. The
 * DeviceInfo is read and replaced under infoLock because other threads ask for it; the transport,
 * the transaction counter and the error list have no lock and rely on the serial queue.
 */
#include "MTPKit/device/MTPDevice.h"

#include "MTPKit/codec/MTPOp.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace mtpkit {

namespace {
constexpr std::size_t recentErrorLimit = 20;
} // namespace

MTPDevice::Outgoing::Outgoing(std::uint64_t size, Fill fill, Progress progress)
    : size(size), fill(std::move(fill)), progress(std::move(progress)) {}

// The member size is declared before fill, so the length is read before the vector is moved into
// the lambda. The lambda keeps its own offset: 10 bytes taken in ranges of 8 come as 8, 2 and then
// 0.
MTPDevice::Outgoing::Outgoing(std::vector<std::uint8_t> bytes)
    : size(bytes.size()), fill([bytes = std::move(bytes), offset = std::size_t{0}](
                                   std::span<std::uint8_t> into) mutable -> std::int64_t {
          std::size_t count = std::min(into.size(), bytes.size() - offset);
          std::memcpy(into.data(), bytes.data() + offset, count);
          offset += count;
          return static_cast<std::int64_t>(count);
      }) {}

// The activity is given this->clock because the parameter of the same name has been moved from by
// then.
MTPDevice::MTPDevice(std::uint64_t id, MTPTransportFactory factory, OwnerLookup ownerLookup,
                     std::shared_ptr<Clock> clock)
    : transportFactory(std::move(factory)), ownerLookup(std::move(ownerLookup)), clock(std::move(clock)),
      activity_(std::make_shared<LinkActivity>(this->clock)), queue_("Corvane.MTP." + std::to_string(id)) {}

MTPDevice::~MTPDevice() {
    // Behind every job still queued, so none of them finds the transport gone.
    queue_.runSync([this] {
        if (transport) {
            transport->close();
            transport.reset();
        }
    });
    // Waits until the queue has run its jobs, which may still trade this buffer with the
    // transport.
    BackgroundWriter::chunkBuffers().giveBack(std::move(spareIn));
}

MTPDiagnostics MTPDevice::diagnostics() const {
    std::optional<MTPDeviceInfo> info = deviceInfo();
    MTPDiagnostics result;
    result.interfaceOpen = transport != nullptr;
    // The session has no flag of its own; it is inferred from an open transport, a stored
    // DeviceInfo and no pending reconnection.
    result.sessionOpen = transport != nullptr && info && !needsReconnect;
    result.needsReconnect = needsReconnect;
    result.lastTransactionID = transactionID;
    if (info) {
        result.mtpExtension = info->vendorExtension;
        result.supportedOperations = static_cast<int>(info->operations.size());
    }
    result.supportsPartialRead = supportsPartialRead();
    result.recentErrors = recentErrors;
    return result;
}

void MTPDevice::recordError(std::uint16_t operation, std::optional<std::uint16_t> code, std::string message) {
    recentErrors.push_back({clock->now(), operation, code, std::move(message)});
    // Drops from the front, so the newest 20 stay: the 21st record pushes out the first.
    if (recentErrors.size() > recentErrorLimit)
        recentErrors.erase(recentErrors.begin(), recentErrors.end() - recentErrorLimit);
}

std::optional<MTPDeviceInfo> MTPDevice::deviceInfo() const {
    std::lock_guard guard(infoLock);
    return deviceInfo_;
}

void MTPDevice::setDeviceInfo(MTPDeviceInfo info) {
    std::lock_guard guard(infoLock);
    deviceInfo_ = std::move(info);
}

std::optional<bool> MTPDevice::lists(std::uint16_t op) const {
    std::lock_guard guard(infoLock);
    if (!deviceInfo_)
        return std::nullopt;
    return deviceInfo_->supports(op);
}

bool MTPDevice::supportsPartialRead() const {
    // Queries deviceInfo_ directly instead of through lists(), which locks infoLock itself; a
    // std::mutex must not be locked twice by one thread.
    std::lock_guard guard(infoLock);
    return deviceInfo_ && (deviceInfo_->supports(MTPOp::getPartialObject64) ||
                           deviceInfo_->supports(MTPOp::getPartialObject));
}

std::optional<USBOwner> MTPDevice::currentOwner() const {
    if (!ownerLookup)
        return std::nullopt;
    return ownerLookup();
}

} // namespace mtpkit
