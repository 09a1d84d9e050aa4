#pragma once

#include "app/platform/VolumeRoots.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace corvane {

// The file system a folder lives on, as it is known again later: by an identity of its own
// where one can be read (its UUID, else the identity the kernel gives the file system),
// else by its device number and its mount point. A drive mounted anywhere (an fstab line,
// a stick mounted by hand, a loop image) is found by this, never by where its path begins.
// Every member reads the system afresh and may run on any thread.
struct FolderVolume {
    std::optional<std::string> uuid;
    std::uint64_t device = 0; // st_dev, widened as the partial files record it
    std::filesystem::path mountPoint;
    // The kernel's identity of the file system (statfs's f_fsid), which needs no udev: most
    // file systems draw it from their own UUID, so another disk mounted in this one's place
    // has another. None where the kernel gives none, or only the device number again.
    std::optional<std::uint64_t> fileSystemID;

    bool operator==(const FolderVolume &) const = default;

    // The file system holding `folder`, or its nearest existing ancestor; none when nothing
    // on the way can be examined.
    static std::optional<FolderVolume> of(const std::filesystem::path &folder, const VolumeRoots &roots);

    // Whether the open folder `folderFD` lies on this file system now. A file system with
    // a UUID is known by it wherever the UUID can be read (another stick plugged in may get
    // the same device number); else by the kernel's identity of it, when it had one; only
    // then by its device number, and one that came back under another number still is,
    // when it is the one mounted at its mount point.
    bool holds(int folderFD, const VolumeRoots &roots) const;
    // The same for `folder`, or where it would be made.
    bool holds(const std::filesystem::path &folder, const VolumeRoots &roots) const;

    // Whether this file system, remembered at its mount point, is away while `folder` is,
    // or lies under, that mount point: the folder is neither on it nor on another file
    // system mounted there (or deeper), so it is in the empty folder left on the file
    // system below. Never for one remembered on the system's own file system ("/").
    bool isAwayFrom(const std::filesystem::path &folder, const VolumeRoots &roots) const;

    // The mount point of the drive `folder` belongs on while that drive is away, when what
    // was written there would land on another file system: a removable drive's folder that
    // is missing or no mount point (the empty folder a pulled-out drive leaves), a mount
    // point listed in fstab that nothing is mounted on, or the mount point of `remembered`
    // (the file system the folder was chosen on) when the path leads elsewhere now. The
    // folder's drive is the one its path leads to through its links, an fstab point's
    // place the one its path leads to. A folder remembered on the system's own file
    // system ("/") is never away.
    static std::optional<std::filesystem::path>
    absentMountPoint(const std::filesystem::path &folder, const std::optional<FolderVolume> &remembered,
                     const VolumeRoots &roots);
};

} // namespace corvane
