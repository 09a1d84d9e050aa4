#pragma once

#include "MTPKit/device/BulkTransport.h"
#include "MTPKit/device/LinkActivity.h"
#include "MTPKit/runtime/Clock.h"
#include "MTPKit/runtime/MTPError.h"
#include "MTPKit/usb/SystemRoots.h"
#include "MTPKit/usb/USBInterfaceLocation.h"

#include <libusb-1.0/libusb.h>

#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace mtpkit {

class ReadAhead;
class SubmittedTransfer;

// The MTP transport over a phone's USB interface: the interface claimed through libusb,
// its first bulk-in and bulk-out endpoints, transfers with time-outs reaped on the calling
// thread (reads kept submitted ahead) and the still-image class requests.
class USBTransport final : public BulkTransport {
public:
    static constexpr int claimAttempts = 3;
    static constexpr Seconds claimPause{0.3};

    // Claims the interface, first making the desktop's phone mounter let go of it.
    // Throws MTPError: deviceInUse while another program holds it, transport when the
    // system refuses it, protocolError when it has no pair of bulk endpoints.
    USBTransport(const USBInterfaceLocation &location, std::shared_ptr<LinkActivity> activity,
                 std::shared_ptr<Clock> clock, const SystemRoots &roots = {});
    ~USBTransport() override;
    USBTransport(const USBTransport &) = delete;
    USBTransport &operator=(const USBTransport &) = delete;

    // Makes the transport of `service` for each connection of an MTPDevice.
    static MTPTransportFactory factory(USBInterfaceLocation location,
                                       std::shared_ptr<Clock> clock = Clock::system(),
                                       SystemRoots roots = {});

    void close() override;

private:
    void send(std::span<std::uint8_t> bytes, Seconds timeout) override;
    Received receive(std::vector<std::uint8_t> &into, Seconds timeout) override;
    void requestCancel(std::uint32_t transactionID) override;
    void requestReset() override;

    void claim(const USBInterfaceLocation &location, const SystemRoots &roots);
    void findEndpoints();
    void idlePipes();

    std::shared_ptr<Clock> clock;
    // A context of its own lists the devices present when the transport is made, which a
    // long-lived one would not do without a udev daemon.
    libusb_context *context = nullptr;
    libusb_device_handle *handle = nullptr;
    std::uint8_t bulkIn = 0;
    std::uint8_t bulkOut = 0;
    std::uint16_t interfaceNumber = 0;
    std::unique_ptr<SubmittedTransfer> sending;
    std::unique_ptr<ReadAhead> reading;
};

} // namespace mtpkit
