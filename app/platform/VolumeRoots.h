#pragma once

#include "MTPKit/usb/SystemRoots.h"

#include <filesystem>
#include <optional>
#include <vector>

namespace corvane {

// Where this computer's volumes are looked up: the kernel's views (the mount table under
// /proc, block devices under /sys, the disk links under /dev, udev's records under /run)
// and the folders the desktop mounts removable drives in. Every reader of volumes takes
// one, so that tests can point it at a prepared tree.
struct VolumeRoots {
    mtpkit::SystemRoots system;
    // Folders whose entries are the mount points of removable drives: /media/$USER and
    // /run/media/$USER (udisks), and /media (drives mounted by hand or by older desktops).
    std::vector<std::filesystem::path> removableParents = userRemovableParents();
    // The table of file systems the system mounts, at start or when asked: their mount
    // points are drives' places wherever they are.
    std::filesystem::path fstab = "/etc/fstab";

    static std::vector<std::filesystem::path> userRemovableParents();

    // Where a removable drive holding `path` is (or would be) mounted: the entry directly
    // under the most specific removable parent that contains the path. None for a path
    // outside them, and for a parent itself (/media/$USER is no drive of /media).
    std::optional<std::filesystem::path> removableMountPoint(const std::filesystem::path &path) const;

    bool operator==(const VolumeRoots &) const = default;
};

} // namespace corvane
