#pragma once

#include "app/autocopy/DriveFacts.h"
#include "testsupport/app/FakeSystemTree.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>

namespace corvane::test {

// A computer whose own disk holds "/", with drives in media/user: "Disk" (FAT32) and
// "Stick" (exFAT) on USB, "Locked" mounted read-only, and the empty folder "Left" that a
// drive pulled out left behind. "Gone" is no drive at all. The fstab names mnt/backup for
// a drive that is not mounted now.
struct DriveComputer {
    DriveComputer() {
        tree.mount(tree.addDisk("vda", FakeSystemTree::Link::internal, 254, 0), "/", "ext4");
        tree.mount(tree.addDisk("sdb1", FakeSystemTree::Link::usb, 8, 17), tree / "media/user/Disk", "vfat");
        tree.mount(tree.addDisk("sdc1", FakeSystemTree::Link::usb, 8, 33), tree / "media/user/Stick",
                   "exfat");
        tree.mount(tree.addDisk("sdd1", FakeSystemTree::Link::usb, 8, 49), tree / "media/user/Locked", "ext4",
                   "ro,relatime");
        std::filesystem::create_directories(tree / "media/user/Left");
        std::filesystem::create_directories(tree / "home/ann");
        std::filesystem::create_directories(tree / "mnt/backup");
        std::filesystem::create_directories(tree / "etc");
        std::ofstream(tree / "etc/fstab")
            << "LABEL=backup " << (tree / "mnt/backup").string() << " ext4 noauto\n";
    }

    FakeSystemTree tree;
};

// The facts of a prepared computer's drives, with fixed free space, write speeds and phone
// link in place of what only real hardware tells.
class FixedDriveFacts : public DriveFacts {
public:
    explicit FixedDriveFacts(const VolumeRoots &roots) : DriveFacts(roots) {}

    std::optional<std::uint64_t> free; // of every drive
    // What the speed test of a drive gives, by drive name; a drive not listed fails it.
    std::map<QString, std::optional<double>> speeds;
    std::optional<std::int64_t> phoneBits;
    // Runs inside every speed test, as the user might act meanwhile.
    std::function<void()> whileMeasuring;
    int measured = 0;

    std::optional<std::uint64_t> freeBytes(const MacDrive &) const override { return free; }
    std::optional<mtpkit::USBConnection> phoneLink(std::uint64_t) const override {
        return mtpkit::USBConnection("high", phoneBits);
    }
    QCoro::Task<std::optional<double>> measureWriteSpeed(std::filesystem::path folder,
                                                         std::stop_token) override {
        ++measured;
        if (whileMeasuring)
            whileMeasuring();
        const std::optional<MacDrive> measuredDrive = drive(folder);
        const auto found = measuredDrive ? speeds.find(measuredDrive->name) : speeds.end();
        co_return found == speeds.end() ? std::nullopt : found->second;
    }
};

} // namespace corvane::test
