#include "app/platform/ExternalVolume.h"

#include "app/platform/Paths.h"

#include "MTPKit/files/FileDescriptor.h"
#include "MTPKit/files/PartialFile.h"
#include "MTPKit/usb/SysfsUSB.h"

#include <cctype>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace corvane {

namespace {

namespace fs = std::filesystem;

std::optional<std::string> firstLine(const fs::path &file) {
    std::ifstream in(file);
    std::string line;
    if (!std::getline(in, line))
        return std::nullopt;
    return line;
}

struct BlockDevice {
    fs::path entry;     // its folder in sysfs, links resolved
    std::string number; // "major:minor"
};

std::optional<BlockDevice> blockDeviceNumbered(const std::string &number, const VolumeRoots &roots) {
    std::error_code error;
    fs::path entry = fs::canonical(roots.system.sys / "dev" / "block" / number, error);
    if (error)
        return std::nullopt;
    return BlockDevice{std::move(entry), number};
}

// The block device a line mounts: the one its device number names; for a file system
// that runs on a block device without taking its number (FUSE and the like), the device
// its source names.
std::optional<BlockDevice> blockDeviceOf(const Mount &mount, const VolumeRoots &roots) {
    if (auto device =
            blockDeviceNumbered(std::to_string(mount.major) + ":" + std::to_string(mount.minor), roots))
        return device;
    if (!mount.source.starts_with("/dev/"))
        return std::nullopt;
    std::error_code error;
    const fs::path node = fs::weakly_canonical(roots.system.dev / mount.source.substr(5), error);
    if (error)
        return std::nullopt;
    const std::optional<std::string> number =
        firstLine(roots.system.sys / "class" / "block" / node.filename() / "dev");
    return number ? blockDeviceNumbered(*number, roots) : std::nullopt;
}

// "0000:00:14.0": a PCI function.
bool isPCIName(const std::string &name) {
    static const char pattern[] = "hhhh:hh:hh.h";
    if (name.size() != sizeof(pattern) - 1)
        return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (pattern[i] == 'h' ? !std::isxdigit(static_cast<unsigned char>(name[i])) : name[i] != pattern[i])
            return false;
    return true;
}

bool isExternal(const fs::path &entry, const VolumeRoots &roots, int depth);

// The block devices a device is made of (the disk under an encrypted or LVM volume, the
// members of a RAID), by their folders in sysfs.
std::vector<fs::path> devicesBeneath(const fs::path &entry) {
    std::vector<fs::path> beneath;
    std::error_code error;
    for (fs::directory_iterator slave(entry / "slaves", error), end; !error && slave != end;
         slave.increment(error)) {
        std::error_code unresolved;
        if (fs::path device = fs::canonical(slave->path(), unresolved); !unresolved)
            beneath.push_back(std::move(device));
    }
    return beneath;
}

// The block device that holds a loop device's image file.
std::optional<BlockDevice> deviceOfImage(const fs::path &entry, const VolumeRoots &roots) {
    std::optional<std::string> image = firstLine(entry / "loop" / "backing_file");
    if (!image)
        return std::nullopt;
    const std::optional<fs::path> realPath = Paths::real(Paths::nearestExisting(*image));
    if (!realPath)
        return std::nullopt;
    const std::optional<Mount> mount = MountTable::holding(MountTable::read(roots.system.proc), *realPath);
    return mount ? blockDeviceOf(*mount, roots) : std::nullopt;
}

// Whether a device stacked on others (device-mapper, RAID, a loop device's image) leaves
// with one of them. The depth bounds a loop of images within images.
bool isStackedOnExternal(const fs::path &entry, const VolumeRoots &roots, int depth) {
    if (depth > 8)
        return false;
    for (const fs::path &device : devicesBeneath(entry))
        if (isExternal(device, roots, depth + 1))
            return true;
    const std::optional<BlockDevice> holder = deviceOfImage(entry, roots);
    return holder && holder->entry != entry && isExternal(holder->entry, roots, depth + 1);
}

// Whether a block device sits on a link that leaves the computer: below a USB device,
// on an SD card, or below a PCI device that the kernel marks removable (one reached
// through a Thunderbolt or USB4 port), or stacked on such a device. A disk's own
// "removable" flag is not asked: card readers built into a laptop set it, and many USB
// disks do not.
bool isExternal(const fs::path &entry, const VolumeRoots &roots, int depth) {
    std::error_code error;
    const fs::path top = fs::canonical(roots.system.sys, error);
    for (fs::path folder = entry; folder.has_relative_path() && folder != top;
         folder = folder.parent_path()) {
        // A partition's own folder lies inside its disk's.
        if (isStackedOnExternal(folder, roots, depth))
            return true;
        const std::string name = folder.filename().string();
        if (mtpkit::SysfsUSB::isDeviceName(name))
            return true;
        if (name.starts_with("mmc") && name.find(':') != std::string::npos &&
            firstLine(folder / "type") == "SD")
            return true;
        if (isPCIName(name) && firstLine(folder / "removable") == "removable")
            return true;
    }
    return false;
}

// udev writes a byte that is not safe in a file name as "\x" and two hexadecimal digits.
std::string udevUnescaped(const std::string &name) {
    std::string text;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name.compare(i, 2, "\\x") == 0 && i + 3 < name.size() &&
            std::isxdigit(static_cast<unsigned char>(name[i + 2])) &&
            std::isxdigit(static_cast<unsigned char>(name[i + 3]))) {
            text += static_cast<char>(std::stoi(name.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else {
            text += name[i];
        }
    }
    return text;
}

mtpkit::FileDescriptor openMountPoint(const fs::path &point) {
    return mtpkit::FileDescriptor(::open(point.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

} // namespace

ExternalVolume::ExternalVolume(Mount mount, fs::path blockDevice, std::string deviceNumber, VolumeRoots roots)
    : mount_(std::move(mount)), blockDevice_(std::move(blockDevice)), deviceNumber(std::move(deviceNumber)),
      roots(std::move(roots)) {}

std::optional<ExternalVolume> ExternalVolume::of(const Mount &mount, const VolumeRoots &roots) {
    // A line mounting a folder of a file system is a bind mount, not a volume; a system
    // started from an external disk still has no drive at "/".
    if (mount.root != "/" || mount.point == "/")
        return std::nullopt;
    std::optional<BlockDevice> device = blockDeviceOf(mount, roots);
    if (!device || !isExternal(device->entry, roots, 0))
        return std::nullopt;
    return ExternalVolume(mount, std::move(device->entry), std::move(device->number), roots);
}

std::optional<ExternalVolume> ExternalVolume::holding(const fs::path &path, const VolumeRoots &roots) {
    const std::optional<fs::path> realPath = Paths::real(Paths::nearestExisting(path));
    if (!realPath)
        return std::nullopt;
    const std::optional<Mount> mount = MountTable::holding(MountTable::read(roots.system.proc), *realPath);
    return mount ? of(*mount, roots) : std::nullopt;
}

std::vector<ExternalVolume> ExternalVolume::all(const VolumeRoots &roots) {
    std::vector<ExternalVolume> volumes;
    for (const Mount &mount : MountTable::read(roots.system.proc))
        if (std::optional<ExternalVolume> volume = of(mount, roots))
            volumes.push_back(std::move(*volume));
    return volumes;
}

std::optional<std::string> ExternalVolume::uuid() const {
    const mtpkit::FileDescriptor point = openMountPoint(mount_.point);
    if (!point)
        return std::nullopt;
    return mtpkit::PartialFile::volumeUUID(point.get(), roots.system.dev / "disk" / "by-uuid");
}

std::optional<std::string> ExternalVolume::label() const {
    const mtpkit::FileDescriptor point = openMountPoint(mount_.point);
    struct stat volume;
    if (!point || ::fstat(point.get(), &volume) != 0)
        return std::nullopt;
    std::error_code error;
    for (fs::directory_iterator entry(roots.system.dev / "disk" / "by-label", error), end;
         !error && entry != end; entry.increment(error)) {
        struct stat node;
        if (::stat(entry->path().c_str(), &node) == 0 && S_ISBLK(node.st_mode) &&
            node.st_rdev == volume.st_dev)
            return udevUnescaped(entry->path().filename().string());
    }
    return std::nullopt;
}

std::uint64_t ExternalVolume::totalBytes() const {
    struct statvfs facts;
    if (::statvfs(mount_.point.c_str(), &facts) != 0)
        return 0;
    return static_cast<std::uint64_t>(facts.f_blocks) * facts.f_frsize;
}

bool ExternalVolume::isFAT() const {
    const auto isFATType = [](std::string_view type) { return type == "vfat" || type == "msdos"; };
    if (isFATType(mount_.type))
        return true;
    if (mount_.type != "fuseblk")
        return false;
    // A FUSE file system does not say what is on the disk; udev's record of the device does.
    std::ifstream record(roots.system.run / "udev" / "data" / ("b" + deviceNumber));
    const std::string key = "E:ID_FS_TYPE=";
    for (std::string line; std::getline(record, line);)
        if (line.starts_with(key))
            return isFATType(std::string_view(line).substr(key.size()));
    return false;
}

} // namespace corvane
