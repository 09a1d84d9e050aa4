#include "app/platform/FolderVolume.h"

#include "app/platform/MountTable.h"
#include "app/platform/Paths.h"

#include "MTPKit/files/FileDescriptor.h"
#include "MTPKit/files/PartialFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

namespace corvane {

namespace fs = std::filesystem;

namespace {

// The folder where `folder` leads, or its nearest existing ancestor there.
fs::path existingPlace(const fs::path &folder) { return Paths::nearestExisting(Paths::resolved(folder)); }

mtpkit::FileDescriptor openExisting(const fs::path &folder) {
    return mtpkit::FileDescriptor(::open(existingPlace(folder).c_str(), O_PATH | O_CLOEXEC));
}

std::optional<std::string> uuidOf(int fd, const VolumeRoots &roots) {
    return mtpkit::PartialFile::volumeUUID(fd, roots.system.dev / "disk" / "by-uuid");
}

// The device number as the kernel writes it into a file system's identity when it has
// none better (its "huge" encoding, which differs from the one st_dev has here).
std::uint64_t kernelDeviceNumber(dev_t device) {
    const std::uint64_t major = ::major(device);
    const std::uint64_t minor = ::minor(device);
    return (minor & 0xff) | (major << 8) | ((minor & ~std::uint64_t(0xff)) << 12);
}

// The kernel's identity of the file system holding `fd`, when it is one of its own: none
// when it is 0 or only the device number `device`, which a different disk in the same
// place may well have too.
std::optional<std::uint64_t> fileSystemIDOf(int fd, dev_t device) {
    struct statfs facts;
    if (::fstatfs(fd, &facts) != 0)
        return std::nullopt;
    static_assert(sizeof facts.f_fsid.__val[0] == sizeof(std::uint32_t));
    const std::uint64_t id = std::uint64_t(std::uint32_t(facts.f_fsid.__val[0])) |
                             std::uint64_t(std::uint32_t(facts.f_fsid.__val[1])) << 32;
    if (id == 0 || id == kernelDeviceNumber(device))
        return std::nullopt;
    return id;
}

// Whether `place` lies on a file system mounted at or below `point` (both with their
// links resolved): nothing is mounted at `point` when the place is on a mount above it.
bool onMountAtOrBelow(const std::vector<Mount> &table, const fs::path &place, const fs::path &point) {
    const std::optional<Mount> holding = MountTable::holding(table, place);
    return holding && Paths::below(holding->point.lexically_normal(), point).has_value();
}

// The removable drive's folder that `place` (where a folder leads) lies in, when no drive
// is mounted there.
std::optional<fs::path> absentRemovable(const fs::path &place, const std::vector<Mount> &table,
                                        const VolumeRoots &roots) {
    VolumeRoots realRoots = roots;
    for (fs::path &parent : realRoots.removableParents)
        parent = Paths::resolved(parent);
    const std::optional<fs::path> point = realRoots.removableMountPoint(place);
    if (!point)
        return std::nullopt;
    std::error_code error;
    // A folder that cannot be examined counts as absent.
    const bool there = fs::exists(*point, error) && !error;
    if (there && MountTable::mountedAt(table, fs::canonical(*point, error)))
        return std::nullopt;
    return point;
}

// The deepest fstab mount point holding `place` (where a folder leads), when nothing
// mounted there (or deeper) holds it. The points are taken where they lead too, as the
// kernel mounts there: a folder is away only when the file system its path really leads
// to is, whatever it passes through on the way.
std::optional<fs::path> absentFstabMount(const fs::path &place, const std::vector<Mount> &table,
                                         const VolumeRoots &roots) {
    std::optional<fs::path> deepest;
    fs::path deepestPlace;
    for (const fs::path &point : MountTable::fstabPoints(roots.fstab)) {
        fs::path pointPlace = Paths::resolved(point);
        if (Paths::below(place, pointPlace) &&
            (!deepest || pointPlace.native().size() > deepestPlace.native().size())) {
            deepest = point;
            deepestPlace = std::move(pointPlace);
        }
    }
    if (!deepest || onMountAtOrBelow(table, place, deepestPlace))
        return std::nullopt;
    return deepest;
}

} // namespace

std::optional<FolderVolume> FolderVolume::of(const fs::path &folder, const VolumeRoots &roots) {
    const fs::path existing = existingPlace(folder);
    const mtpkit::FileDescriptor fd(::open(existing.c_str(), O_PATH | O_CLOEXEC));
    struct stat facts;
    if (!fd || ::fstat(fd.get(), &facts) != 0)
        return std::nullopt;
    fs::path mountPoint = existing;
    if (const std::optional<fs::path> realPath = Paths::real(existing))
        if (const std::optional<Mount> mount =
                MountTable::holding(MountTable::read(roots.system.proc), *realPath))
            mountPoint = mount->point;
    return FolderVolume{uuidOf(fd.get(), roots), mtpkit::PartialFile::deviceNumber(facts.st_dev), mountPoint,
                        fileSystemIDOf(fd.get(), facts.st_dev)};
}

bool FolderVolume::holds(int folderFD, const VolumeRoots &roots) const {
    struct stat facts;
    if (::fstat(folderFD, &facts) != 0)
        return false;
    if (const std::optional<std::string> now = uuid ? uuidOf(folderFD, roots) : std::nullopt)
        return now == uuid;
    // Without udev's disk links: a different file system in its place, or under its old
    // device number, has another identity, or none of its own.
    if (fileSystemID)
        return fileSystemIDOf(folderFD, facts.st_dev) == fileSystemID;
    if (mtpkit::PartialFile::deviceNumber(facts.st_dev) == device)
        return true;
    if (uuid)
        return false;
    // Mounted again without a UUID: the file system mounted at its place now, if the folder
    // is on that one. The system's own file system cannot come back.
    if (mountPoint == "/")
        return false;
    const std::vector<Mount> table = MountTable::read(roots.system.proc);
    const std::optional<Mount> mounted = MountTable::mountedAt(table, mountPoint);
    return mounted && ::makedev(mounted->major, mounted->minor) == facts.st_dev;
}

bool FolderVolume::holds(const fs::path &folder, const VolumeRoots &roots) const {
    const mtpkit::FileDescriptor fd = openExisting(folder);
    return fd && holds(fd.get(), roots);
}

bool FolderVolume::isAwayFrom(const fs::path &folder, const VolumeRoots &roots) const {
    if (mountPoint == "/")
        return false;
    const fs::path place = Paths::resolved(folder);
    const fs::path point = Paths::resolved(mountPoint);
    return Paths::below(place, point) && !holds(place, roots) &&
           !onMountAtOrBelow(MountTable::read(roots.system.proc), place, point);
}

std::optional<fs::path> FolderVolume::absentMountPoint(const fs::path &folder,
                                                       const std::optional<FolderVolume> &remembered,
                                                       const VolumeRoots &roots) {
    const fs::path place = Paths::resolved(folder);
    const std::vector<Mount> table = MountTable::read(roots.system.proc);
    if (std::optional<fs::path> point = absentRemovable(place, table, roots))
        return point;
    if (std::optional<fs::path> point = absentFstabMount(place, table, roots))
        return point;
    if (remembered && remembered->mountPoint != "/" && !remembered->holds(place, roots))
        return remembered->mountPoint;
    return std::nullopt;
}

} // namespace corvane
