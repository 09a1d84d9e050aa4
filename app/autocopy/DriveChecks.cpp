/*
 * Decides whether a copy plan can start on the drive it writes to, and words the refusal or the
 * warning about a slow drive. What is known of a drive comes from the shared DriveFacts, while
 * measured speeds stay here: knownSpeed finds nothing for a drive until remember has stored its
 * speed. The check in problem can shorten the plan it is given, so a size taken before it may
 * count copies that are gone afterwards.
 */
#include "app/autocopy/DriveChecks.h"

#include "app/autocopy/Wording.h"
#include "app/platform/Format.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvane {

namespace {

// In bits per second; phoneSpeed counts a link at exactly either bound to the slower side.
constexpr std::int64_t highSpeedLink = 480'000'000;
constexpr std::int64_t superSpeedLink = 5'000'000'000;
// A drive's link over this is USB 3.
constexpr std::int64_t usb2Fastest = 4'999'999'999;

// Takes out the copies a FAT drive cannot hold; how many went.
std::size_t leaveOutTooLarge(CopyPlan &plan) {
    // A file of exactly 4,294,967,296 bytes goes too, as FAT32 holds one byte less at most.
    return std::erase_if(plan.copies,
                         [](const PlannedCopy &copy) { return copy.bytes >= DriveChecks::fatLimit; });
}

} // namespace

DriveChecks::DriveChecks(std::shared_ptr<DriveFacts> facts) : facts_(std::move(facts)) {}

std::uint64_t DriveChecks::plannedBytes(const CopyPlan &plan) {
    // Each size is compared with the room left before it is added, because an unsigned sum would
    // wrap to a small number and make a huge plan seem to fit.
    std::uint64_t total = 0;
    for (const PlannedCopy &copy : plan.copies)
        total = total > std::numeric_limits<std::uint64_t>::max() - copy.bytes
                    ? std::numeric_limits<std::uint64_t>::max()
                    : total + copy.bytes;
    return total;
}

std::optional<QString> DriveChecks::problem(CopyPlan &plan) const {
    if (!plan.macFolder)
        return std::nullopt;
    // A planning that failed found nothing to copy: where its folder's drive is away, that
    // is why (a folder inside it cannot even be looked at), and the drive says so. Nothing
    // else of a plan without copies is checked.
    if (plan.copies.empty())
        return plan.error ? notConnected(*plan.macFolder) : std::nullopt;
    // Asked before the drive is looked up: an empty answer from drive also stands for this
    // computer's own disks, so a missing drive would pass as one of them.
    if (std::optional<QString> missing = notConnected(*plan.macFolder))
        return missing;
    const std::optional<MacDrive> drive = facts_->drive(*plan.macFolder);
    // A folder on this computer's own disks skips the checks for writing, FAT and free space.
    if (!drive) {
        facts_->rememberWriting(*plan.macFolder);
        return std::nullopt;
    }
    if (!facts_->isWritable(*drive))
        return quoted(drive->name) +
               QStringLiteral(" can't be written to on this computer. A drive formatted for "
                              "Windows needs a driver to be written to.");
    // Done before the sizes are added up, so copies left out here don't count against the free
    // space. The plan still starts with what remains, and the note travels in its error.
    if (facts_->isFAT(*drive))
        if (const std::size_t left = leaveOutTooLarge(plan); left > 0)
            plan.error = countWords(left) + QStringLiteral(" of 4 GB or more left out: ") +
                         quoted(drive->name) + QStringLiteral(" (FAT32) can't hold them.");
    const std::uint64_t needed = plannedBytes(plan);
    const std::optional<std::uint64_t> free = facts_->freeBytes(*drive);
    // Unknown free space doesn't stop the plan. The first comparison keeps the sum from wrapping
    // when the needed bytes are near the largest number. A plan of 1,000,000,000 bytes needs
    // 1,067,108,864 free with the margin, and exactly that much is enough.
    if (free &&
        (needed > std::numeric_limits<std::uint64_t>::max() - freeMargin || *free < needed + freeMargin))
        return quoted(drive->name) + QStringLiteral(" has ") + Format::bytes(*free) +
               QStringLiteral(" free, but this copy needs ") + Format::bytes(needed) + QStringLiteral(".");
    facts_->rememberWriting(*plan.macFolder);
    return std::nullopt;
}

std::optional<QString> DriveChecks::notConnected(const std::filesystem::path &folder) const {
    const std::optional<QString> missing = facts_->missingName(folder);
    return missing ? std::optional(quoted(*missing) + QStringLiteral(" isn't connected.")) : std::nullopt;
}

std::optional<MacDrive> DriveChecks::driveToMeasure(const CopyPlan &plan) const {
    // The size is compared first, so a small plan asks nothing of the system. A plan of exactly
    // 1,000,000,000 bytes is measured.
    if (plannedBytes(plan) < measuredFrom || !plan.macFolder || facts_->missingName(*plan.macFolder))
        return std::nullopt;
    std::optional<MacDrive> drive = facts_->drive(*plan.macFolder);
    if (!drive || !facts_->isWritable(*drive))
        return std::nullopt;
    return drive;
}

std::optional<double> DriveChecks::knownSpeed(const QString &driveID) const {
    const auto found = speeds.find(driveID);
    return found == speeds.end() ? std::nullopt : std::optional(found->second);
}

void DriveChecks::remember(const QString &driveID, double speed) { speeds[driveID] = speed; }

double DriveChecks::phoneSpeed(const std::optional<mtpkit::USBConnection> &link) {
    // No link and a link of unknown speed both end as an empty value, which gets the slowest
    // estimate. A link of 5,000,000,000 gives 100 MB/s, a faster one 150.
    const std::optional<std::int64_t> bits = link ? link->bitsPerSecond : std::nullopt;
    if (!bits || *bits <= highSpeedLink)
        return 38.0;
    return *bits <= superSpeedLink ? 100.0 : 150.0;
}

QString DriveChecks::slowTitle(const SlowDrive &slow) {
    return quoted(slow.drive.name) + QStringLiteral(" is slower than the phone");
}

QString DriveChecks::slowMessage(const SlowDrive &slow, double phoneSpeed,
                                 const std::optional<mtpkit::USBConnection> &driveLink) {
    // Megabytes are millions of bytes here, matching the MB/s of the speed: 6,000,000,000 bytes at
    // 20 MB/s take 300 seconds, so 5 minutes. Rounding turns 90 seconds into 2 minutes, while
    // anything shorter reads as a minute.
    const double minutes = std::round(double(slow.bytes) / 1e6 / slow.speed / 60);
    const QString duration = minutes >= 2 ? QString::number(minutes, 'f', 0) + QStringLiteral(" minutes")
                                          : QStringLiteral("a minute");
    QString message =
        QString::asprintf("It writes at about %.0f MB/s, while the phone can send about %.0f MB/s, "
                          "so copying ",
                          slow.speed, phoneSpeed) +
        Format::bytes(slow.bytes) + QStringLiteral(" will take about ") + duration + QStringLiteral(".");
    // A drive with a USB link of unknown speed is taken to be on USB 2; with no link at all, the
    // message names the drive itself as the limit.
    const bool overUSB2 =
        driveLink && (!driveLink->bitsPerSecond || *driveLink->bitsPerSecond <= usb2Fastest);
    message +=
        overUSB2 ? QStringLiteral(" It's connected over USB 2: a USB 3 port, or a USB 3 cable, adapter or "
                                  "hub, would make it faster.")
                 : QStringLiteral(" The drive itself is the limit: a faster drive would copy more quickly.");
    return message;
}

} // namespace corvane
