/*
 * Checks which mounted volumes count as external drives and what can be asked of one later: its
 * identity, whether it is still there, its format, link, room and write speed. Most tests build a
 * fake tree of disks and mount lines, change it by mounting, unmounting or pulling, and hand its
 * roots to every lookup, so the answer reflects the tree at that moment. A drive found earlier is
 * a plain value, and asking it again after a change shows whether it follows the volume or the old
 * path. The speed tests compare snapshots of a temporary folder instead.
 */
#include "app/transfers/DestinationVolume.h"
#include "app/transfers/MacDrive.h"

#include "testsupport/app/FakeSystemTree.h"
#include "testsupport/app/QtPrinting.h"

#include "MTPKit/tests/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sys/statvfs.h>

using namespace corvane;
namespace fs = std::filesystem;
using Link = FakeSystemTree::Link;

namespace corvane {
// Googletest finds this by argument-dependent lookup, so it has to stand in the namespace of
// MacDrive. Elsewhere it would be passed over and a failed comparison would print the drive in a
// far less readable form.
void PrintTo(const MacDrive &drive, std::ostream *out) {
    *out << "{" << drive.id.toStdString() << ", " << drive.name.toStdString() << ", " << drive.root << "}";
}
} // namespace corvane

namespace {

// A computer whose own disk holds "/", with a USB disk's partition at hand.
struct Computer {
    // The "/" line is what a path belongs to when no deeper mount point holds it, so a case that
    // mounts nothing still gets an answer. The USB partition is added but not mounted: each test
    // chooses where, and with which file system. The home folder must exist because some cases
    // write files and links in it.
    Computer() {
        system = tree.addDisk("vda", Link::internal, 254, 0);
        tree.mount(system, "/", "ext4");
        usb = tree.addDisk("sdb1", Link::usb, 8, 17);
        fs::create_directories(tree / "home/ann");
    }

    // Builds the ID expected of a volume without a UUID: its name, a bar and its total size in
    // bytes. With 1000 blocks of 4096 bytes, "Disk" gives "Disk|4096000". The size is asked of the
    // real file system under the fake mount point, so it differs between machines and cannot be a
    // constant. The cast makes the product 64 bits wide.
    QString sizeID(const QString &name, const fs::path &root) const {
        struct statvfs facts;
        statvfs(root.c_str(), &facts);
        return name + "|" + QString::number(static_cast<std::uint64_t>(facts.f_blocks) * facts.f_frsize);
    }

    FakeSystemTree tree;
    FakeSystemTree::Disk system;
    FakeSystemTree::Disk usb;
};

} // namespace

// Each case arranges its own computer and asks about one path. A path yields a drive only if the
// mount that holds it is external in the end, which takes in what lies beneath mapped devices and
// disk images.
TEST(MacDrive, OnlyAnExternalVolumeIsADrive) {
    struct Case {
        const char *what;
        std::function<fs::path(Computer &)> arrange; // gives the path asked about
        std::optional<const char *> mountPoint;      // of the drive expected, in media/user
    };
    const Case cases[] = {
        {"the computer's own disk", [](Computer &c) { return c.tree / "home/ann/file.jpg"; }, std::nullopt},
        {"a second internal disk",
         [](Computer &c) {
             // Being a further disk is not enough: it hangs on an internal link, so a path on it
             // must give no drive.
             c.tree.mount(c.tree.addDisk("sda1", Link::internal, 8, 1), c.tree / "data", "ext4");
             return c.tree / "data/file";
         },
         std::nullopt},
        {"a USB disk's partition",
         [](Computer &c) {
             c.tree.mount(c.usb, c.tree / "media/user/Disk", "vfat");
             return c.tree / "media/user/Disk/DCIM";
         },
         "Disk"},
        {"a file not made yet on a USB disk",
         [](Computer &c) {
             c.tree.mount(c.usb, c.tree / "media/user/Disk", "vfat");
             // Nothing below the mount point has been made, so the lookup cannot depend on the
             // path existing. A download asks about its target before the file is there.
             return c.tree / "media/user/Disk/new/folder/a.jpg";
         },
         "Disk"},
        {"a USB disk reached through a link",
         [](Computer &c) {
             c.tree.mount(c.usb, c.tree / "media/user/Disk", "vfat");
             // By its text this path lies in the home folder on the system disk. Only following
             // the link leads to the USB disk, and the root expected is the real mount point, not
             // the link.
             fs::create_directory_symlink(c.tree / "media/user/Disk", c.tree / "home/ann/Disk");
             return c.tree / "home/ann/Disk/a.jpg";
         },
         "Disk"},
        {"an SD card",
         [](Computer &c) {
             c.tree.mount(c.tree.addDisk("mmcblk0p1", Link::sdCard, 179, 1), c.tree / "media/user/Card",
                          "exfat");
             return c.tree / "media/user/Card";
         },
         "Card"},
        {"a Thunderbolt disk",
         [](Computer &c) {
             c.tree.mount(c.tree.addDisk("nvme1n1p1", Link::thunderbolt, 259, 5), c.tree / "media/user/Fast",
                          "ext4");
             return c.tree / "media/user/Fast/x";
         },
         "Fast"},
        {"an NTFS disk through FUSE, by its source",
         [](Computer &c) {
             // Device number 0:57 belongs to no disk in the tree, so the number cannot lead to the
             // USB partition. The source "/dev/sdb1" is the one thing in this line that does.
             c.tree.mount(0, 57, c.tree / "media/user/Win", "fuseblk", "/dev/sdb1");
             return c.tree / "media/user/Win/x";
         },
         "Win"},
        {"a FUSE disk's source through a link",
         [](Computer &c) {
             fs::create_directories(c.tree / "dev/disk/by-id");
             // The link is relative to its own folder: two steps up from dev/disk/by-id is dev,
             // which gives dev/sdb1. The source has to be resolved inside the fake tree, since the
             // real /dev of the machine running the test knows nothing of this disk.
             fs::create_symlink("../../sdb1", c.tree / "dev/disk/by-id/usb-Stick-part1");
             c.tree.mount(0, 57, c.tree / "media/user/Win", "fuseblk", "/dev/disk/by-id/usb-Stick-part1");
             return c.tree / "media/user/Win/x";
         },
         "Win"},
        {"a disk image on a loop device",
         [](Computer &c) {
             // No image file is set for this loop device, so nothing ties it to an external disk
             // and the answer is no drive. Compare the two cases below that do set one.
             c.tree.mount(c.tree.addDisk("loop0", Link::loop, 7, 0), c.tree / "media/user/Image", "iso9660");
             return c.tree / "media/user/Image/x";
         },
         std::nullopt},
        {"an encrypted volume on a USB disk, counted by the disk beneath",
         [](Computer &c) {
             const FakeSystemTree::Disk mapped = c.tree.addDisk("dm-0", Link::virtualDevice, 254, 1);
             // The mapped device is virtual and says nothing about how it is attached. Stacking it
             // on the USB partition makes that partition decide; the same device over an internal
             // disk, in the next case, gives no drive.
             c.tree.stack(mapped, {c.usb});
             c.tree.mount(mapped, c.tree / "media/user/Secret", "ext4");
             return c.tree / "media/user/Secret/DCIM";
         },
         "Secret"},
        {"an encrypted volume on an internal disk",
         [](Computer &c) {
             const FakeSystemTree::Disk mapped = c.tree.addDisk("dm-0", Link::virtualDevice, 254, 1);
             c.tree.stack(mapped, {c.tree.addDisk("sda2", Link::internal, 8, 2)});
             c.tree.mount(mapped, c.tree / "media/user/Secret", "ext4");
             return c.tree / "media/user/Secret/DCIM";
         },
         std::nullopt},
        {"a volume spread over an internal and a USB disk",
         [](Computer &c) {
             const FakeSystemTree::Disk mapped = c.tree.addDisk("dm-0", Link::virtualDevice, 254, 1);
             // One external disk among those beneath is enough, as the volume is lost when that
             // disk is pulled, whatever the internal one does.
             c.tree.stack(mapped, {c.tree.addDisk("sda2", Link::internal, 8, 2), c.usb});
             c.tree.mount(mapped, c.tree / "media/user/Span", "ext4");
             return c.tree / "media/user/Span/x";
         },
         "Span"},
        {"a disk image kept on a USB disk",
         [](Computer &c) {
             c.tree.mount(c.usb, c.tree / "media/user/Disk", "vfat");
             std::ofstream(c.tree / "media/user/Disk/photos.img") << "image";
             const FakeSystemTree::Disk loop = c.tree.addDisk("loop0", Link::loop, 7, 0);
             // A loop device counts by where its image file lies. This one is on the USB disk, so
             // the image is a drive of its own with its own root; the next case differs just in
             // keeping the file in the home folder, and gives none.
             c.tree.setImage(loop, c.tree / "media/user/Disk/photos.img");
             c.tree.mount(loop, c.tree / "media/user/Image", "ext4");
             return c.tree / "media/user/Image/x";
         },
         "Image"},
        {"a disk image kept on the computer's own disk",
         [](Computer &c) {
             std::ofstream(c.tree / "home/ann/photos.img") << "image";
             const FakeSystemTree::Disk loop = c.tree.addDisk("loop0", Link::loop, 7, 0);
             c.tree.setImage(loop, c.tree / "home/ann/photos.img");
             c.tree.mount(loop, c.tree / "media/user/Image", "ext4");
             return c.tree / "media/user/Image/x";
         },
         std::nullopt},
        {"a folder of a USB disk mounted elsewhere",
         [](Computer &c) {
             c.tree.mount(c.usb, c.tree / "media/user/Disk", "vfat");
             // The last argument is the part of the file system that the mount shows, here "/DCIM"
             // and not the whole. Such a mount is not a drive, even though the disk behind it is
             // external and also mounted whole elsewhere.
             c.tree.mount(c.usb, c.tree / "home/ann/Photos", "vfat", "rw", "rw", "/DCIM");
             return c.tree / "home/ann/Photos/a.jpg";
         },
         std::nullopt},
        {"memory",
         [](Computer &c) {
             c.tree.mount(0, 40, c.tree / "media/user/Memory", "tmpfs", "tmpfs");
             return c.tree / "media/user/Memory/x";
         },
         std::nullopt},
        {"a network share",
         [](Computer &c) {
             c.tree.mount(0, 41, c.tree / "media/user/Share", "nfs4", "server:/photos");
             return c.tree / "media/user/Share/x";
         },
         std::nullopt},
        {"memory mounted over a USB disk",
         [](Computer &c) {
             c.tree.mount(c.usb, c.tree / "media/user/Disk", "vfat");
             // Two lines now share one mount point, and the later one hides the earlier. Taking
             // the first match would wrongly report the USB disk for files that live in memory.
             c.tree.mount(0, 40, c.tree / "media/user/Disk", "tmpfs", "tmpfs");
             return c.tree / "media/user/Disk/x";
         },
         std::nullopt},
        {"a USB disk pulled out while still in the table",
         [](Computer &c) {
             c.tree.mount(c.usb, c.tree / "media/user/Disk", "vfat");
             // The mount line stays but the device is gone, so the table alone cannot be trusted
             // to say that a drive is there.
             c.tree.pull(c.usb);
             return c.tree / "media/user/Disk/x";
         },
         std::nullopt},
        {"a mount point with a blank, a newline and a backslash",
         [](Computer &c) {
             // The kernel writes such characters in its mount table as a backslash and three octal
             // digits, a blank as \040 for example. The name and root expected here are the
             // decoded ones, so a missed escape shows up in both.
             c.tree.mount(c.usb, c.tree / "media/user/My Disk\nTwo\\x\t", "vfat");
             return c.tree / "media/user/My Disk\nTwo\\x\t/a.jpg";
         },
         "My Disk\nTwo\\x\t"},
        {"a line the kernel would not write",
         [](Computer &c) {
             // The first line has too few fields and the second has a mount point that is not
             // absolute, though its device is the USB disk. Neither may stop the lookup, which
             // still has to find the home folder on the system disk.
             c.tree.addRawLine("1 2 3");
             c.tree.addRawLine("99 1 8:17 / relative rw - vfat /dev/sdb1 rw");
             return c.tree / "home/ann";
         },
         std::nullopt},
    };
    for (const Case &c : cases) {
        // A new computer for each case keeps one case's mounts, disks and images from deciding the
        // next.
        Computer computer;
        const fs::path asked = c.arrange(computer);
        const std::optional<MacDrive> drive = MacDrive::of(asked, computer.tree.roots());
        if (!c.mountPoint) {
            EXPECT_EQ(drive, std::nullopt) << c.what;
            continue;
        }
        const fs::path root = computer.tree / "media/user" / *c.mountPoint;
        const QString name = QString::fromStdString(*c.mountPoint);
        // No case sets a label or UUID, so the name falls back to the last part of the mount point
        // and the ID to name and size. The parentheses around the braces keep the macro from
        // splitting its arguments at their commas.
        EXPECT_EQ(drive, (MacDrive{computer.sizeID(name, root), name, root})) << c.what;
    }
}

// With no UUID the ID rests on name and size, so the volume is known again if it returns under the
// same name. While it is away both ways of asking must say so: the drive itself and a lookup by
// its ID.
TEST(MacDrive, AVolumeWithoutUUIDKeepsItsIDWhenMountedAgain) {
    Computer computer;
    const fs::path root = computer.tree / "media/user/Disk";
    const int first = computer.tree.mount(computer.usb, root, "vfat");
    const std::optional<MacDrive> drive = MacDrive::of(root, computer.tree.roots());
    ASSERT_TRUE(drive);
    EXPECT_TRUE(drive->id.startsWith("Disk|"));
    EXPECT_TRUE(drive->isMounted(computer.tree.roots()));

    computer.tree.unmount(first);
    EXPECT_FALSE(drive->isMounted(computer.tree.roots()));
    EXPECT_EQ(MacDrive::mounted(drive->id, computer.tree.roots()), std::nullopt);
    computer.tree.mount(computer.usb, root, "vfat");
    EXPECT_EQ(MacDrive::mounted(drive->id, computer.tree.roots()), drive);
    EXPECT_EQ(MacDrive::of(root / "x", computer.tree.roots()), drive);
}

// Unlike an unmount, a pull leaves the mount line in place. Both questions must look past that
// line to the device.
TEST(MacDrive, ADriveStillListedIsNotMountedOnceItsDeviceIsGone) {
    Computer computer;
    computer.tree.mount(computer.usb, computer.tree / "media/user/Disk", "vfat");
    const std::optional<MacDrive> drive =
        MacDrive::of(computer.tree / "media/user/Disk", computer.tree.roots());
    ASSERT_TRUE(drive);
    computer.tree.pull(computer.usb);
    EXPECT_FALSE(drive->isMounted(computer.tree.roots()));
    EXPECT_EQ(MacDrive::mounted(drive->id, computer.tree.roots()), std::nullopt);
}

TEST(MacDrive, ADriveByUUIDIsFoundWhereverItIsMountedAgain) {
    Computer computer;
    if (!computer.tree.setUUID(computer.usb, "1234-abcd"))
        GTEST_SKIP() << "cannot make device nodes here";
    const fs::path first = computer.tree / "media/user/Disk";
    const fs::path second = computer.tree / "media/user/Disk1";
    const int line = computer.tree.mount(computer.usb, first, "vfat");
    const std::optional<MacDrive> drive = MacDrive::of(first / "DCIM", computer.tree.roots());
    ASSERT_TRUE(drive);
    // The UUID was set in lower case and comes back in upper case, so code that compares stored
    // IDs must use this form.
    EXPECT_EQ(drive->id, "1234-ABCD");
    EXPECT_EQ(drive->name, "Disk");

    computer.tree.unmount(line);
    computer.tree.mount(computer.usb, second, "vfat");
    // The old value still holds the first root, yet it counts as mounted: a drive is matched by
    // its ID and not by its path. Its root is out of date, so paths go through moved() with the
    // root just looked up.
    EXPECT_TRUE(drive->isMounted(computer.tree.roots()));
    const std::optional<MacDrive> back = MacDrive::mounted(drive->id, computer.tree.roots());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->root, second);
    EXPECT_EQ(drive->moved(first / "DCIM/a.jpg", back->root), second / "DCIM/a.jpg");
    // "DiskTwo" starts with the text "Disk" but is another folder. A comparison of plain string
    // prefixes would rewrite this path; it has to go part by part.
    EXPECT_EQ(drive->moved(computer.tree / "media/user/DiskTwo/a.jpg", back->root),
              computer.tree / "media/user/DiskTwo/a.jpg");
}

TEST(MacDrive, ALabelIsTheNameWhateverItsBytes) {
    Computer computer;
    // udev writes a blank, a slash and bytes that are not text as "\x" and two digits.
    if (!computer.tree.setLabel(computer.usb, "My\\x20Photos\\x2f2024\\xff"))
        GTEST_SKIP() << "cannot make device nodes here";
    computer.tree.mount(computer.usb, computer.tree / "media/user/Stick", "vfat");
    const std::optional<MacDrive> drive =
        MacDrive::of(computer.tree / "media/user/Stick", computer.tree.roots());
    ASSERT_TRUE(drive);
    // Just two digits belong to each escape, so "\x2f2024" reads as "/2024". The byte ff is not
    // valid UTF-8 and becomes the replacement character. The label wins over the mount point's
    // name, while the root still comes from the mount, since a name may hold a slash.
    EXPECT_EQ(drive->name, QString("My Photos/2024") + QChar(QChar::ReplacementCharacter));
    EXPECT_EQ(drive->root, computer.tree / "media/user/Stick");
    EXPECT_EQ(drive->id, computer.sizeID(drive->name, drive->root));
}

// A path under the root is normalized and then carried to the new root, so
// "/media/ann/Disk/./DCIM/../a.jpg" becomes "/media/ann/Disk1/a.jpg". A path outside comes back as
// given, and no path gives no path.
TEST(MacDrive, MovedMapsOnlyPathsUnderItsRoot) {
    const MacDrive drive{"ID", "Disk", "/media/ann/Disk"};
    const std::pair<std::optional<fs::path>, std::optional<fs::path>> cases[] = {
        {"/media/ann/Disk/DCIM/a.jpg", "/media/ann/Disk1/DCIM/a.jpg"},
        {"/media/ann/Disk", "/media/ann/Disk1"},
        {"/media/ann/Disk/./DCIM/../a.jpg", "/media/ann/Disk1/a.jpg"},
        {"/media/ann/DiskTwo/a.jpg", "/media/ann/DiskTwo/a.jpg"},
        {"/home/ann/a.jpg", "/home/ann/a.jpg"},
        {std::nullopt, std::nullopt},
    };
    for (const auto &[url, expected] : cases)
        EXPECT_EQ(drive.moved(url, "/media/ann/Disk1"), expected) << url.value_or("none");
    // When old and new root are the same the path is left untouched, "." included. Paths compare
    // part by part, so a normalized result would fail here.
    EXPECT_EQ(drive.moved(fs::path("/media/ann/Disk/./a"), "/media/ann/Disk"),
              fs::path("/media/ann/Disk/./a"));
}

// Either side being read-only is enough to make the drive so. "errors=remount-ro" contains the
// letters "ro" without being that option, so options must be compared whole, split at the commas.
TEST(MacDrive, WritableUnlessTheMountOrItsFileSystemIsReadOnly) {
    const std::tuple<const char *, const char *, bool> cases[] = {
        {"rw,relatime", "rw", true},
        {"ro,relatime", "rw", false},
        {"rw,relatime", "ro,errors=remount-ro", false},
        {"rw,nosuid", "rw,errors=remount-ro", true},
    };
    for (const auto &[options, superOptions, writable] : cases) {
        Computer computer;
        computer.tree.mount(computer.usb, computer.tree / "media/user/Disk", "vfat", options, superOptions);
        const MacDrive drive = *MacDrive::of(computer.tree / "media/user/Disk", computer.tree.roots());
        EXPECT_EQ(drive.isWritable(computer.tree.roots()), writable) << options << " " << superOptions;
    }
}

// The mount's own type decides where it names the format. "fuseblk" tells only that a FUSE program
// serves a block device, so udev's record is needed there; without one the answer is no. exFAT
// does not count as FAT by either way.
TEST(MacDrive, TellsFATByTheFileSystemOrUdevsRecord) {
    const std::tuple<const char *, std::optional<const char *>, bool> cases[] = {
        {"vfat", std::nullopt, true},  {"msdos", std::nullopt, true},    {"exfat", std::nullopt, false},
        {"ext4", std::nullopt, false}, {"fuseblk", "exfat", false},      {"fuseblk", "vfat", true},
        {"fuseblk", "ntfs", false},    {"fuseblk", std::nullopt, false}, {"ntfs3", std::nullopt, false},
    };
    for (const auto &[type, recorded, fat] : cases) {
        Computer computer;
        if (recorded)
            computer.tree.setFileSystemType(computer.usb, *recorded);
        computer.tree.mount(computer.usb, computer.tree / "media/user/Disk", type);
        const MacDrive drive = *MacDrive::of(computer.tree / "media/user/Disk", computer.tree.roots());
        EXPECT_EQ(drive.isFAT(computer.tree.roots()), fat) << type << " " << recorded.value_or("");
    }
}

TEST(MacDrive, TellsHowItIsAttachedAndHowMuchRoomItHas) {
    Computer computer;
    computer.tree.mount(computer.usb, computer.tree / "media/user/Disk", "vfat");
    computer.tree.mount(computer.tree.addDisk("mmcblk0p1", Link::sdCard, 179, 1),
                        computer.tree / "media/user/Card", "exfat");
    const MacDrive usb = *MacDrive::of(computer.tree / "media/user/Disk", computer.tree.roots());
    const MacDrive card = *MacDrive::of(computer.tree / "media/user/Card", computer.tree.roots());
    const std::optional<mtpkit::USBConnection> link = usb.usbLink(computer.tree.roots());
    ASSERT_TRUE(link);
    // The test sets no speed, so this is the figure the fake tree gives a USB disk: five gigabits
    // per second. The SD card is an external drive too but has no USB link to report.
    EXPECT_EQ(link->bitsPerSecond, 5'000'000'000);
    EXPECT_EQ(card.usbLink(computer.tree.roots()), std::nullopt);

    struct statvfs facts;
    ASSERT_EQ(::statvfs(usb.root.c_str(), &facts), 0);
    // f_bavail counts the blocks open to ordinary users, leaving out those kept for root, so it is
    // the room a copy can really use.
    const std::uint64_t expected = static_cast<std::uint64_t>(facts.f_bavail) * facts.f_frsize;
    // Another program may write meanwhile: the figure is the file system's, give or take.
    EXPECT_NEAR(static_cast<double>(*usb.freeBytes()), static_cast<double>(expected), 64.0 * 1024 * 1024);
    // The folder was never made, so the file system cannot be asked; the answer must be none and
    // not zero, which would read as a full drive.
    EXPECT_EQ((MacDrive{"x", "Gone", computer.tree / "media/user/Gone"}).freeBytes(), std::nullopt);
}

TEST(MacDrive, NamesTheDriveAPathPointsIntoWhenItIsAway) {
    Computer computer;
    computer.tree.mount(computer.usb, computer.tree / "media/user/Disk", "vfat");
    // The empty folder a drive pulled out without unmounting can leave behind.
    fs::create_directories(computer.tree / "media/user/Left");
    // "media/user/Gone" and "media/Stick/a.jpg" have the same number of parts, yet the name is the
    // last part in one and the middle part in the other. Counting parts is therefore not enough;
    // here media/user exists and media/Stick does not. A path on a mounted drive, or on no drive's
    // place at all, gives no name.
    const std::pair<fs::path, std::optional<QString>> cases[] = {
        {computer.tree / "media/user/Gone/DCIM/a.jpg", "Gone"},
        {computer.tree / "media/user/Left/DCIM", "Left"},
        {computer.tree / "media/user/Gone", "Gone"},
        {computer.tree / "media/Stick/a.jpg", "Stick"},
        {computer.tree / "run/media/user/Card/a.jpg", "Card"},
        {computer.tree / "media/user/Disk/a.jpg", std::nullopt},
        {computer.tree / "media/user", std::nullopt},
        {computer.tree / "home/ann/a.jpg", std::nullopt},
    };
    for (const auto &[path, name] : cases)
        EXPECT_EQ(MacDrive::missingName(path, computer.tree.roots()), name) << path;
}

TEST(MacDriveSpeed, MeasuresWithAFileOfItsOwnAndLeavesNothing) {
    mtpkit::test::TemporaryFolder folder;
    fs::create_directory(folder / "drive");
    const auto before = folder.snapshot();
    // The folder asked about does not exist, and a speed must come back all the same. The snapshot
    // then has to match, so neither the missing folders nor the file used for measuring may
    // remain.
    const std::optional<double> speed = MacDrive::measureWriteSpeed(folder / "drive" / "not/made/yet");
    ASSERT_TRUE(speed);
    EXPECT_GT(*speed, 0);
    EXPECT_EQ(folder.snapshot(), before);
    // The kernel lets nobody create files in /proc, so this fails even when the tests run as root.
    EXPECT_EQ(MacDrive::measureWriteSpeed("/proc"), std::nullopt) << "a folder that cannot be written";
}

// If the name is taken, the measurement must give up and leave everything as it was. The case of
// the link to nowhere is the subtle one: a plain create would follow the link and make
// "made-by-us", while an exclusive create fails on the link itself.
TEST(MacDriveSpeed, NeverWritesToANameSomeoneElseHolds) {
    struct Case {
        const char *what;
        std::function<void(const fs::path &)> plant;
    };
    const Case cases[] = {
        {"a file",
         [](const fs::path &f) { mtpkit::test::TemporaryFolder::write(f / ".corvane-speed-test", "mine"); }},
        {"a link to someone's file",
         [](const fs::path &f) {
             // Opening the link for writing would reach this file and destroy its contents.
             mtpkit::test::TemporaryFolder::write(f / "precious.jpg", "precious");
             fs::create_symlink("precious.jpg", f / ".corvane-speed-test");
         }},
        {"a link to nowhere",
         [](const fs::path &f) { fs::create_symlink("made-by-us", f / ".corvane-speed-test"); }},
    };
    for (const Case &c : cases) {
        mtpkit::test::TemporaryFolder folder;
        c.plant(folder.path());
        const auto before = folder.snapshot();
        EXPECT_EQ(MacDrive::measureWriteSpeed(folder.path()), std::nullopt) << c.what;
        EXPECT_EQ(folder.snapshot(), before) << c.what;
    }
}

// A volume that can no longer be looked up still needs a name to show. "/mnt/backup" gives
// "backup", but "/" has no last part, so the chosen folder supplies it. With a slash at its end,
// "/home/ann/Pictures/" has an empty file name in std::filesystem, and "Pictures" must be found
// regardless.
TEST(DestinationVolume, AFileSystemThatLeftIsNamedAfterItsMountPointElseTheChosenFolderNeverSlash) {
    struct Case {
        const char *mountPoint;
        const char *folder;
        const char *name;
    };
    const Case cases[] = {
        {"/mnt/backup", "/mnt/backup/Photos", "backup"},
        {"/", "/home/ann/Pictures", "Pictures"},
        {"/", "/home/ann/Pictures/", "Pictures"},
    };
    for (const Case &test : cases) {
        const DestinationVolume volume{FolderVolume{std::nullopt, 2049, test.mountPoint, std::nullopt}};
        EXPECT_EQ(volume.asDrive(test.folder).name, test.name) << test.mountPoint << " " << test.folder;
    }
}
