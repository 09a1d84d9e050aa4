#pragma once

#include "MTPKit/device/MTPTransport.h"
#include "MTPKit/runtime/MTPError.h"

#include <memory>
#include <optional>

namespace mtpkit {

// What every transport shares above its own pipes: the two reusable buffers, telling the
// link's activity of each wait, and keeping the bytes of a read that failed part-way
// while its failure waits for the next read. A transport supplies the moves on its pipes
// and its class requests.
class BulkTransport : public MTPTransport {
public:
    std::span<std::uint8_t> inBuffer() final { return in; }
    std::span<std::uint8_t> outBuffer() final { return out; }
    std::size_t inPacketSize() const final { return inPacket; }
    std::size_t outPacketSize() const final { return outPacket; }
    bool exchangeInBuffer(std::vector<std::uint8_t> &other) final { return tradeBuffers(in, other); }

    void writeOutBuffer(std::size_t count, Seconds timeout) final;
    void writeZeroLengthPacket() final;
    std::size_t read(Seconds timeout) final;
    void cancelTransaction(std::uint32_t transactionID) final;
    void resetDevice() final;

protected:
    // How one read on the bulk-in pipe ended: the bytes it moved, and its failure when it
    // did not complete (those bytes may still be some).
    struct Received {
        std::size_t moved = 0;
        std::optional<MTPError> failure;
    };

    static constexpr Seconds zeroLengthPacketTimeout{5};

    explicit BulkTransport(std::shared_ptr<LinkActivity> activity);

    // Sizes the pipes report once the transport has found them.
    void setPacketSizes(std::size_t inSize, std::size_t outSize);

    // One transfer on the bulk-out pipe; an empty one is a zero-length packet. Throws
    // MTPError when it does not go through whole.
    virtual void send(std::span<std::uint8_t> bytes, Seconds timeout) = 0;
    // One read on the bulk-in pipe into `into`, by the packet rules of a bulk pipe. A
    // transport that reads into buffers of its own may instead trade `into` for the one
    // that holds the bytes, of the same size.
    virtual Received receive(std::vector<std::uint8_t> &into, Seconds timeout) = 0;
    // The class requests that abandon a transaction or reset the phone's MTP function,
    // bringing the pipes back to idle; they never throw.
    virtual void requestCancel(std::uint32_t transactionID) = 0;
    virtual void requestReset() = 0;

private:
    std::shared_ptr<LinkActivity> activity;
    std::vector<std::uint8_t> in;
    std::vector<std::uint8_t> out;
    std::size_t inPacket = 0;
    std::size_t outPacket = 0;
    // The failure of a read that still returned the bytes before it; the next read's.
    std::optional<MTPError> pendingFailure;
};

} // namespace mtpkit
