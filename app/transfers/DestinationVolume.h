#pragma once

#include "app/platform/FolderVolume.h"
#include "app/platform/VolumeRoots.h"
#include "app/transfers/MacDrive.h"

#include <cstdint>
#include <filesystem>
#include <optional>

namespace corvane {

// The file system a download's folder was on when the copy was planned. A copy writes
// there or nowhere: a drive unmounted under it leaves the empty folder it was mounted on,
// and what went into that folder would land on the computer's own disk, out of sight of
// the drive. This holds also for file systems that are no drive to the transfers (a
// loop-mounted image, a disk whose link tells nothing of how it is attached).
struct DestinationVolume {
    FolderVolume volume;

    bool operator==(const DestinationVolume &) const = default;

    // The file system holding `folder`, which need not exist yet; none when nothing on the
    // way can be examined, or when the folder's drive is plainly away (its file system is
    // not the one the copy is meant for).
    static std::optional<DestinationVolume> of(const std::filesystem::path &folder, const VolumeRoots &roots);
    // The device number of the file system holding `folder` now.
    static std::optional<std::uint64_t> deviceOf(const std::filesystem::path &folder);

    // Whether `folder`, or where it would be made, is on this file system now.
    bool holds(const std::filesystem::path &folder, const VolumeRoots &roots) const;
    // The file system as a drive that left, for what the user is told: named after its
    // mount point, or after `folder` (the one the person chose) when that is the system's
    // own "/".
    MacDrive asDrive(const std::filesystem::path &folder) const;
    // A drive away from its place, for a folder whose path leads elsewhere before anything
    // was planned there: named after that place.
    static MacDrive absentAt(const std::filesystem::path &mountPoint);
};

} // namespace corvane
