#pragma once

#include "MTPKit/codec/Date.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace mtpkit {

class LinkActivity;

// The bytes-moving layer under an MTPDevice: the two bulk pipes of one phone's MTP
// interface and its class requests. Every call blocks and is made from the device's
// own queue, one at a time. Failures throw MTPError.
//
// Stopping: a read or write that has to wait for the phone waits in slices of at most
// `waitSlice` and looks at the current stop token (currentStop()) after each slice that
// ended without the transfer. Once the work was stopped it gives the transfer up and
// fails with MTPError::cancelled, so that a stopped transaction takes its cancel path at
// once, whatever the time-out and whatever the phone does. What the phone has ready is
// still taken, so the drain after a cancel empties the pipe. The class requests are that
// cancel path and run to their own time-outs.
//
// Bytes that arrived are never thrown away: a read that fails (a time-out, a stall, an
// unplug, a stop) after some bytes arrived returns those bytes, and the failure is the
// next read's, which throws it without waiting. A write, cancelTransaction() or
// resetDevice() in between begins a new exchange and forgets it.
class MTPTransport {
public:
    // Both buffers hold this many bytes and are reused for every request.
    static constexpr std::size_t bufferSize = 1 << 20;
    // The longest a read or write waits before it looks at the current stop token again.
    static constexpr Seconds waitSlice{0.1};

    virtual ~MTPTransport() = default;

    // Filled by read(); after a read its first n bytes are the data received. A read may
    // bring its bytes in another buffer than the last one, so it is asked for after each.
    virtual std::span<std::uint8_t> inBuffer() = 0;
    // Callers fill its first `count` bytes before writeOutBuffer(count, …).
    virtual std::span<std::uint8_t> outBuffer() = 0;
    virtual std::size_t inPacketSize() const = 0;
    virtual std::size_t outPacketSize() const = 0;

    virtual void writeOutBuffer(std::size_t count, Seconds timeout) = 0;
    virtual void writeZeroLengthPacket() = 0;
    // Receives up to bufferSize bytes into inBuffer() and returns how many arrived (may be 0).
    virtual std::size_t read(Seconds timeout) = 0;
    // Trades inBuffer(), with the bytes of the last read, for `other`, which holds
    // bufferSize bytes, so that the caller may keep what arrived without copying it. False,
    // with nothing traded, where the buffer is not the transport's to give.
    virtual bool exchangeInBuffer(std::vector<std::uint8_t> & /*other*/) { return false; }
    // Abandons the transaction and brings the pipes back to idle; never throws.
    virtual void cancelTransaction(std::uint32_t transactionID) = 0;
    // Resets the phone's MTP function and brings the pipes back to idle; never throws.
    virtual void resetDevice() = 0;
    // Gives up the interface; the transport is not used afterwards.
    virtual void close() = 0;

protected:
    // exchangeInBuffer() for a transport that reads into a buffer of its own, `own`.
    static bool tradeBuffers(std::vector<std::uint8_t> &own, std::vector<std::uint8_t> &other) {
        if (other.size() != own.size())
            return false;
        own.swap(other);
        return true;
    }
};

// Makes the transport of one connection; given the device's LinkActivity.
using MTPTransportFactory = std::function<std::unique_ptr<MTPTransport>(std::shared_ptr<LinkActivity>)>;

} // namespace mtpkit
