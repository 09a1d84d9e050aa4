/*
 * Claims a phone's USB interface through libusb and moves MTP data over its bulk endpoints. The
 * constructor opens a context, claims the interface and then looks up the endpoints, which needs
 * the open handle and sets up the read-ahead. After that, send() writes through one reusable
 * transfer and receive() takes from the reads kept ahead. The cancel and reset requests go over
 * the control pipe, then idle both bulk pipes before draining. close() undoes the setup in reverse
 * order and may be called again.
 */
#include "MTPKit/usb/USBTransport.h"

#include "MTPKit/runtime/MTPError.h"
#include "MTPKit/runtime/StopScope.h"
#include "MTPKit/usb/USBHolder.h"
#include "MTPKit/usb/detail/MounterRelease.h"
#include "MTPKit/usb/detail/ReadAhead.h"
#include "MTPKit/usb/detail/StillImageRequests.h"
#include "MTPKit/usb/detail/SubmittedTransfer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace mtpkit {

namespace {

constexpr std::size_t smallestPacketSize = 64;

const char *const accessRefused = "This computer does not allow access to the phone's USB device. Install "
                                  "Corvane's udev rule (see the README) and plug the phone in again.";

// libusb waits forever for a time-out of 0, so the shortest wait is one millisecond.
unsigned int milliseconds(Seconds timeout) {
    // Rounding up keeps a short wait from becoming 0: 0.0004 s gives 1 and 1.5 s gives 1500. The
    // clamp also keeps the value in range, as converting a larger double to unsigned int is
    // undefined.
    const double value = std::ceil(timeout.count() * 1000.0);
    return static_cast<unsigned int>(
        std::clamp(value, 1.0, double(std::numeric_limits<unsigned int>::max())));
}

std::size_t packetSize(const libusb_endpoint_descriptor &endpoint) {
    // The low 11 bits of wMaxPacketSize hold the size, the bits above them other information. A
    // value of 512 stays 512; a reported 0 becomes 64.
    return std::max<std::size_t>(endpoint.wMaxPacketSize & 0x7FF, smallestPacketSize);
}

} // namespace

USBTransport::USBTransport(const USBInterfaceLocation &location, std::shared_ptr<LinkActivity> activity,
                           std::shared_ptr<Clock> clock, const SystemRoots &roots)
    : BulkTransport(std::move(activity)), clock(std::move(clock)),
      interfaceNumber(static_cast<std::uint16_t>(location.interfaceNumber())),
      sending(std::make_unique<SubmittedTransfer>()) {
    if (const int error = libusb_init(&context); error != LIBUSB_SUCCESS)
        throw MTPError::transport(libusb_strerror(error));
    // The destructor does not run when a constructor throws, so the context and a claimed handle
    // must be given back here.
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
    // The location, clock and roots are copied on each call, so the factory can be used again for
    // a later connection. Errors of the constructor pass through to the caller.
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
    // Freeing the list drops the reference it holds on each device, so the match takes one of its
    // own. The caller must release it.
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
    // Looked up once, before the loop: a device that is absent here fails each attempt with
    // LIBUSB_ERROR_NO_DEVICE.
    libusb_device *const device = deviceAt(context, location);
    const auto released = [&] { return !USBHolder::find(location, roots); };
    int lastError = LIBUSB_SUCCESS;
    for (int attempt = 1; attempt <= claimAttempts; ++attempt) {
        // Checked anew on each attempt, as a holder may return in between. A holder without a name
        // cannot be asked to let go, so it just costs the attempt.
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
            // Closing and clearing after a refused claim means that a non-null handle after the
            // loop stands for a claimed interface.
            libusb_close(handle);
            handle = nullptr;
        }
        // No pause follows the last attempt, so three attempts sleep twice, 0.6 s in total besides
        // the time spent on releasing.
        if (attempt < claimAttempts)
            clock->sleep(claimPause);
    }
    // An open handle keeps its own reference to the device, so this one can go on success as well.
    if (device)
        libusb_unref_device(device);
    if (handle)
        return;
    // The holder is looked up before the error code is judged, because it can name the program in
    // the way. A busy interface without a visible holder is still reported as in use, with no
    // owner.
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
            // The low two bits of bmAttributes are the transfer type, which leaves out interrupt
            // endpoints. The top bit of the address is the direction: 0x81 goes to slot 0 (in),
            // 0x02 to slot 1 (out). The first endpoint of each direction is kept.
            if ((endpoint.bmAttributes & 3) != LIBUSB_TRANSFER_TYPE_BULK)
                continue;
            const auto *&slot = found[(endpoint.bEndpointAddress & LIBUSB_ENDPOINT_IN) ? 0 : 1];
            if (!slot)
                slot = &endpoint;
        }
        break;
    }
    const bool complete = found[0] && found[1];
    // The slots point into the descriptor, so what is needed from them is copied before it is
    // freed.
    if (complete) {
        bulkIn = found[0]->bEndpointAddress;
        bulkOut = found[1]->bEndpointAddress;
        setPacketSizes(packetSize(*found[0]), packetSize(*found[1]));
        reading = std::make_unique<ReadAhead>(context, handle, bulkIn, bufferSize);
    }
    libusb_free_config_descriptor(config);
    // Thrown after the descriptor is freed, so that the error path does not leak it.
    if (!complete)
        throw MTPError::protocolError("MTP interface has no bulk endpoints");
}

void USBTransport::send(std::span<std::uint8_t> bytes, Seconds timeout) {
    std::optional<MTPError> failure = sending->submit(handle, bulkOut, bytes);
    if (!failure) {
        // Waits on this thread until the transfer ends, the deadline passes or the current stop
        // token asks for an end; failure() then tells whether it went wrong.
        sending->await(context, SubmittedTransfer::deadlineAfter(timeout), currentStop());
        failure = sending->failure();
    }
    if (failure) {
        // A stalled endpoint refuses further transfers until its halt is cleared, so this is done
        // before the error leaves.
        libusb_clear_halt(handle, bulkOut);
        throw *failure;
    }
    // A transfer can end without an error and still have moved fewer bytes than asked; the caller
    // would otherwise take the data as sent.
    if (sending->moved() != bytes.size())
        throw MTPError::transport("Short write (" + std::to_string(sending->moved()) + " of " +
                                  std::to_string(bytes.size()) + " bytes)");
}

USBTransport::Received USBTransport::receive(std::vector<std::uint8_t> &into, Seconds timeout) {
    ReadAhead::Taken taken = reading->take(into, timeout);
    if (taken.failure)
        libusb_clear_halt(handle, bulkIn);
    // The failure is returned and not thrown, together with the bytes that arrived before it.
    return {taken.moved, std::move(taken.failure)};
}

void USBTransport::requestCancel(std::uint32_t transactionID) {
    namespace requests = StillImageRequests;
    auto data = requests::cancelData(transactionID);
    libusb_control_transfer(handle, requests::hostToInterface, requests::cancel, 0, interfaceNumber,
                            data.data(), data.size(), milliseconds(requests::timeout));
    // The reads kept ahead are given up and the stalls cleared before the status is polled and the
    // pipe drained.
    idlePipes();
    requests::awaitReady(
        [&]() -> std::optional<std::vector<std::uint8_t>> {
            std::vector<std::uint8_t> status(requests::statusLength);
            const int count = libusb_control_transfer(
                handle, requests::interfaceToHost, requests::getDeviceStatus, 0, interfaceNumber,
                status.data(), status.size(), milliseconds(requests::timeout));
            // A failed status request yields nothing, while a short answer is cut to the bytes
            // received, so awaitReady can tell the two apart.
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
    // The same order as in requestCancel(), but without polling the status.
    idlePipes();
    StillImageRequests::drain(*this);
}

// Writes are made one at a time and end before the call that made them, so the reads kept
// ahead are all that is left to give up before the stalls are cleared.
void USBTransport::idlePipes() {
    // Clearing a halt also resets the endpoint's data toggle, so no transfer may be pending on it
    // by then.
    reading->reclaim();
    libusb_clear_halt(handle, bulkIn);
    libusb_clear_halt(handle, bulkOut);
}

void USBTransport::close() {
    // The read-ahead works on the handle and the context, so it must go first; the interface is
    // released before its handle closes, and the context goes last. Nulling both pointers makes a
    // second call, such as the destructor's, do nothing.
    reading.reset();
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
