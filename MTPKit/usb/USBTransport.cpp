#include "MTPKit/usb/USBTransport.h"

#include "MTPKit/runtime/MTPError.h"
#include "MTPKit/runtime/StopScope.h"
#include "MTPKit/usb/USBHolder.h"
#include "MTPKit/usb/detail/MounterRelease.h"
#include "MTPKit/usb/detail/StillImageRequests.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <stop_token>
#include <string>
#include <sys/time.h>
#include <utility>
#include <vector>

namespace mtpkit {

namespace {

constexpr std::size_t smallestPacketSize = 64;

const char *const timedOut = "Timed out waiting for the phone";
const char *const accessRefused = "This computer does not allow access to the phone's USB device. Install "
                                  "Corvane's udev rule (see the README) and plug the phone in again.";

// libusb waits forever for a time-out of 0, so the shortest wait is one millisecond.
unsigned int milliseconds(Seconds timeout) {
    const double value = std::ceil(timeout.count() * 1000.0);
    return static_cast<unsigned int>(
        std::clamp(value, 1.0, double(std::numeric_limits<unsigned int>::max())));
}

MTPError pipeError(int code) {
    return MTPError::transport(code == LIBUSB_ERROR_TIMEOUT ? timedOut : libusb_strerror(code));
}

// The error of a transfer that ended other than completed, as libusb's synchronous
// transfers report it.
MTPError failureOf(libusb_transfer_status status) {
    switch (status) {
    case LIBUSB_TRANSFER_TIMED_OUT:
        return pipeError(LIBUSB_ERROR_TIMEOUT);
    case LIBUSB_TRANSFER_STALL:
        return pipeError(LIBUSB_ERROR_PIPE);
    case LIBUSB_TRANSFER_NO_DEVICE:
        return pipeError(LIBUSB_ERROR_NO_DEVICE);
    case LIBUSB_TRANSFER_OVERFLOW:
        return pipeError(LIBUSB_ERROR_OVERFLOW);
    default:
        return pipeError(LIBUSB_ERROR_IO);
    }
}

struct FreeTransfer {
    void operator()(libusb_transfer *transfer) const { libusb_free_transfer(transfer); }
};

void LIBUSB_CALL markCompleted(libusb_transfer *transfer) { *static_cast<int *>(transfer->user_data) = 1; }

timeval sliceOf(Seconds duration) {
    const auto microseconds = std::chrono::duration_cast<std::chrono::microseconds>(duration).count();
    return {static_cast<time_t>(microseconds / 1'000'000),
            static_cast<suseconds_t>(microseconds % 1'000'000)};
}

std::size_t packetSize(const libusb_endpoint_descriptor &endpoint) {
    return std::max<std::size_t>(endpoint.wMaxPacketSize & 0x7FF, smallestPacketSize);
}

} // namespace

USBTransport::USBTransport(const USBInterfaceLocation &location, std::shared_ptr<LinkActivity> activity,
                           std::shared_ptr<Clock> clock, const SystemRoots &roots)
    : BulkTransport(std::move(activity)), clock(std::move(clock)),
      interfaceNumber(static_cast<std::uint16_t>(location.interfaceNumber())) {
    if (const int error = libusb_init(&context); error != LIBUSB_SUCCESS)
        throw MTPError::transport(libusb_strerror(error));
    try {
        claim(location, roots);
        findEndpoints();
    } catch (...) {
        close();
        throw;
    }
}

USBTransport::~USBTransport() { close(); }

MTPTransportFactory USBTransport::factory(USBInterfaceLocation location, std::shared_ptr<Clock> clock,
                                          SystemRoots roots) {
    return [location = std::move(location), clock = std::move(clock), roots = std::move(roots)](
               std::shared_ptr<LinkActivity> activity) -> std::unique_ptr<MTPTransport> {
        return std::make_unique<USBTransport>(location, std::move(activity), clock, roots);
    };
}

namespace {

// The device at the location's bus and address; empty once it is unplugged.
libusb_device *deviceAt(libusb_context *context, const USBInterfaceLocation &location) {
    libusb_device **devices = nullptr;
    const ssize_t count = libusb_get_device_list(context, &devices);
    libusb_device *found = nullptr;
    for (ssize_t i = 0; i < count && !found; ++i)
        if (libusb_get_bus_number(devices[i]) == location.busNumber &&
            libusb_get_device_address(devices[i]) == location.deviceAddress)
            found = libusb_ref_device(devices[i]);
    if (count >= 0)
        libusb_free_device_list(devices, 1);
    return found;
}

} // namespace

void USBTransport::claim(const USBInterfaceLocation &location, const SystemRoots &roots) {
    libusb_device *const device = deviceAt(context, location);
    const auto released = [&] { return !USBHolder::find(location, roots); };
    int lastError = LIBUSB_SUCCESS;
    for (int attempt = 1; attempt <= claimAttempts; ++attempt) {
        if (const auto holder = USBHolder::find(location, roots); holder && holder->owner)
            MounterRelease::release(*holder->owner, released, *clock, roots.proc);
        lastError = device ? libusb_open(device, &handle) : LIBUSB_ERROR_NO_DEVICE;
        if (lastError == LIBUSB_SUCCESS) {
            // A kernel driver bound to the interface would refuse the claim; a claim by
            // another program does not count as one and is never detached.
            if (libusb_kernel_driver_active(handle, interfaceNumber) == 1)
                libusb_detach_kernel_driver(handle, interfaceNumber);
            lastError = libusb_claim_interface(handle, interfaceNumber);
            if (lastError == LIBUSB_SUCCESS)
                break;
            libusb_close(handle);
            handle = nullptr;
        }
        if (attempt < claimAttempts)
            clock->sleep(claimPause);
    }
    if (device)
        libusb_unref_device(device);
    if (handle)
        return;
    if (const auto holder = USBHolder::find(location, roots))
        throw MTPError::deviceInUse(holder->owner);
    if (lastError == LIBUSB_ERROR_BUSY)
        throw MTPError::deviceInUse(std::nullopt);
    if (lastError == LIBUSB_ERROR_ACCESS)
        throw MTPError::transport(accessRefused);
    throw MTPError::transport(libusb_strerror(lastError));
}

void USBTransport::findEndpoints() {
    libusb_config_descriptor *config = nullptr;
    if (const int error = libusb_get_active_config_descriptor(libusb_get_device(handle), &config);
        error != LIBUSB_SUCCESS)
        throw MTPError::transport(libusb_strerror(error));
    const libusb_endpoint_descriptor *found[2] = {nullptr, nullptr}; // bulk-in, bulk-out
    for (int i = 0; i < config->bNumInterfaces; ++i) {
        const libusb_interface &interface = config->interface[i];
        if (interface.num_altsetting < 1 || interface.altsetting[0].bInterfaceNumber != interfaceNumber)
            continue;
        const libusb_interface_descriptor &setting = interface.altsetting[0];
        for (int e = 0; e < setting.bNumEndpoints; ++e) {
            const libusb_endpoint_descriptor &endpoint = setting.endpoint[e];
            if ((endpoint.bmAttributes & 3) != LIBUSB_TRANSFER_TYPE_BULK)
                continue;
            const auto *&slot = found[(endpoint.bEndpointAddress & LIBUSB_ENDPOINT_IN) ? 0 : 1];
            if (!slot)
                slot = &endpoint;
        }
        break;
    }
    const bool complete = found[0] && found[1];
    if (complete) {
        bulkIn = found[0]->bEndpointAddress;
        bulkOut = found[1]->bEndpointAddress;
        setPacketSizes(packetSize(*found[0]), packetSize(*found[1]));
    }
    libusb_free_config_descriptor(config);
    if (!complete)
        throw MTPError::protocolError("MTP interface has no bulk endpoints");
}

// One transfer on a bulk pipe with the given time-out, waited for in slices so that a
// stop of the current work gives it up within one.
USBTransport::Received USBTransport::bulkTransfer(std::uint8_t endpoint, std::span<std::uint8_t> data,
                                                  Seconds timeout) {
    const std::unique_ptr<libusb_transfer, FreeTransfer> transfer(libusb_alloc_transfer(0));
    if (!transfer)
        return {0, pipeError(LIBUSB_ERROR_NO_MEM)};
    int completed = 0;
    libusb_fill_bulk_transfer(transfer.get(), handle, endpoint, data.data(), static_cast<int>(data.size()),
                              markCompleted, &completed, milliseconds(timeout));
    if (const int error = libusb_submit_transfer(transfer.get()); error != LIBUSB_SUCCESS)
        return {0, pipeError(error)};
    const std::stop_token stop = currentStop();
    bool givenUp = false;
    bool stopped = false;
    while (!completed) {
        timeval slice = sliceOf(waitSlice);
        const int error = libusb_handle_events_timeout_completed(context, &slice, &completed);
        // Events that cannot be handled would leave the transfer waiting for ever: it is
        // given up as libusb's own synchronous transfers do, and ends as cancelled.
        const bool eventsFailed = error != LIBUSB_SUCCESS && error != LIBUSB_ERROR_INTERRUPTED;
        if (!completed && !givenUp && (eventsFailed || stop.stop_requested())) {
            stopped = !eventsFailed;
            givenUp = true;
            libusb_cancel_transfer(transfer.get());
        }
    }
    const auto moved = static_cast<std::size_t>(transfer->actual_length);
    if (transfer->status == LIBUSB_TRANSFER_COMPLETED)
        return {moved, std::nullopt};
    if (transfer->status == LIBUSB_TRANSFER_CANCELLED && stopped)
        return {moved, MTPError::cancelled()};
    return {moved, failureOf(transfer->status)};
}

void USBTransport::send(std::span<std::uint8_t> bytes, Seconds timeout) {
    const Received sent = bulkTransfer(bulkOut, bytes, timeout);
    if (sent.failure) {
        libusb_clear_halt(handle, bulkOut);
        throw *sent.failure;
    }
    if (sent.moved != bytes.size())
        throw MTPError::transport("Short write (" + std::to_string(sent.moved) + " of " +
                                  std::to_string(bytes.size()) + " bytes)");
}

USBTransport::Received USBTransport::receive(std::span<std::uint8_t> into, Seconds timeout) {
    Received received = bulkTransfer(bulkIn, into, timeout);
    if (received.failure)
        libusb_clear_halt(handle, bulkIn);
    return received;
}

void USBTransport::requestCancel(std::uint32_t transactionID) {
    namespace requests = StillImageRequests;
    auto data = requests::cancelData(transactionID);
    libusb_control_transfer(handle, requests::hostToInterface, requests::cancel, 0, interfaceNumber,
                            data.data(), data.size(), milliseconds(requests::timeout));
    idlePipes();
    requests::awaitReady(
        [&]() -> std::optional<std::vector<std::uint8_t>> {
            std::vector<std::uint8_t> status(requests::statusLength);
            const int count = libusb_control_transfer(
                handle, requests::interfaceToHost, requests::getDeviceStatus, 0, interfaceNumber,
                status.data(), status.size(), milliseconds(requests::timeout));
            if (count < 0)
                return std::nullopt;
            status.resize(static_cast<std::size_t>(count));
            return status;
        },
        *clock);
    requests::drain(*this);
}

void USBTransport::requestReset() {
    libusb_control_transfer(handle, StillImageRequests::hostToInterface, StillImageRequests::deviceReset, 0,
                            interfaceNumber, nullptr, 0, milliseconds(StillImageRequests::timeout));
    idlePipes();
    StillImageRequests::drain(*this);
}

// Transfers are synchronous and made one at a time, so no request is left to abort:
// bringing the pipes back to idle is clearing their stalls.
void USBTransport::idlePipes() {
    libusb_clear_halt(handle, bulkIn);
    libusb_clear_halt(handle, bulkOut);
}

void USBTransport::close() {
    if (handle) {
        libusb_release_interface(handle, interfaceNumber);
        libusb_close(handle);
        handle = nullptr;
    }
    if (context) {
        libusb_exit(context);
        context = nullptr;
    }
}

} // namespace mtpkit
