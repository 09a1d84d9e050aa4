/*
 * Builds in a temporary folder the parts of /sys, /proc, /dev and /run that describe volumes, and
 * changes them as disks and mounts come and go. addDisk() has to come first for a disk: it records
 * the sysfs entry in diskEntries, where stack(), setImage() and pull() look it up and throw for an
 * unknown name. Mount lines are kept in memory by ID, and each change to them rewrites the whole
 * mountinfo file. Disks and lines are independent, so pulling a disk leaves its lines standing.
 */
#include "testsupport/app/FakeSystemTree.h"

#include <fstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace corvane {

namespace {

namespace fs = std::filesystem;

void write(const fs::path &file, const std::string &text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// As the kernel writes a path in its mount table.
std::string escaped(const std::string &path) {
    std::string text;
    for (const char c : path) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\\') {
            // Three octal digits hold the top two bits, then three and three: a space is 32 and
            // becomes \040, a backslash is 92 and becomes \134. Left as it is, a space in a path
            // would split the line into one field too many.
            const auto byte = static_cast<unsigned char>(c);
            text += '\\';
            text += static_cast<char>('0' + (byte >> 6));
            text += static_cast<char>('0' + ((byte >> 3) & 7));
            text += static_cast<char>('0' + (byte & 7));
        } else {
            text += c;
        }
    }
    return text;
}

// Where each kind of link puts a disk in sysfs, below "devices", and what the folders on
// the way say about themselves.
fs::path placeDisk(const fs::path &devices, const std::string &name, FakeSystemTree::Link link) {
    switch (link) {
    case FakeSystemTree::Link::usb: {
        // The speed belongs to the USB device and the version to the folder above it, so a reader
        // has to walk up from the block entry to find them.
        const fs::path usbDevice = devices / "pci0000:00/0000:00:14.0/usb2/2-1";
        write(usbDevice / "speed", "5000\n");
        write(devices / "pci0000:00/0000:00:14.0/usb2/version", " 3.00\n");
        return usbDevice / "2-1:1.0/host6/target6:0:0/6:0:0:0/block" / name;
    }
    case FakeSystemTree::Link::sdCard: {
        const fs::path card = devices / "pci0000:00/0000:00:1c.0/0000:02:00.0/mmc_host/mmc0/mmc0:aaaa";
        write(card / "type", "SD\n");
        return card / "block" / name;
    }
    case FakeSystemTree::Link::thunderbolt: {
        const fs::path tunnelled = devices / "pci0000:00/0000:00:1d.4/0000:05:00.0/0000:06:01.0/0000:07:00.0";
        write(tunnelled / "removable", "removable\n");
        return tunnelled / "nvme/nvme1" / name;
    }
    case FakeSystemTree::Link::internal: {
        const fs::path controller = devices / "pci0000:00/0000:00:17.0";
        write(controller / "removable", "fixed\n");
        // An internal card reader marks its medium removable; that alone makes no drive.
        write(controller / "ata1/host0/target0:0:0/0:0:0:0/block" / name / "removable", "1\n");
        return controller / "ata1/host0/target0:0:0/0:0:0:0/block" / name;
    }
    // Nothing is written on the way here; the folder appears when addDisk() writes the entry's dev
    // file.
    case FakeSystemTree::Link::loop:
    case FakeSystemTree::Link::virtualDevice:
        return devices / "virtual/block" / name;
    }
    throw std::logic_error("unknown link");
}

} // namespace

FakeSystemTree::FakeSystemTree() {
    if (!folder.isValid())
        throw std::runtime_error("no temporary folder");
    // Links in the temporary path are resolved once, so that paths built from root_ equal the ones
    // a reader gets by canonicalising.
    root_ = fs::canonical(folder.path().toStdString());
    roots_.system = {root_ / "sys", root_ / "proc", root_ / "dev", root_ / "run"};
    roots_.removableParents = {root_ / "media/user", root_ / "run/media/user", root_ / "media"};
    roots_.fstab = root_ / "etc/fstab";
    for (const char *made : {"sys/dev/block", "sys/class/block", "sys/bus/usb/devices", "dev/disk/by-uuid",
                             "dev/disk/by-label", "run/udev/data", "media/user"})
        fs::create_directories(root_ / made);
    // With no lines yet this writes an empty table, so the file exists before the first mount.
    writeTable();
}

FakeSystemTree::Disk FakeSystemTree::addDisk(const std::string &name, Link link, unsigned major,
                                             unsigned minor) {
    const Disk disk{name, major, minor};
    const fs::path entry = placeDisk(root_ / "sys/devices", name, link);
    write(entry / "dev", disk.number() + "\n");
    fs::create_symlink(fs::relative(entry, root_ / "sys/dev/block"), root_ / "sys/dev/block" / disk.number());
    fs::create_symlink(fs::relative(entry, root_ / "sys/class/block"), root_ / "sys/class/block" / name);
    // USB disks of one tree share the device 2-1. A second disk, or one added again after pull(),
    // finds the link in place, and making it twice would throw.
    if (link == Link::usb && !fs::exists(root_ / "sys/bus/usb/devices/2-1"))
        fs::create_symlink("../../../devices/pci0000:00/0000:00:14.0/usb2/2-1",
                           root_ / "sys/bus/usb/devices/2-1");
    // The device node, for links under dev/disk to lead to.
    write(root_ / "dev" / name, "");
    diskEntries[name] = entry;
    return disk;
}

// Each disk, the stacked one included, must have been added before. Naming the same disk beneath a
// device twice throws, as its link exists already.
void FakeSystemTree::stack(const Disk &device, const std::vector<Disk> &beneath) {
    const fs::path slaves = diskEntries.at(device.name) / "slaves";
    fs::create_directories(slaves);
    for (const Disk &disk : beneath)
        fs::create_directory_symlink(diskEntries.at(disk.name), slaves / disk.name);
}

void FakeSystemTree::setImage(const Disk &loop, const fs::path &image) {
    write(diskEntries.at(loop.name) / "loop/backing_file", image.string() + "\n");
}

void FakeSystemTree::pull(const Disk &disk) {
    fs::remove(root_ / "sys/dev/block" / disk.number());
    fs::remove(root_ / "sys/class/block" / disk.name);
    // Only the disk's own folder goes: the folders above it, with files such as the USB speed,
    // stay. diskEntries keeps the path too, until addDisk() is called for that name again.
    fs::remove_all(diskEntries.at(disk.name));
}

int FakeSystemTree::mount(const Disk &disk, const fs::path &point, const std::string &type,
                          const std::string &options, const std::string &superOptions,
                          const std::string &fileSystemRoot) {
    return mount(disk.major, disk.minor, point, type, "/dev/" + disk.name, options, superOptions,
                 fileSystemRoot);
}

int FakeSystemTree::mount(unsigned major, unsigned minor, const fs::path &point, const std::string &type,
                          const std::string &source, const std::string &options,
                          const std::string &superOptions, const std::string &fileSystemRoot) {
    fs::create_directories(point);
    const int id = nextID++;
    // A disk 8:17 named sdb1 and mounted first as ext4 at /m gives "100 1 8:17 / /m rw,relatime
    // shared:1 - ext4 /dev/sdb1 rw".
    lines[id] = std::to_string(id) + " 1 " + std::to_string(major) + ":" + std::to_string(minor) + " " +
                escaped(fileSystemRoot) + " " + escaped(point.string()) + " " + options + " shared:1 - " +
                type + " " + escaped(source) + " " + superOptions;
    writeTable();
    return id;
}

void FakeSystemTree::unmount(int id) {
    lines.erase(id);
    writeTable();
}

void FakeSystemTree::setOptions(int id, const std::string &options, const std::string &superOptions) {
    std::string &line = lines.at(id);
    // Fields: id, parent, device, root, point, options, optional fields, "-", type, source, super options.
    std::vector<std::string> fields;
    // Past the last space find() gives npos, which min() turns into the line's length; start then
    // becomes one more than the length and ends the loop. Paths cannot break the split, since
    // their spaces were escaped when the line was made.
    for (std::size_t start = 0; start <= line.size();) {
        const std::size_t end = std::min(line.find(' ', start), line.size());
        fields.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    // Counting from 0, the mount's own options are field 5. The super options are taken from the
    // end, because the number of optional fields before the "-" may vary.
    fields[5] = options;
    fields.back() = superOptions;
    line.clear();
    for (const std::string &field : fields)
        line += (line.empty() ? "" : " ") + field;
    writeTable();
}

// The line takes an ID from the same counter, so it is written after those already there. That ID
// is not returned, and a number in the text itself has no bearing on it.
void FakeSystemTree::addRawLine(const std::string &line) {
    lines[nextID++] = line;
    writeTable();
}

bool FakeSystemTree::makeNode(const Disk &disk) {
    const fs::path node = root_ / "dev" / disk.name;
    struct stat existing;
    // lstat() looks at the node itself. One that is a block device already is kept, so setting
    // both a UUID and a label uses the same node.
    if (::lstat(node.c_str(), &existing) == 0 && S_ISBLK(existing.st_mode))
        return true;
    // The node stands for the device the tree's folders are on, as a mounted disk's node
    // stands for the device of the files on it.
    struct stat here;
    if (::stat(root_.c_str(), &here) != 0)
        return false;
    fs::remove(node);
    if (::mknod(node.c_str(), S_IFBLK | 0600, here.st_dev) == 0)
        return true;
    // Without the right to make nodes, the plain file removed above is put back, so the name still
    // exists under dev.
    write(node, "");
    return false;
}

bool FakeSystemTree::setUUID(const Disk &disk, const std::string &uuid) {
    const bool node = makeNode(disk);
    // The target is relative to by-uuid, so "../../sdb1" leads to dev/sdb1 inside the tree. The
    // link is made even when the node is not a device; the result tells the caller which it was.
    fs::create_symlink("../../" + disk.name, root_ / "dev/disk/by-uuid" / uuid);
    return node;
}

bool FakeSystemTree::setLabel(const Disk &disk, const std::string &udevName) {
    const bool node = makeNode(disk);
    fs::create_symlink("../../" + disk.name, root_ / "dev/disk/by-label" / udevName);
    return node;
}

void FakeSystemTree::setFileSystemType(const Disk &disk, const std::string &type) {
    // The record of disk 8:17 is the file b8:17. Setting another type replaces the whole record.
    write(root_ / "run/udev/data" / ("b" + disk.number()),
          "S:disk/by-id/usb-Stick\nE:ID_FS_TYPE=" + type + "\n");
}

// Tries it out in a folder of its own, which goes with the node when the function returns.
bool FakeSystemTree::canMakeDeviceNodes() {
    QTemporaryDir probe;
    const std::string node = probe.filePath("node").toStdString();
    return ::mknod(node.c_str(), S_IFBLK | 0600, makedev(7, 200)) == 0;
}

void FakeSystemTree::writeTable() const {
    std::string text;
    for (const auto &[id, line] : lines)
        text += line + "\n";
    write(root_ / "proc/self/mountinfo", text);
}

} // namespace corvane
