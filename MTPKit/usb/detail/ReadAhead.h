#pragma once

#include "MTPKit/codec/Date.h"
#include "MTPKit/runtime/MTPError.h"
#include "MTPKit/usb/detail/SubmittedTransfer.h"

#include <libusb-1.0/libusb.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace mtpkit {

// Reads on a bulk-in pipe kept submitted ahead of the calls that take them. A phone's
// data and response then land in reads already waiting, and the one pass of libusb's
// events that finds the command sent reaps them too: a small transaction costs one wait
// where reads made one at a time cost one each. Reads are taken in the order they were
// submitted, which is the order of the bytes on the pipe.
class ReadAhead {
public:
    // Reads kept submitted: room for a data container and the response after it.
    static constexpr std::size_t depth = 2;

    struct Taken {
        std::size_t moved = 0;
        std::optional<MTPError> failure;
    };

    ReadAhead(libusb_context *context, libusb_device_handle *handle, std::uint8_t endpoint,
              std::size_t bufferSize);
    // Gives up the reads still submitted: the pipe is not read once it is gone.
    ~ReadAhead();
    ReadAhead(const ReadAhead &) = delete;
    ReadAhead &operator=(const ReadAhead &) = delete;

    // The next read, waited for until `timeout` or a stop of the current work. Its bytes
    // come by trading `into` (which must hold bufferSize bytes) for the read's buffer.
    // After a failure the reads behind it are given up as reclaim() does.
    Taken take(std::vector<std::uint8_t> &into, Seconds timeout);
    // Gives up the reads still waiting for the phone, so that the pipe is idle. Those that
    // ended with bytes, or with a packet that ended them, stay to be taken in turn.
    void reclaim();

private:
    struct Read {
        SubmittedTransfer transfer;
        std::vector<std::uint8_t> buffer;
    };

    // Submits reads until `depth` are ahead; the failure when none is and none could be.
    std::optional<MTPError> topUp();
    std::unique_ptr<Read> spareRead();

    libusb_context *context;
    libusb_device_handle *handle;
    std::uint8_t endpoint;
    std::size_t bufferSize;
    std::deque<std::unique_ptr<Read>> ahead;
    // Reads taken, kept with their buffers for the next submissions.
    std::vector<std::unique_ptr<Read>> spare;
};

} // namespace mtpkit
