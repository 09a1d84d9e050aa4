/*
 * Puts shared bookkeeping around the transfers a subclass supplies. A read that moved bytes before
 * failing returns them, and its failure is thrown by the next read, unless a write, cancel or
 * reset comes first and drops it.
 */
#include "MTPKit/device/BulkTransport.h"

#include "MTPKit/device/LinkActivity.h"

#include <utility>

namespace mtpkit {

BulkTransport::BulkTransport(std::shared_ptr<LinkActivity> activity)
    : activity(std::move(activity)), in(bufferSize), out(bufferSize) {}

void BulkTransport::setPacketSizes(std::size_t inSize, std::size_t outSize) {
    inPacket = inSize;
    outPacket = outSize;
}

void BulkTransport::writeOutBuffer(std::size_t count, Seconds timeout) {
    pendingFailure.reset();
    send(std::span(out).first(count), timeout);
}

void BulkTransport::writeZeroLengthPacket() {
    pendingFailure.reset();
    send(std::span(out).first(0), zeroLengthPacketTimeout);
}

std::size_t BulkTransport::read(Seconds timeout) {
    // Comes before the stored failure is thrown, so that read too counts as a wait not yet ended.
    if (activity)
        activity->waiting(timeout);
    if (pendingFailure)
        throw *std::exchange(pendingFailure, std::nullopt);
    Received received = receive(in, timeout);
    if (received.failure) {
        if (received.moved == 0)
            throw *received.failure;
        pendingFailure = std::move(received.failure);
    }
    if (activity)
        activity->received();
    return received.moved;
}

void BulkTransport::cancelTransaction(std::uint32_t transactionID) {
    pendingFailure.reset();
    requestCancel(transactionID);
}

void BulkTransport::resetDevice() {
    pendingFailure.reset();
    requestReset();
}

} // namespace mtpkit
