/*
 * Checks how the text of the kernel's mountinfo and of fstab becomes Mount values and paths, and
 * how a path is matched to the mount that holds it. The tests hand MountTable literal text, so
 * they need no real mounts and share no state. parse() keeps the order of the lines, and holding()
 * depends on that order when two mounts share one mount point.
 */
#include "app/platform/MountTable.h"

#include <gtest/gtest.h>

using namespace corvane;
namespace fs = std::filesystem;

namespace corvane {
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Mount.
// The second number of a line is not printed: two mounts that differ in it alone look alike in a
// failure message.
void PrintTo(const Mount &mount, std::ostream *out) {
    *out << mount.id << " " << mount.major << ":" << mount.minor << " " << mount.root << " " << mount.point
         << " " << mount.options << " - " << mount.type << " " << mount.source << " " << mount.superOptions;
}
} // namespace corvane

TEST(MountTable, ReadsTheKernelsLinesAndDecodesTheirEscapes) {
    // The doubled backslashes leave \040, \012, \134 and \011 in the text, the octal escapes for
    // space, newline, backslash and tab.
    const std::string text =
        "21 27 0:20 / /proc rw,relatime - proc proc rw\n"
        "27 1 254:0 / / rw,relatime shared:1 master:2 - ext4 /dev/vda rw,discard\n"
        "90 27 8:17 / /media/ann/My\\040Disk\\012Two\\134x\\011y rw,nosuid - vfat /dev/sdb1 "
        "rw,uid=1000\n"
        "91 27 8:17 /DCIM /home/ann/Photos rw - vfat /dev/sdb1 ro\n"
        "92 27 0:50 / /media/ann/Win rw - fuseblk /dev/sdc1 rw\n";
    const std::vector<Mount> table = MountTable::parse(text);
    ASSERT_EQ(table.size(), 5u);
    EXPECT_EQ(table[0], (Mount{21, 27, 0, 20, "/", "/proc", "rw,relatime", "proc", "proc", "rw"}));
    // "shared:1 master:2" are optional fields whose number varies from line to line, so the lone
    // dash marks where the type begins. They are not kept in the Mount.
    EXPECT_EQ(table[1], (Mount{27, 1, 254, 0, "/", "/", "rw,relatime", "ext4", "/dev/vda", "rw,discard"}));
    EXPECT_EQ(table[2].point, "/media/ann/My Disk\nTwo\\x\ty");
    EXPECT_EQ(table[2].superOptions, "rw,uid=1000");
    EXPECT_EQ(table[3].root, "/DCIM");
    // The mount's own options say rw here and those of its file system say ro; one ro is enough.
    // table[2] has rw in both.
    EXPECT_TRUE(table[3].isReadOnly());
    EXPECT_FALSE(table[2].isReadOnly());
    EXPECT_EQ(table[4].type, "fuseblk");
}

TEST(MountTable, SkipsLinesItCannotRead) {
    const std::string good = "30 1 8:1 / /data rw - ext4 /dev/sda1 rw";
    // The good line follows each of these, so a bad line that swallowed its neighbour would show
    // as a missing 30. The line with a NUL is built with an explicit length, since a plain literal
    // would end at that byte.
    const std::string lines[] = {
        "",
        "31 1 8:1 / /data rw ext4 /dev/sda1 rw",             // no separator
        "32 1 8:1 / /data rw - ext4 /dev/sda1",              // cut short
        "33 1 8:1 / /data rw - ext4 /dev/sda1 rw extra",     // a field too many
        "x 1 8:1 / /data rw - ext4 /dev/sda1 rw",            // no number
        "34 1 8 / /data rw - ext4 /dev/sda1 rw",             // no minor number
        "35 1 8:1x / /data rw - ext4 /dev/sda1 rw",          // not a number
        "36 1 8:1 / data rw - ext4 /dev/sda1 rw",            // a relative mount point
        "37 1 99999999999:1 / /data rw - ext4 /dev/sda1 rw", // out of range
        "38 1 8:1 / /data\\ rw - ext4 /dev/sda1 rw",         // an escape cut short stands for itself
        std::string("39 1 8:1 / /da\0ta rw - ext4 /dev/sda1 rw", 41),
        "40 1 8:1 / /data rw - ext4 /dev/sda1 rw\r",
    };
    std::string text;
    for (const std::string &line : lines)
        text += line + "\n" + good + "\n";
    const std::vector<Mount> table = MountTable::parse(text + "41 1 8:1 / /da"); // and a line cut by a change
    std::vector<int> ids;
    for (const Mount &mount : table)
        ids.push_back(mount.id);
    // Lines the kernel could have written are read, whatever their bytes; the others go.
    EXPECT_EQ(ids, (std::vector<int>{30, 30, 30, 30, 30, 30, 30, 30, 30, 38, 30, 39, 30, 40, 30}));
    EXPECT_EQ(table[9].point, "/data\\");
}

TEST(MountTable, APathBelongsToTheLongestMountPointAboveIt) {
    const std::vector<Mount> table =
        MountTable::parse("1 0 254:0 / / rw - ext4 /dev/vda rw\n"
                          "2 1 8:17 / /media/ann/Disk rw - vfat /dev/sdb1 rw\n"
                          "3 1 8:33 / /media/ann/DiskTwo rw - vfat /dev/sdc1 rw\n"
                          "4 2 0:40 / /media/ann/Disk rw - tmpfs tmpfs rw\n");
    // Matching goes by whole path components: /media/ann/Disk2 begins with the text of
    // /media/ann/Disk but is not below it, so it falls to the root mount.
    const std::pair<fs::path, int> cases[] = {
        {"/home/ann", 1},
        {"/media/ann/DiskTwo/x", 3},
        {"/media/ann/Disk", 4}, // the later mount at the same place covers the earlier
        {"/media/ann/Disk/DCIM/a.jpg", 4},
        {"/media/ann/Disk2", 1},
    };
    // The result is dereferenced unchecked, which holds because the table has a mount at "/" and
    // so each path here has a holder.
    for (const auto &[path, id] : cases)
        EXPECT_EQ(MountTable::holding(table, path)->id, id) << path;
    EXPECT_EQ(MountTable::holding({}, "/x"), std::nullopt);
}

TEST(MountTable, FstabGivesTheMountPointsOfFileSystemsOnly) {
    const std::string text = "# /etc/fstab: static file system information.\n"
                             "UUID=1234 / ext4 errors=remount-ro 0 1\n"
                             "UUID=5678 none swap sw 0 0\n"
                             "/dev/sdb1\t/mnt/backup\text4\tnoauto,nofail\t0\t2\n"
                             "   # an indented comment\n"
                             "LABEL=Photos /srv/My\\040Photos/ vfat defaults 0 0\n"
                             "/swapfile swap swap defaults 0 0\n"
                             "server:/share /mnt/nas nfs defaults\n"
                             "tmpfs relative tmpfs defaults 0 0\n"
                             "cut-short\n"
                             "\n";
    // The root entry is left out although it is a file system, and so are swap and the relative
    // mount point. The nfs line counts with four fields, its last two numbers being optional.
    // Escapes are decoded and the closing slash of "/srv/My Photos/" is dropped, as fs::path would
    // compare the two forms as different.
    EXPECT_EQ(MountTable::parseFstab(text),
              (std::vector<fs::path>{"/mnt/backup", "/srv/My Photos", "/mnt/nas"}));
}
