/*
 * Passes an emulated device's bulk traffic to and from a simulated phone, connecting the phone on
 * construction and keeping only a reference, so the phone must outlive the bridge.
 */
#pragma once

#include "MTPKit/tests/EmulatedUSB.h"
#include "testsupport/phone/SimulatedPhone.h"

namespace mtpkit::test {

// The simulated phone's link as an emulated device's bulk pipes.
class PhoneBridge final : public BulkPeer {
public:
    explicit PhoneBridge(sim::SimulatedPhone &phone) : phone(phone) { phone.connect(); }

    void fromHost(std::span<const std::uint8_t> bytes) override { phone.link().toPhone(phone, bytes); }

    // Joins pieces until the buffer is full, a piece ends the read, or no bytes are left. An ended
    // read of no bytes returns 0, while having nothing to deliver returns no value.
    std::optional<std::size_t> toHost(std::span<std::uint8_t> into) override {
        std::size_t filled = 0;
        while (filled < into.size()) {
            const auto piece = phone.link().toHost(phone, into.subspan(filled));
            if (piece.kind != sim::PhoneLink::Piece::Kind::bytes)
                return filled ? std::optional(filled) : std::nullopt;
            filled += piece.count;
            if (piece.endsRead)
                break;
        }
        return filled;
    }

private:
    sim::SimulatedPhone &phone;
};

} // namespace mtpkit::test
