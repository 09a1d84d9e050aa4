#include "testsupport/phone/LoopbackTransport.h"

#include "MTPKit/codec/MTPWriter.h"
#include "MTPKit/device/LinkActivity.h"
#include "MTPKit/runtime/MTPError.h"
#include "MTPKit/runtime/StopScope.h"
#include "testsupport/phone/SimulatedPhone.h"

#include <utility>

namespace mtpkit::sim {

namespace {

// A stall or an unplug ends a transfer at once; anything else would have been waited
// for, until the time-out or a stop of the current work.
MTPError linkError(PhoneLink::Piece::Kind kind) {
    switch (kind) {
    case PhoneLink::Piece::Kind::stalled:
        return MTPError::transport(LoopbackTransport::stalled);
    case PhoneLink::Piece::Kind::unplugged:
        return MTPError::transport(LoopbackTransport::noDevice);
    default:
        if (currentStop().stop_requested())
            return MTPError::cancelled();
        return MTPError::transport(LoopbackTransport::timedOut);
    }
}

} // namespace

LoopbackTransport::LoopbackTransport(SimulatedPhone &phone, std::shared_ptr<LinkActivity> activity)
    : phone(phone), activity(std::move(activity)), connection(phone.connect()), in(bufferSize),
      out(bufferSize) {}

std::size_t LoopbackTransport::inPacketSize() const { return PhoneLink::packetSize; }

std::size_t LoopbackTransport::outPacketSize() const { return PhoneLink::packetSize; }

void LoopbackTransport::checkConnected() const {
    if (closed)
        throw MTPError::notConnected();
    if (!phone.isConnected(connection))
        throw MTPError::transport(noDevice);
}

void LoopbackTransport::send(std::span<const std::uint8_t> message) {
    checkConnected();
    const PhoneLink::Piece::Kind outcome = phone.link().toPhone(phone, message);
    if (outcome != PhoneLink::Piece::Kind::bytes)
        throw linkError(outcome);
}

void LoopbackTransport::writeOutBuffer(std::size_t count, Seconds) { send(std::span(out).first(count)); }

void LoopbackTransport::writeZeroLengthPacket() { send({}); }

std::size_t LoopbackTransport::read(Seconds timeout) {
    if (activity)
        activity->waiting(timeout);
    checkConnected();
    std::size_t filled = 0;
    while (filled < in.size()) {
        const PhoneLink::Piece piece = phone.link().toHost(phone, std::span(in).subspan(filled));
        if (piece.kind != PhoneLink::Piece::Kind::bytes) {
            // What arrived before the link failed is delivered; the next read fails.
            if (filled > 0)
                break;
            throw linkError(piece.kind);
        }
        filled += piece.count;
        if (piece.endsRead)
            break;
    }
    if (activity)
        activity->received();
    return filled;
}

bool LoopbackTransport::exchangeInBuffer(std::vector<std::uint8_t> &other) { return tradeBuffers(in, other); }

void LoopbackTransport::cancelTransaction(std::uint32_t transactionID) {
    if (closed || !phone.isConnected(connection))
        return;
    MTPWriter request;
    request.u16(0x4001); // the cancellation code
    request.u32(transactionID);
    phone.cancelRequest(request.bytes());
}

void LoopbackTransport::resetDevice() {
    if (closed || !phone.isConnected(connection))
        return;
    phone.resetRequest();
}

void LoopbackTransport::close() { closed = true; }

} // namespace mtpkit::sim
