// Fetching one phone file into the preview cache, also used by document previews.
#include "app/browser/QuickLook.h"

#include "app/platform/Awaited.h"
#include "app/platform/DeviceCall.h"
#include "app/platform/Folders.h"
#include "app/transfers/FileWriter.h"

#include "MTPKit/device/MTPDevice.h"
#include "MTPKit/runtime/CancellationError.h"
#include "MTPKit/runtime/MTPError.h"
#include "MTPKit/runtime/POSIXError.h"

#include <cstdio>
#include <fcntl.h>

namespace corvane {

using mtpkit::MTPDevice;
using mtpkit::MTPObject;

namespace {

// A listed size of 0 means the phone did not give one, and 0xFFFFFFFF that the object
// has 4 GiB or more: any count of bytes is then taken as the whole file.
bool isKnownSize(std::uint64_t size) { return size != 0 && size != 0xFFFFFFFF; }

void moveWithoutReplacing(const std::filesystem::path &from, const std::filesystem::path &to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0)
        throw mtpkit::posixError(errno);
}

// Reads the whole object into `writer`'s file and puts that file in place at `destination`.
QCoro::Task<> fetchInto(MTPObject object, std::shared_ptr<MTPDevice> device,
                        std::shared_ptr<FileWriter> writer, std::filesystem::path temporary,
                        std::filesystem::path destination, std::stop_token stop) {
    const MTPDevice::Sink sink = [writer](std::span<const std::uint8_t> bytes) { writer->write(bytes); };
    const std::uint32_t handle = object.handle;
    std::uint64_t received = 0;
    if (object.size > 0 && device->supportsPartialRead()) {
        while (received < object.size) {
            if (stop.stop_requested())
                throw mtpkit::CancellationError();
            const std::uint64_t offset = received;
            const std::uint64_t count = co_await deviceCall(device, stop, [&](MTPDevice &mtp) {
                return mtp.readPartial(handle, offset, QuickLook::chunk, sink);
            });
            if (count == 0)
                break;
            received += count;
        }
    } else {
        received =
            co_await deviceCall(device, stop, [&](MTPDevice &mtp) { return mtp.download(handle, sink); });
    }
    // A phone that stops early must not have its half file shown, or drawn and kept
    // as the document's picture.
    if (isKnownSize(object.size) && received < object.size)
        throw mtpkit::MTPError::incomplete(received, object.size);
    writer->close();
    moveWithoutReplacing(temporary, destination);
}

} // namespace

QCoro::Task<> QuickLook::copy(MTPObject object, std::shared_ptr<MTPDevice> device,
                              std::filesystem::path destination, std::stop_token stop) {
    const std::filesystem::path temporary =
        destination.parent_path() / ("." + destination.filename().native() + ".part");
    Folders::makePrivateFolder(destination.parent_path());
    // Shared with the sink, which writes on the phone's queue while this waits.
    const auto writer = std::make_shared<FileWriter>(temporary, false, false);
    const Awaited<void> fetched = co_await awaited(fetchInto(
        std::move(object), std::move(device), writer, temporary, std::move(destination), std::move(stop)));
    if (!fetched.failed())
        co_return;
    try {
        writer->close();
    } catch (...) {
        // The first failure is the one reported.
    }
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    std::rethrow_exception(fetched.error());
}

} // namespace corvane
