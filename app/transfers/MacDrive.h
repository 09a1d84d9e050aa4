#pragma once

#include "app/platform/VolumeRoots.h"

#include "MTPKit/usb/USBConnection.h"

#include <QString>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace corvane {

// An external drive that a transfer writes to (a USB disk, an SD card, a Thunderbolt
// disk), and the questions the transfers ask about it: is it still mounted and where,
// can it be written, how much room and which format it has, how it is attached, how fast
// it takes writes. Paths on the computer's own disks have no drive. Every member reads
// the system afresh and may run on any thread.
struct MacDrive {
    // The volume's UUID; for a volume without one, its name, "|" and its size in bytes,
    // which stay the same when it is plugged in again.
    QString id;
    // The volume's label, else the last component of its mount point.
    QString name;
    std::filesystem::path root; // its mount point

    bool operator==(const MacDrive &) const = default;

    // The drive holding `path`, which need not exist yet.
    static std::optional<MacDrive> of(const std::filesystem::path &path, const VolumeRoots &roots = {});
    // The drive with that ID mounted now, wherever it is mounted.
    static std::optional<MacDrive> mounted(const QString &id, const VolumeRoots &roots = {});
    // Every drive mounted now, from one reading of the mount table.
    static std::vector<MacDrive> allMounted(const VolumeRoots &roots = {});
    bool isMounted(const VolumeRoots &roots = {}) const;

    // `url` moved from under this drive's root to the same place under `to`; a URL
    // elsewhere comes back unchanged.
    std::optional<std::filesystem::path> moved(const std::optional<std::filesystem::path> &url,
                                               const std::filesystem::path &to) const;

    // Neither the mount nor the file system is read-only, and the root may be written.
    bool isWritable(const VolumeRoots &roots = {}) const;
    // How the drive is attached, when that is over USB.
    std::optional<mtpkit::USBConnection> usbLink(const VolumeRoots &roots = {}) const;
    // FAT (as on most memory cards and sticks), whose files stay under 4 GiB; exFAT is not FAT.
    bool isFAT(const VolumeRoots &roots = {}) const;
    std::optional<std::uint64_t> freeBytes() const;

    // The name of the drive a path points into when that drive is not mounted, wherever it
    // belongs (see RememberedFolders::absentMountPoint): the last component of its mount point.
    static std::optional<QString> missingName(const std::filesystem::path &url,
                                              const VolumeRoots &roots = {});
    // The name of the write test's file, which only this program makes.
    static constexpr const char *speedTestName = ".corvane-speed-test";

    // Megabytes per second of writing 32 MiB past the cache into `folder` (or its nearest
    // existing ancestor) and syncing them; none when the test cannot run. Blocks for the
    // whole test, never on the main thread. Leaves no file behind and touches nothing
    // that another program put there.
    static std::optional<double> measureWriteSpeed(const std::filesystem::path &folder);
};

} // namespace corvane
