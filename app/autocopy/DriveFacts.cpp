/*
 * Answers questions about drives and USB links by passing them on to MacDrive, RememberedFolders
 * and USBConnection, mostly with the volume roots given at construction. Those answers come
 * straight from the call, whereas the write speed test is awaited on a queue. Nothing is cached
 * here, so two calls can differ when a drive comes or goes between them.
 */
#include "app/autocopy/DriveFacts.h"

#include "app/platform/DeviceCall.h"
#include "app/platform/RememberedFolders.h"

#include "MTPKit/runtime/SerialQueue.h"

namespace corvane {

namespace fs = std::filesystem;

DriveFacts::DriveFacts(VolumeRoots roots)
    : roots_(std::move(roots)), measuring(std::make_shared<mtpkit::SerialQueue>("Corvane.DriveSpeed")) {}

DriveFacts::~DriveFacts() = default;

std::optional<QString> DriveFacts::missingName(const fs::path &folder) const {
    return MacDrive::missingName(folder, roots_);
}

void DriveFacts::rememberWriting(const fs::path &folder) const { RememberedFolders::writing(folder, roots_); }

std::optional<MacDrive> DriveFacts::drive(const fs::path &folder) const {
    return MacDrive::of(folder, roots_);
}

bool DriveFacts::isWritable(const MacDrive &drive) const { return drive.isWritable(roots_); }

bool DriveFacts::isFAT(const MacDrive &drive) const { return drive.isFAT(roots_); }

std::optional<std::uint64_t> DriveFacts::freeBytes(const MacDrive &drive) const { return drive.freeBytes(); }

std::optional<mtpkit::USBConnection> DriveFacts::usbLink(const MacDrive &drive) const {
    return drive.usbLink(roots_);
}

std::optional<mtpkit::USBConnection> DriveFacts::phoneLink(std::uint64_t registryID) const {
    return mtpkit::USBConnection::of(registryID, roots_.system);
}

QCoro::Task<std::optional<double>> DriveFacts::measureWriteSpeed(fs::path folder, std::stop_token stop) {
    // The coroutine has its own copies of the path and the stop token, and the path moves on into
    // the queued call, so the test doesn't depend on the caller's variables while it waits. Tests
    // started through one object share its queue.
    co_return co_await queueCall(measuring, std::move(stop), [folder = std::move(folder)] {
        return MacDrive::measureWriteSpeed(folder);
    });
}

} // namespace corvane
