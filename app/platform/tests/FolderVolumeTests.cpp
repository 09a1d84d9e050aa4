#include "app/platform/FolderVolume.h"

#include "testsupport/app/FakeSystemTree.h"

#include <gtest/gtest.h>

#include <fstream>

#include <sys/sysmacros.h>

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

    FolderVolume stick{std::nullopt, here->device + 1, computer.tree / "home/ann/stick", std::nullopt};
    EXPECT_FALSE(stick.holds(chosen, roots));
    EXPECT_EQ(FolderVolume::absentMountPoint(chosen, stick, roots), computer.tree / "home/ann/stick");

    // A folder chosen on the system's own file system is never away.
    FolderVolume system{std::nullopt, here->device + 1, "/", std::nullopt};
    EXPECT_EQ(FolderVolume::absentMountPoint(chosen, system, roots), std::nullopt);
}

// A separate home partition and a disk in the fstab, folders of the home that are links
// out of it, and fstab points written through a link (srv leads to mnt, where the kernel
// mounts them): a folder's drive is the one its path really leads to.
TEST(FolderVolume, AFolderReachedThroughALinkIsAwayOnlyWhenTheFileSystemItLeadsToIs) {
    MountedAnywhere computer;
    FakeSystemTree &tree = computer.tree;
    tree.mount(tree.addDisk("sdc1", FakeSystemTree::Link::internal, 8, 33), tree / "home", "ext4");
    tree.mount(tree.addDisk("sdd1", FakeSystemTree::Link::internal, 8, 49), tree / "mnt/archive", "ext4");
    fs::create_directories(tree / "mnt/spare");
    fs::create_directories(tree / "data/Pictures");
    fs::create_directory_symlink("mnt", tree / "srv");
    std::ofstream(tree / "etc/fstab", std::ios::app)
        << "UUID=4 " << (tree / "home").string() << " ext4 defaults 0 2\n"
        << "UUID=5 " << (tree / "srv/archive").string() << " ext4 defaults 0 2\n"
        << "UUID=6 " << (tree / "srv/spare").string() << " ext4 noauto 0 2\n";
    const std::pair<const char *, fs::path> links[] = {
        {"home/ann/Photos", "../../data/Pictures"},      // out of the home, onto "/"
        {"home/ann/OnStick", tree / "mnt/stick"},        // onto another mounted disk
        {"home/ann/Backup", "../../mnt/backup"},         // onto an fstab point not mounted
        {"home/ann/Old", "../../mnt/backup/Photos"},     // into it: leads nowhere now
        {"home/ann/Card", "../../media/user/Left/DCIM"}, // into a pulled-out drive's folder
    };
    for (const auto &[link, target] : links)
        fs::create_directory_symlink(target, tree / link);

    const std::pair<fs::path, std::optional<fs::path>> cases[] = {
        {tree / "home/ann/Photos", std::nullopt},           {tree / "home/ann/Photos/2026", std::nullopt},
        {tree / "home/ann/OnStick/DCIM", std::nullopt},     {tree / "home/ann/Pictures", std::nullopt},
        {tree / "home/ann/Backup", tree / "mnt/backup"},    {tree / "home/ann/Old/2026", tree / "mnt/backup"},
        {tree / "home/ann/Card", tree / "media/user/Left"}, {tree / "srv/archive/Photos", std::nullopt},
        {tree / "mnt/archive/Photos", std::nullopt},        {tree / "srv/spare/Photos", tree / "srv/spare"},
        {tree / "mnt/spare/Photos", tree / "srv/spare"},
    };
    for (const auto &[folder, expected] : cases)
        EXPECT_EQ(FolderVolume::absentMountPoint(folder, std::nullopt, tree.roots()), expected) << folder;

    // The file system a folder is known by is the one its path leads to, also where the
    // link leads nowhere yet.
    const std::optional<FolderVolume> photos = FolderVolume::of(tree / "home/ann/Photos", tree.roots());
    ASSERT_TRUE(photos);
    EXPECT_EQ(photos->mountPoint, "/");
    const std::optional<FolderVolume> old = FolderVolume::of(tree / "home/ann/Old", tree.roots());
    ASSERT_TRUE(old);
    EXPECT_EQ(old->mountPoint, "/") << "the empty folder of the fstab point, on the computer's disk";
}

// A disk image mounted by hand at mnt/disk, with no udev disk links to tell its UUID: the
// mount table shows mnt/disk mounted from the device the test's folder is really on, as
// when another image is mounted in the remembered one's place.
TEST(FolderVolume, WithoutADiskUUIDAnotherFileSystemInTheRememberedPlaceIsNotTheDisk) {
    MountedAnywhere computer;
    FakeSystemTree &tree = computer.tree;
    const std::optional<FolderVolume> there = FolderVolume::of(tree.root(), tree.roots());
    ASSERT_TRUE(there);
    const auto device = static_cast<dev_t>(there->device);
    tree.mount(::major(device), ::minor(device), tree / "mnt/disk", "ext4", "/dev/loop0");
    const fs::path folder = tree / "mnt/disk/Downloads";
    fs::create_directories(folder);

    struct Case {
        const char *what;
        std::uint64_t device;
        std::optional<std::uint64_t> fileSystemID;
        std::optional<fs::path> absent;
    };
    const std::uint64_t otherID = there->fileSystemID.value_or(0) + 1;
    const Case cases[] = {
        {"another file system, under another device number", there->device + 1, otherID, tree / "mnt/disk"},
        {"another file system, under the same device number", there->device, otherID, tree / "mnt/disk"},
        // Kept by an earlier build, without the kernel's identity: whatever is mounted at its
        // place is taken for it, as it always was, until the folder is chosen anew.
        {"an entry of an earlier build", there->device + 1, std::nullopt, std::nullopt},
    };
    for (const Case &test : cases) {
        const FolderVolume remembered{std::nullopt, test.device, tree / "mnt/disk", test.fileSystemID};
        EXPECT_EQ(remembered.holds(folder, tree.roots()), !test.absent) << test.what;
        EXPECT_EQ(FolderVolume::absentMountPoint(folder, remembered, tree.roots()), test.absent) << test.what;
    }
}

// The kernel gives some file systems no identity but their device number, which a disk
// mounted later in the same place may get as well: that is no identity of their own.
TEST(FolderVolume, AFileSystemWhoseKernelIdentityIsItsDeviceNumberHasNone) {
    const std::optional<FolderVolume> proc = FolderVolume::of("/proc/self", VolumeRoots{});
    ASSERT_TRUE(proc);
    EXPECT_EQ(proc->fileSystemID, std::nullopt);
}
