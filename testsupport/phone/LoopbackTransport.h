#pragma once

#include "MTPKit/device/BulkTransport.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace mtpkit::sim {

class SimulatedPhone;

// An in-process transport to a SimulatedPhone through its PhoneLink. Reads follow the
// packet rules of a bulk pipe: a read ends when its buffer is full, at a message that is
// not a multiple of 512 bytes long, or at an empty message. Nothing here waits for real:
// where a transport would wait for the phone (it has nothing to send, or its pipe stopped
// without a stall), the transfer fails at once, with MTPError::cancelled when the current
// work was stopped (as a waiting transport would within a slice), else with the time-out
// error.
class LoopbackTransport final : public BulkTransport {
public:
    static constexpr const char *timedOut = "Timed out waiting for the phone";
    // The texts a USB transport gives for a stalled pipe and a phone that went away.
    static constexpr const char *stalled = "Pipe error";
    static constexpr const char *noDevice = "No such device (it may have been disconnected)";

    // Claims the phone (throws MTPError::transport while it is unplugged).
    LoopbackTransport(SimulatedPhone &phone, std::shared_ptr<LinkActivity> activity);

    void close() override;

private:
    void send(std::span<std::uint8_t> bytes, Seconds timeout) override;
    Received receive(std::vector<std::uint8_t> &into, Seconds timeout) override;
    void requestCancel(std::uint32_t transactionID) override;
    void requestReset() override;

    void checkConnected() const;

    SimulatedPhone &phone;
    std::uint64_t connection;
    bool closed = false;
};

} // namespace mtpkit::sim
