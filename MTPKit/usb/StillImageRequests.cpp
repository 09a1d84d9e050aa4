#include "MTPKit/usb/detail/StillImageRequests.h"

#include "MTPKit/codec/MTPResponseCode.h"
#include "MTPKit/runtime/MTPError.h"

namespace mtpkit::StillImageRequests {

namespace {

constexpr std::uint16_t cancellationCode = 0x4001;
constexpr int statusPolls = 30;
constexpr Seconds statusPollPause{0.1};
constexpr Seconds drainTimeout{0.3};
// A phone that ignores the cancel and goes on sending would hold the queue for as long as
// it likes. Past this much the rest is left in the pipe: the next transaction finds the
// link out of step, and the device reconnects.
constexpr std::size_t drainLimit = std::size_t{64} << 20;

} // namespace

std::array<std::uint8_t, cancelLength> cancelData(std::uint32_t transactionID) {
    return {std::uint8_t(cancellationCode),    std::uint8_t(cancellationCode >> 8),
            std::uint8_t(transactionID),       std::uint8_t(transactionID >> 8),
            std::uint8_t(transactionID >> 16), std::uint8_t(transactionID >> 24)};
}

void awaitReady(const std::function<std::optional<std::vector<std::uint8_t>>()> &status, Clock &clock) {
    for (int poll = 0; poll < statusPolls; ++poll) {
        const auto reply = status();
        if (!reply || reply->size() < 4 || ((*reply)[2] | (*reply)[3] << 8) == MTPResponseCode::ok)
            return;
        clock.sleep(statusPollPause);
    }
}

void drain(MTPTransport &transport) {
    try {
        for (std::size_t drained = 0; drained < drainLimit;) {
            const std::size_t count = transport.read(drainTimeout);
            if (count == 0)
                return;
            drained += count;
        }
    } catch (const MTPError &) {
    }
}

} // namespace mtpkit::StillImageRequests
