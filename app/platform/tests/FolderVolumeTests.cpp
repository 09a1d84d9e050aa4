#include "app/platform/FolderVolume.h"

#include "testsupport/app/FakeSystemTree.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace corvane;
namespace fs = std::filesystem;

namespace {

// A computer whose own disk holds "/", a stick mounted by hand at mnt/stick, the empty
// folder mnt/backup where an fstab drive is mounted when it is there, and the empty folder
// media/user/Left that a pulled-out removable drive left.
struct MountedAnywhere {
    MountedAnywhere() {
        tree.mount(tree.addDisk("vda", FakeSystemTree::Link::internal, 254, 0), "/", "ext4");
        tree.mount(tree.addDisk("sdb1", FakeSystemTree::Link::usb, 8, 17), tree / "mnt/stick", "ext4");
        fs::create_directories(tree / "mnt/backup");
        fs::create_directories(tree / "media/user/Left");
        fs::create_directories(tree / "home/ann/Pictures");
        fs::create_directories(tree / "etc");
        std::ofstream(tree / "etc/fstab")
            << "UUID=1 / ext4 defaults 0 1\n"
            << "UUID=2 " << (tree / "mnt/backup").string() << " ext4 noauto 0 2\n"
            << "UUID=3 " << (tree / "mnt/stick").string() << " ext4 defaults 0 2\n";
    }

    FakeSystemTree tree;
};

} // namespace

TEST(FolderVolume, ADrivesPlaceThatNothingIsMountedOnIsAbsentWhereverItIs) {
    MountedAnywhere computer;
    const fs::path &root = computer.tree.root();
    const std::pair<fs::path, std::optional<fs::path>> cases[] = {
        // An fstab line that is not mounted: the folder and what would be made in it.
        {root / "mnt/backup", root / "mnt/backup"},
        {root / "mnt/backup/Photos/2026", root / "mnt/backup"},
        // Mounted, it is there.
        {root / "mnt/stick/Photos", std::nullopt},
        // A removable drive's empty folder, and one that is missing.
        {root / "media/user/Left/DCIM", root / "media/user/Left"},
        {root / "media/user/Gone", root / "media/user/Gone"},
        // The computer's own folders.
        {root / "home/ann/Pictures", std::nullopt},
        {root / "mnt", std::nullopt},
    };
    for (const auto &[folder, expected] : cases)
        EXPECT_EQ(FolderVolume::absentMountPoint(folder, std::nullopt, computer.tree.roots()), expected)
            << folder;
}

TEST(FolderVolume, AFolderWhosePathLeadsToAnotherFileSystemThanItWasChosenOnIsAbsent) {
    MountedAnywhere computer;
    const VolumeRoots &roots = computer.tree.roots();
    // A stick mounted by hand, in no table: only what was remembered tells it is away.
    const fs::path chosen = computer.tree / "home/ann/stick/Photos";
    fs::create_directories(chosen.parent_path());
    const std::optional<FolderVolume> here = FolderVolume::of(chosen, roots);
    ASSERT_TRUE(here);
    EXPECT_TRUE(here->holds(chosen, roots));
    EXPECT_EQ(FolderVolume::absentMountPoint(chosen, here, roots), std::nullopt);

    FolderVolume stick{std::nullopt, here->device + 1, computer.tree / "home/ann/stick"};
    EXPECT_FALSE(stick.holds(chosen, roots));
    EXPECT_EQ(FolderVolume::absentMountPoint(chosen, stick, roots), computer.tree / "home/ann/stick");

    // A folder chosen on the system's own file system is never away.
    FolderVolume system{std::nullopt, here->device + 1, "/"};
    EXPECT_EQ(FolderVolume::absentMountPoint(chosen, system, roots), std::nullopt);
}
