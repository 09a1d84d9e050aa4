/*
 * Wraps one asynchronous libusb transfer so that a caller can wait for it with a deadline and a
 * stop. submit clears the completed flag, markCompleted sets it from within libusb's event
 * handling, and await and giveUp run those events until it is set. A cancellation only asks libusb
 * to end the transfer, so both keep handling events afterwards. failure then combines libusb's
 * status with the reason kept in givenUp.
 */
#include "MTPKit/usb/detail/SubmittedTransfer.h"

#include "MTPKit/device/MTPTransport.h"

#include <algorithm>
#include <new>
#include <sys/time.h>

namespace mtpkit {

namespace {

const char *const timedOut = "Timed out waiting for the phone";

// The error of a transfer that ended other than completed, as libusb's synchronous
// transfers report it.
MTPError failureOf(libusb_transfer_status status) {
    switch (status) {
    case LIBUSB_TRANSFER_TIMED_OUT:
        return SubmittedTransfer::pipeError(LIBUSB_ERROR_TIMEOUT);
    case LIBUSB_TRANSFER_STALL:
        return SubmittedTransfer::pipeError(LIBUSB_ERROR_PIPE);
    case LIBUSB_TRANSFER_NO_DEVICE:
        return SubmittedTransfer::pipeError(LIBUSB_ERROR_NO_DEVICE);
    case LIBUSB_TRANSFER_OVERFLOW:
        return SubmittedTransfer::pipeError(LIBUSB_ERROR_OVERFLOW);
    default:
        return SubmittedTransfer::pipeError(LIBUSB_ERROR_IO);
    }
}

void LIBUSB_CALL markCompleted(libusb_transfer *transfer) { *static_cast<int *>(transfer->user_data) = 1; }

// The wait of one pass of libusb's events: a slice, or less when the deadline is nearer.
timeval sliceUntil(SubmittedTransfer::Deadline deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
    // A deadline already past gives a wait of zero, one pass that does not block. The upper bound
    // lets await look at the stop token regularly.
    const auto slice =
        std::clamp(left, std::chrono::microseconds(0),
                   std::chrono::duration_cast<std::chrono::microseconds>(MTPTransport::waitSlice));
    return {static_cast<time_t>(slice.count() / 1'000'000),
            static_cast<suseconds_t>(slice.count() % 1'000'000)};
}

} // namespace

SubmittedTransfer::SubmittedTransfer() : transfer(libusb_alloc_transfer(0)) {
    if (!transfer)
        throw std::bad_alloc();
}

SubmittedTransfer::~SubmittedTransfer() { libusb_free_transfer(transfer); }

SubmittedTransfer::Deadline SubmittedTransfer::deadlineAfter(Seconds timeout) {
    return std::chrono::steady_clock::now() +
           std::chrono::duration_cast<std::chrono::steady_clock::duration>(timeout);
}

MTPError SubmittedTransfer::pipeError(int code) {
    return MTPError::transport(code == LIBUSB_ERROR_TIMEOUT ? timedOut : libusb_strerror(code));
}

std::optional<MTPError> SubmittedTransfer::submit(libusb_device_handle *handle, std::uint8_t endpoint,
                                                  std::span<std::uint8_t> data) {
    // Both are reset before the submission, so that nothing of the previous use is read as this
    // one's result.
    completed = 0;
    givenUp = Reason::none;
    // The last argument, 0, means no time-out in libusb.
    libusb_fill_bulk_transfer(transfer, handle, endpoint, data.data(), static_cast<int>(data.size()),
                              markCompleted, &completed, 0);
    if (const int error = libusb_submit_transfer(transfer); error != LIBUSB_SUCCESS) {
        // libusb never calls back for a refused transfer. Marked as ended with no bytes, it makes
        // a later await or giveUp return at once, and failure report an error.
        completed = 1;
        transfer->actual_length = 0;
        transfer->status = LIBUSB_TRANSFER_ERROR;
        return pipeError(error);
    }
    return std::nullopt;
}

void SubmittedTransfer::await(libusb_context *context, Deadline deadline, const std::stop_token &stop) {
    while (!completed) {
        timeval slice = sliceUntil(deadline);
        const int error = libusb_handle_events_timeout_completed(context, &slice, &completed);
        // Once given up, the transfer is not cancelled again and the first reason stands; the loop
        // only waits for its callback.
        if (completed || givenUp != Reason::none)
            continue;
        // Events that cannot be handled would leave the transfer waiting for ever: it is
        // given up as libusb's own synchronous transfers do.
        if (error != LIBUSB_SUCCESS && error != LIBUSB_ERROR_INTERRUPTED)
            cancelFor(Reason::abandoned);
        else if (stop.stop_requested())
            cancelFor(Reason::stop);
        else if (std::chrono::steady_clock::now() >= deadline)
            cancelFor(Reason::deadline);
    }
}

void SubmittedTransfer::giveUp(libusb_context *context) {
    if (!completed)
        cancelFor(Reason::abandoned);
    while (!completed)
        libusb_handle_events_completed(context, &completed);
}

void SubmittedTransfer::cancelFor(Reason reason) {
    givenUp = reason;
    libusb_cancel_transfer(transfer);
}

std::optional<MTPError> SubmittedTransfer::failure() const {
    // Checked first: a transfer that completed before its cancellation took effect counts as a
    // success, whatever givenUp says.
    if (completedWhole())
        return std::nullopt;
    if (transfer->status == LIBUSB_TRANSFER_CANCELLED && givenUp == Reason::stop)
        return MTPError::cancelled();
    if (transfer->status == LIBUSB_TRANSFER_CANCELLED && givenUp == Reason::deadline)
        return pipeError(LIBUSB_ERROR_TIMEOUT);
    // A cancelled transfer that was abandoned falls to the default of failureOf and is reported as
    // an input/output error.
    return failureOf(transfer->status);
}

} // namespace mtpkit
