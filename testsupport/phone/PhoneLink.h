#pragma once

#include "MTPKit/runtime/Clock.h"
#include "MTPKit/usb/SocketTransport.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

namespace mtpkit::sim {

class SimulatedPhone;

// The bulk pipes between the simulated phone and a host. It cuts what the phone writes
// into the messages a host receives (at most 128 KiB, split at multiples of 512) and
// carries the link faults a test switches on. The in-process transport and the phone
// sockets both go through it, so a fault looks the same over either.
class PhoneLink {
public:
    static constexpr std::size_t packetSize = SocketTransport::packetSize;
    static constexpr std::size_t maxMessage = SocketTransport::maxMessage;

    enum class Cut { stall, timeout, unplug };
    enum class Direction { toHost, toPhone };

    explicit PhoneLink(std::shared_ptr<Clock> clock);

    // The phone sends its writes in messages of at most `bytes`; a size that is not a
    // multiple of 512 makes every host read end short.
    void limitMessages(std::size_t bytes);
    // The next `count` messages to the host are empty (zero-length packets), sent before
    // the phone's next bytes.
    void sendEmptyMessages(int count);
    // Once `bytes` more bytes have passed in `direction`, the pipe stalls, stops (so the
    // host times out) or the phone is unplugged. A stopped or stalled pipe stays so until
    // the host cancels the transaction or resets the phone.
    void cutAfter(Direction direction, std::uint64_t bytes, Cut kind);
    // Moves `bytesPerSecond` bytes a second each way, waiting on the phone's clock.
    void throttle(double bytesPerSecond);

    struct Piece {
        enum class Kind { bytes, nothing, stalled, timedOut, unplugged };
        Kind kind = Kind::nothing;
        std::size_t count = 0;
        // The piece ends a message that ends a host read: an empty message or one whose
        // length is not a multiple of 512.
        bool endsRead = false;
    };
    // The next bytes to the host, at most into.size(), never beyond the current message.
    Piece toHost(SimulatedPhone &phone, std::span<std::uint8_t> into);
    // Hands one bulk-out message to the phone. `bytes` when it went through; otherwise the
    // way the link failed (the phone may have taken in the first part).
    Piece::Kind toPhone(SimulatedPhone &phone, std::span<const std::uint8_t> message);
    // The host cancelled the transaction or reset the phone: the pipes run again.
    void clearHalt();

private:
    struct CutPlan {
        Direction direction;
        std::uint64_t remaining;
        Cut kind;
    };
    static Piece::Kind kindOf(Cut cut);
    void pause(double perSecond, std::size_t bytes) const;

    const std::shared_ptr<Clock> clock;
    std::mutex lock;
    std::size_t messageLimit = maxMessage;
    std::size_t messageSent = 0;
    int emptyMessages = 0;
    std::optional<CutPlan> cut;
    std::optional<CutPlan> halted;
    double rate = 0;
};

} // namespace mtpkit::sim
