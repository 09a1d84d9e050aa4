/*
 * Carries messages between a simulated phone and its host, applying a planned cut, empty messages
 * and a rate on the way. toHost pulls from the phone's queued writes; toPhone pushes into its
 * receive. A stall or timeout that fires moves from `cut` to `halted`, which answers later calls
 * in that direction until clearHalt. The link's lock is taken before the phone's and let go before
 * the clock sleeps.
 */
#include "testsupport/phone/PhoneLink.h"

#include "testsupport/phone/SimulatedPhone.h"

#include <algorithm>
#include <utility>

namespace mtpkit::sim {

PhoneLink::PhoneLink(std::shared_ptr<Clock> clock) : clock(std::move(clock)) {}

void PhoneLink::limitMessages(std::size_t bytes) {
    std::lock_guard guard(lock);
    // At 0 no message would have room for a byte, so the least is 1.
    messageLimit = std::clamp<std::size_t>(bytes, 1, maxMessage);
    messageSent = 0;
}

void PhoneLink::sendEmptyMessages(int count) {
    std::lock_guard guard(lock);
    emptyMessages = count;
}

void PhoneLink::cutAfter(Direction direction, std::uint64_t bytes, Cut kind) {
    std::lock_guard guard(lock);
    cut = CutPlan{direction, bytes, kind};
}

void PhoneLink::throttle(double bytesPerSecond) {
    std::lock_guard guard(lock);
    rate = bytesPerSecond;
}

void PhoneLink::clearHalt() {
    std::lock_guard guard(lock);
    halted.reset();
    // The rest of a half-sent message went with its transaction, so the next answer starts a new
    // one. A cut that has not fired yet stays planned.
    messageSent = 0;
}

PhoneLink::Piece::Kind PhoneLink::kindOf(Cut cut) {
    switch (cut) {
    case Cut::stall:
        return Piece::Kind::stalled;
    case Cut::timeout:
        return Piece::Kind::timedOut;
    case Cut::unplug:
        break;
    }
    return Piece::Kind::unplugged;
}

void PhoneLink::pause(double perSecond, std::size_t bytes) const {
    // A rate of 0 means no limit; 1000 bytes at 500 a second sleep for 2 seconds.
    if (perSecond > 0 && bytes > 0)
        clock->sleep(Seconds(static_cast<double>(bytes) / perSecond));
}

PhoneLink::Piece PhoneLink::toHost(SimulatedPhone &phone, std::span<std::uint8_t> into) {
    std::unique_lock guard(lock);
    if (halted && halted->direction == Direction::toHost)
        return {kindOf(halted->kind)};
    if (emptyMessages > 0 && phone.hasOutgoing()) {
        --emptyMessages;
        return {Piece::Kind::bytes, 0, true};
    }
    std::size_t want = std::min(into.size(), messageLimit - messageSent);
    if (cut && cut->direction == Direction::toHost) {
        // Waits for something to send, so an idle pipe does not fail early.
        if (cut->remaining == 0 && phone.hasOutgoing()) {
            const CutPlan fired = *std::exchange(cut, std::nullopt);
            guard.unlock();
            if (fired.kind == Cut::unplug) {
                phone.unplug();
            } else {
                std::lock_guard again(lock);
                halted = fired;
            }
            return {kindOf(fired.kind)};
        }
        want = static_cast<std::size_t>(std::min<std::uint64_t>(want, cut->remaining));
    }
    const std::optional<SimulatedPhone::Outgoing> out = phone.takeOutgoing(into.first(want));
    if (!out)
        return {};
    if (cut && cut->direction == Direction::toHost)
        cut->remaining -= out->count;
    messageSent += out->count;
    Piece piece{Piece::Kind::bytes, out->count, false};
    if (out->endsWrite || messageSent == messageLimit) {
        // With a limit of 1000 each full message ends a read (1000 % 512 is 488); with 1024 the
        // host reads on into the next message.
        piece.endsRead = messageSent % packetSize != 0 || messageSent == 0;
        messageSent = 0;
    }
    const double perSecond = rate;
    guard.unlock();
    pause(perSecond, out->count);
    return piece;
}

PhoneLink::Piece::Kind PhoneLink::toPhone(SimulatedPhone &phone, std::span<const std::uint8_t> message) {
    std::unique_lock guard(lock);
    if (halted && halted->direction == Direction::toPhone)
        return kindOf(halted->kind);
    std::optional<Cut> fired;
    if (cut && cut->direction == Direction::toPhone) {
        // A message that fits exactly still passes whole and leaves 0, so the cut fires on the
        // next one.
        if (cut->remaining == 0 || message.size() > cut->remaining) {
            message = message.first(static_cast<std::size_t>(cut->remaining));
            fired = std::exchange(cut, std::nullopt)->kind;
            if (*fired != Cut::unplug)
                halted = CutPlan{Direction::toPhone, 0, *fired};
        } else {
            cut->remaining -= message.size();
        }
    }
    const double perSecond = rate;
    guard.unlock();
    pause(perSecond, message.size());
    // An empty remainder of a cut message is not handed on: the phone would take it as the end of
    // the transfer.
    if (!fired || !message.empty())
        phone.receive(message);
    if (!fired)
        return Piece::Kind::bytes;
    if (*fired == Cut::unplug)
        phone.unplug();
    return kindOf(*fired);
}

} // namespace mtpkit::sim
