#pragma once

#include "app/platform/MountTable.h"
#include "app/platform/VolumeRoots.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// A mounted file system on an external disk: one on a USB, SD card or Thunderbolt link.
// A device stacked on others (an encrypted or LVM volume, a RAID, a loop-mounted image)
// counts by the devices beneath it. The root file system, internal disks, memory and
// network file systems are none, and so is a line that mounts only a folder of a file
// system (a bind mount) and the file system mounted at "/".
class ExternalVolume {
public:
    // The volume a mount-table line mounts, while its block device is still there (a
    // drive pulled out without unmounting can stay in the table).
    static std::optional<ExternalVolume> of(const Mount &mount, const VolumeRoots &roots);
    // The volume that holds `path`, which need not exist yet: the mount of its nearest
    // existing ancestor, links resolved.
    static std::optional<ExternalVolume> holding(const std::filesystem::path &path, const VolumeRoots &roots);
    // Every external volume mounted now, in the table's order.
    static std::vector<ExternalVolume> all(const VolumeRoots &roots);

    const Mount &mount() const { return mount_; }
    // The block device's folder in sysfs.
    const std::filesystem::path &blockDevice() const { return blockDevice_; }

    // The name of the volume's entry in /dev/disk/by-uuid, as the partial-file layer reads
    // it; none when it has none.
    std::optional<std::string> uuid() const;
    // The volume's label from /dev/disk/by-label, udev's escapes decoded: any bytes, to be
    // shown, never used as a path.
    std::optional<std::string> label() const;
    // 0 when the file system does not tell.
    std::uint64_t totalBytes() const;
    // FAT12, FAT16 or FAT32, which cannot hold a file of 4 GiB; exFAT can.
    bool isFAT() const;

private:
    ExternalVolume(Mount mount, std::filesystem::path blockDevice, std::string deviceNumber,
                   VolumeRoots roots);

    Mount mount_;
    std::filesystem::path blockDevice_;
    std::string deviceNumber; // "major:minor" of the block device
    VolumeRoots roots;
};

} // namespace corvane
