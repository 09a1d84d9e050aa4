#pragma once

#include <QString>

#include "app/autocopy/CopyPlan.h"
#include "app/autocopy/DriveFacts.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>

namespace corvane {

// What the copy runs check of the drive a plan writes to before they queue it, and the
// write speeds of the drives measured so far in this run of the application. Owned by the
// copy-run service; main thread only.
class DriveChecks {
public:
    // Plans of this many bytes or more get the drive speed test.
    static constexpr std::uint64_t measuredFrom = 1'000'000'000;
    // A drive is slower than the phone under this share of the phone's speed.
    static constexpr double slowerShare = 0.75;
    // Room kept free on the drive beyond what a plan writes.
    static constexpr std::uint64_t freeMargin = 64ull * 1024 * 1024;
    // The smallest file FAT32 cannot hold.
    static constexpr std::uint64_t fatLimit = 4ull * 1024 * 1024 * 1024;

    // The drive the copies of one call wait for most, once it is known to be slow.
    struct SlowDrive {
        MacDrive drive;
        double speed = 0;        // MB/s
        std::uint64_t bytes = 0; // of the plan that writes to it
    };

    explicit DriveChecks(std::shared_ptr<DriveFacts> facts = std::make_shared<DriveFacts>());

    const std::shared_ptr<DriveFacts> &facts() const { return facts_; }

    // Why the plan cannot start on its drive (missing, read-only, too full), if it cannot.
    // On a FAT drive the copies it cannot hold are taken out and noted in the plan's error;
    // the rest goes on. A plan whose planning failed cannot start where its drive is away.
    // A plan that can start has the file system of its folder remembered when it had none.
    std::optional<QString> problem(CopyPlan &plan) const;

    // The drive to measure for a plan: the plan is large enough, and writes to an external
    // drive that is there and writable. The other cases are left to `problem`.
    std::optional<MacDrive> driveToMeasure(const CopyPlan &plan) const;

    // Measured speeds in MB/s by drive ID; a failed measurement is not kept.
    const std::map<QString, double> &driveSpeeds() const { return speeds; }
    std::optional<double> knownSpeed(const QString &driveID) const;
    void remember(const QString &driveID, double speed);

    // The bytes of all the plan's copies.
    static std::uint64_t plannedBytes(const CopyPlan &plan);

    // How fast a phone can send, in MB/s, from its USB link.
    static double phoneSpeed(const std::optional<mtpkit::USBConnection> &link);
    // The question before copying to a slow drive.
    static QString slowTitle(const SlowDrive &slow);
    static QString slowMessage(const SlowDrive &slow, double phoneSpeed,
                               const std::optional<mtpkit::USBConnection> &driveLink);

private:
    // That the drive `folder` belongs on isn't connected, when it is away.
    std::optional<QString> notConnected(const std::filesystem::path &folder) const;

    std::shared_ptr<DriveFacts> facts_;
    std::map<QString, double> speeds;
};

} // namespace corvane
