/*
 * Moves reads round between two containers: topUp submits spare ones at the back of ahead, take
 * waits for the front one and hands it back to spare. Buffers travel with their reads, so a steady
 * flow allocates no new ones. reclaim breaks the cycle after a failure, and the next take starts
 * it again.
 */
#include "MTPKit/usb/detail/ReadAhead.h"

#include "MTPKit/runtime/StopScope.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace mtpkit {

ReadAhead::ReadAhead(libusb_context *context, libusb_device_handle *handle, std::uint8_t endpoint,
                     std::size_t bufferSize)
    : context(context), handle(handle), endpoint(endpoint), bufferSize(bufferSize) {}

ReadAhead::~ReadAhead() {
    // giveUp waits for each transfer to end, because libusb may write into a buffer until then.
    for (const auto &read : ahead)
        read->transfer.giveUp(context);
}

std::unique_ptr<ReadAhead::Read> ReadAhead::spareRead() {
    if (spare.empty()) {
        auto made = std::make_unique<Read>();
        made->buffer.resize(bufferSize);
        return made;
    }
    std::unique_ptr<Read> read = std::move(spare.back());
    spare.pop_back();
    return read;
}

std::optional<MTPError> ReadAhead::topUp() {
    while (ahead.size() < depth) {
        std::unique_ptr<Read> read = spareRead();
        if (auto refused = read->transfer.submit(handle, endpoint, read->buffer)) {
            spare.push_back(std::move(read));
            // With an earlier read still ahead the refusal is dropped: that read can be taken, and
            // a later topUp tries again.
            return ahead.empty() ? std::move(refused) : std::nullopt;
        }
        ahead.push_back(std::move(read));
    }
    return std::nullopt;
}

ReadAhead::Taken ReadAhead::take(std::vector<std::uint8_t> &into, Seconds timeout) {
    if (auto refused = topUp())
        return {0, std::move(refused)};
    Read &next = *ahead.front();
    next.transfer.await(context, SubmittedTransfer::deadlineAfter(timeout), currentStop());
    // Copied out before topUp, which may resubmit this same read and reset its result.
    Taken taken{next.transfer.moved(), next.transfer.failure()};
    into.swap(next.buffer);
    spare.push_back(std::move(ahead.front()));
    ahead.pop_front();
    if (taken.failure)
        reclaim();
    else
        topUp();
    return taken;
}

void ReadAhead::reclaim() {
    for (const auto &read : ahead)
        read->transfer.giveUp(context);
    // Stable, so the reads that stay keep the order of their bytes on the pipe.
    const auto empty =
        std::stable_partition(ahead.begin(), ahead.end(), [](const std::unique_ptr<Read> &read) {
            return read->transfer.completedWhole() || read->transfer.moved() > 0;
        });
    std::move(empty, ahead.end(), std::back_inserter(spare));
    ahead.erase(empty, ahead.end());
}

} // namespace mtpkit
