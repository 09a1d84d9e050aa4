#pragma once

#include <QString>

#include "app/platform/VolumeRoots.h"
#include "app/transfers/MacDrive.h"

#include "MTPKit/usb/USBConnection.h"

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>

namespace mtpkit {
class SerialQueue;
}

namespace corvane {

// What the copy runs learn, before they queue anything, about the drive a plan writes to
// and about how fast the phone's USB link is. The application reads the system; tests put
// fixed answers in its place.
class DriveFacts {
public:
    explicit DriveFacts(VolumeRoots roots = {});
    virtual ~DriveFacts();

    // The name of the drive `folder` lies on when that drive is not mounted, wherever it is
    // mounted: what would be written would land on another file system.
    virtual std::optional<QString> missingName(const std::filesystem::path &folder) const;
    // A copy is about to write into `folder`: a folder chosen before file systems were
    // remembered learns the one it is on.
    virtual void rememberWriting(const std::filesystem::path &folder) const;
    // The external drive holding `folder`; none on this computer's own disks.
    virtual std::optional<MacDrive> drive(const std::filesystem::path &folder) const;
    virtual bool isWritable(const MacDrive &drive) const;
    virtual bool isFAT(const MacDrive &drive) const;
    virtual std::optional<std::uint64_t> freeBytes(const MacDrive &drive) const;
    virtual std::optional<mtpkit::USBConnection> usbLink(const MacDrive &drive) const;
    // How the phone with this USB registry ID is attached; none when no such device is found.
    virtual std::optional<mtpkit::USBConnection> phoneLink(std::uint64_t registryID) const;
    // Megabytes per second the drive of `folder` takes, measured on a queue of its own and
    // never on the main thread; none when the test fails. A stop before the test's turn
    // came throws the cancellation error.
    virtual QCoro::Task<std::optional<double>> measureWriteSpeed(std::filesystem::path folder,
                                                                 std::stop_token stop);

protected:
    const VolumeRoots &roots() const { return roots_; }

private:
    VolumeRoots roots_;
    std::shared_ptr<mtpkit::SerialQueue> measuring;
};

} // namespace corvane
