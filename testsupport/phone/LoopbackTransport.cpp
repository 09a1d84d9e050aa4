/*
 * Carries transfers to and from the simulated phone by direct calls. The constructor connects and
 * keeps the connection's number; each transfer first checks the closed flag and that number, then
 * lets the phone's link move the bytes, and linkError() turns an outcome other than bytes into an
 * error. Cancel and reset requests go to the phone itself, not through its link.
 */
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
        // Checked before the time-out is reported, so stopped work ends as cancelled and not as a
        // phone that failed to answer.
        if (currentStop().stop_requested())
            return MTPError::cancelled();
        return MTPError::transport(LoopbackTransport::timedOut);
    }
}

} // namespace

LoopbackTransport::LoopbackTransport(SimulatedPhone &phone, std::shared_ptr<LinkActivity> activity)
    : BulkTransport(std::move(activity)), phone(phone), connection(phone.connect()) {
    setPacketSizes(PhoneLink::packetSize, PhoneLink::packetSize);
}

void LoopbackTransport::checkConnected() const {
    // Tested first, so a closed transport reports notConnected even when the phone is gone too.
    if (closed)
        throw MTPError::notConnected();
    if (!phone.isConnected(connection))
        throw MTPError::transport(noDevice);
}

void LoopbackTransport::send(std::span<std::uint8_t> bytes, Seconds) {
    checkConnected();
    const PhoneLink::Piece::Kind outcome = phone.link().toPhone(phone, bytes);
    if (outcome != PhoneLink::Piece::Kind::bytes)
        throw linkError(outcome);
}

// The buffer's size on entry is the most that is read. It is not shrunk afterwards: only the
// returned count tells how many bytes are valid.
LoopbackTransport::Received LoopbackTransport::receive(std::vector<std::uint8_t> &buffer, Seconds) {
    checkConnected();
    const std::span<std::uint8_t> into(buffer);
    std::size_t filled = 0;
    while (filled < into.size()) {
        const PhoneLink::Piece piece = phone.link().toHost(phone, into.subspan(filled));
        // What arrived before the link failed is delivered; the next read asks again.
        if (piece.kind != PhoneLink::Piece::Kind::bytes)
            return {filled, filled > 0 ? std::nullopt : std::optional(linkError(piece.kind))};
        // Added before endsRead is tested, so the bytes of the piece that ends the read are
        // counted as well.
        filled += piece.count;
        if (piece.endsRead)
            break;
    }
    return {filled, std::nullopt};
}

// Does nothing once the transport is closed or its connection is gone, where a transfer would
// throw.
void LoopbackTransport::requestCancel(std::uint32_t transactionID) {
    if (closed || !phone.isConnected(connection))
        return;
    MTPWriter request;
    request.u16(0x4001); // the cancellation code
    request.u32(transactionID);
    phone.cancelRequest(request.bytes());
}

void LoopbackTransport::requestReset() {
    if (closed || !phone.isConnected(connection))
        return;
    phone.resetRequest();
}

void LoopbackTransport::close() { closed = true; }

} // namespace mtpkit::sim
