#pragma once

#include "MTPKit/codec/Date.h"
#include "MTPKit/runtime/MTPError.h"

#include <libusb-1.0/libusb.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>

namespace mtpkit {

// One transfer on a bulk pipe, reaped on the thread that waits for it. It carries no
// time-out of its own: the wait sets the deadline, so a read submitted ahead of time is
// timed from the moment someone waits for it, not from its submission.
class SubmittedTransfer {
public:
    using Deadline = std::chrono::steady_clock::time_point;

    SubmittedTransfer();
    ~SubmittedTransfer();
    SubmittedTransfer(const SubmittedTransfer &) = delete;
    SubmittedTransfer &operator=(const SubmittedTransfer &) = delete;

    static Deadline deadlineAfter(Seconds timeout);

    // Starts moving `data` on `endpoint`; the failure when libusb refuses it.
    std::optional<MTPError> submit(libusb_device_handle *handle, std::uint8_t endpoint,
                                   std::span<std::uint8_t> data);
    bool ended() const { return completed != 0; }
    // Handles the context's events until the transfer ends. It is given up at the deadline,
    // once `stop` is requested, or when events cannot be handled, and then ends with the
    // bytes it moved.
    void await(libusb_context *context, Deadline deadline, const std::stop_token &stop);
    // Gives the transfer up at once and waits for its end. What it moved stays; it fails as
    // libusb's own abandoned transfers do, not as the user's stop.
    void giveUp(libusb_context *context);

    std::size_t moved() const { return static_cast<std::size_t>(transfer->actual_length); }
    bool completedWhole() const { return transfer->status == LIBUSB_TRANSFER_COMPLETED; }
    // Why it ended other than completed; nothing when it completed.
    std::optional<MTPError> failure() const;

    static MTPError pipeError(int code);

private:
    // Why the host gave the transfer up: its deadline, a stop of the current work, or the
    // host abandoning it (events that cannot be handled, a pipe brought back to idle).
    enum class Reason { none, deadline, stop, abandoned };

    void cancelFor(Reason reason);

    libusb_transfer *transfer;
    int completed = 1;
    Reason givenUp = Reason::none;
};

} // namespace mtpkit
