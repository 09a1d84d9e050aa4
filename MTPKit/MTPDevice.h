#pragma once

#include "MTPKit/Clock.h"
#include "MTPKit/Date.h"
#include "MTPKit/LinkActivity.h"
#include "MTPKit/MTPDeviceInfo.h"
#include "MTPKit/MTPDiagnostics.h"
#include "MTPKit/MTPTransport.h"
#include "MTPKit/SerialQueue.h"
#include "MTPKit/USBOwner.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace mtpkit {

// The one object through which the application talks to one phone's MTP interface.
// Held by std::shared_ptr. Its work runs on its own serial queue, so one phone's
// transactions never interleave while different phones run in parallel: every member
// not marked thread-safe must be called on queue() (queue().runSync or submit). The
// current stop token of that job cancels a running transaction.
class MTPDevice {
public:
    // The answer of one transaction, whatever its code.
    struct Response {
        std::uint16_t code = 0;
        std::uint32_t transactionID = 0;
        std::vector<std::uint32_t> params;

        bool operator==(const Response &) const = default;
    };

    // A data phase sent to the phone. `fill` writes the next bytes into the range it is
    // given and returns how many it wrote: at least 1 while data remains, 0 or less when
    // the source ended. `progress`, when set, gets the payload bytes sent so far after
    // each chunk.
    struct Outgoing {
        using Fill = std::function<std::int64_t(std::span<std::uint8_t>)>;
        using Progress = std::function<void(std::uint64_t)>;

        Outgoing(std::uint64_t size, Fill fill, Progress progress = {});
        // A small data phase held in memory (a dataset, a new name).
        explicit Outgoing(std::vector<std::uint8_t> bytes);

        std::uint64_t size;
        Fill fill;
        Progress progress;
    };

    // Consumes one run of data-phase bytes before returning; the range lives in the
    // transport's buffer and is reused by the next read.
    using Sink = std::function<void(std::span<const std::uint8_t>)>;
    using OwnerLookup = std::function<std::optional<USBOwner>()>;

    // `id` names the queue; `factory` makes the transport whenever the link is opened;
    // `ownerLookup` backs currentOwner().
    MTPDevice(std::uint64_t id, MTPTransportFactory factory, OwnerLookup ownerLookup = {},
              std::shared_ptr<Clock> clock = Clock::system());
    ~MTPDevice();
    MTPDevice(const MTPDevice &) = delete;
    MTPDevice &operator=(const MTPDevice &) = delete;

    SerialQueue &queue() { return queue_; }

    // Opens the transport when there is none and an MTP session, and reads the phone's
    // DeviceInfo, which it keeps.
    MTPDeviceInfo open();
    // Ends the session and gives up the interface. Never throws.
    void close();
    MTPDiagnostics diagnostics() const;

    // Thread-safe.
    std::optional<MTPDeviceInfo> deviceInfo() const;
    LinkActivity &activity() const { return *activity_; }
    bool supportsPartialRead() const;
    // The other process that holds the phone's interface now, if any. Thread-safe.
    std::optional<USBOwner> currentOwner() const;

private:
    friend struct MTPDeviceProbe;

    struct ReceiveResult {
        // Set when the phone answered at once instead of sending data.
        std::optional<Response> answer;
        // Bytes that arrived after the data container: the start of the response.
        std::vector<std::uint8_t> leftover;
    };

    // Session.
    void ensureReady();
    std::uint16_t openSession();
    std::uint16_t openSessionAfterAlreadyOpen();
    void recordError(std::uint16_t operation, std::optional<std::uint16_t> code, std::string message);
    void setDeviceInfo(MTPDeviceInfo info);

    // Transactions.
    std::vector<std::uint8_t> fetch(std::uint16_t op, const std::vector<std::uint32_t> &params,
                                    Seconds timeout);
    std::uint64_t fetchPropertyU64(std::uint32_t handle, std::uint16_t property);
    Response transact(std::uint16_t op, const std::vector<std::uint32_t> &params, Outgoing *send,
                      const Sink &receive, Seconds timeout);
    std::uint32_t takeTransactionID(std::uint16_t op);
    void sendCommand(MTPTransport &transport, std::uint16_t op, std::uint32_t tid,
                     const std::vector<std::uint32_t> &params);
    void sendData(MTPTransport &transport, std::uint16_t op, std::uint32_t tid, Outgoing &outgoing);
    ReceiveResult receiveData(MTPTransport &transport, const Sink &sink, Seconds timeout);
    Response readResponse(MTPTransport &transport, std::vector<std::uint8_t> leftover, Seconds timeout);
    // Its protocol errors reach transact(), which marks the link for reconnection.
    static Response parseResponse(std::span<const std::uint8_t> bytes);
    static std::size_t readSkippingEmpty(MTPTransport &transport, Seconds timeout);

    const MTPTransportFactory transportFactory;
    const OwnerLookup ownerLookup;
    const std::shared_ptr<Clock> clock;
    const std::shared_ptr<LinkActivity> activity_;

    std::unique_ptr<MTPTransport> transport;
    std::uint32_t transactionID = 0;
    bool needsReconnect = false;
    std::vector<MTPDiagnostics::ErrorRecord> recentErrors;

    // Guards deviceInfo_, which is read from other threads.
    mutable std::mutex infoLock;
    std::optional<MTPDeviceInfo> deviceInfo_;

    // Last, so that it is destroyed first: jobs still queued run while the rest is alive.
    SerialQueue queue_;
};

} // namespace mtpkit
