#include "app/platform/FolderVolume.h"

#include "app/platform/MountTable.h"
#include "app/platform/Paths.h"

#include "MTPKit/files/FileDescriptor.h"
#include "MTPKit/files/PartialFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace corvane {

namespace fs = std::filesystem;

namespace {

mtpkit::FileDescriptor openExisting(const fs::path &folder) {
    return mtpkit::FileDescriptor(::open(Paths::nearestExisting(folder).c_str(), O_PATH | O_CLOEXEC));
}

std::optional<std::string> uuidOf(int fd, const VolumeRoots &roots) {
    return mtpkit::PartialFile::volumeUUID(fd, roots.system.dev / "disk" / "by-uuid");
}

// Whether `path` lies on a file system mounted at or below `point`: nothing is mounted at
// `point` when the path leads to a mount above it.
bool onMountAtOrBelow(const std::vector<Mount> &table, const fs::path &path, const fs::path &point) {
    const std::optional<fs::path> realPath = Paths::real(Paths::nearestExisting(path));
    const std::optional<Mount> holding = realPath ? MountTable::holding(table, *realPath) : std::nullopt;
    return holding && Paths::below(holding->point.lexically_normal(), point).has_value();
}

// The removable drive's folder that `folder` lies in, when no drive is mounted there.
std::optional<fs::path> absentRemovable(const fs::path &folder, const std::vector<Mount> &table,
                                        const VolumeRoots &roots) {
    const std::optional<fs::path> point = roots.removableMountPoint(folder);
    if (!point)
        return std::nullopt;
    std::error_code error;
    // A folder that cannot be examined counts as absent.
    const bool there = fs::exists(*point, error) && !error;
    if (there && MountTable::mountedAt(table, fs::canonical(*point, error)))
        return std::nullopt;
    return point;
}

// The deepest fstab mount point holding `folder`, when the folder's path does not lead to
// a file system mounted there (or deeper).
std::optional<fs::path> absentFstabMount(const fs::path &folder, const std::vector<Mount> &table,
                                         const VolumeRoots &roots) {
    const fs::path existing = Paths::nearestExisting(folder);
    const std::optional<fs::path> realExisting = Paths::real(existing);
    const std::optional<fs::path> rest = Paths::below(folder, existing);
    std::optional<fs::path> realFolder;
    if (realExisting && rest)
        realFolder = rest->empty() ? *realExisting : (*realExisting / *rest).lexically_normal();
    std::optional<fs::path> deepest;
    for (const fs::path &point : MountTable::fstabPoints(roots.fstab)) {
        const bool holdsFolder =
            Paths::below(folder, point) || (realFolder && Paths::below(*realFolder, point));
        if (holdsFolder && (!deepest || point.native().size() > deepest->native().size()))
            deepest = point;
    }
    if (!deepest || onMountAtOrBelow(table, folder, *deepest))
        return std::nullopt;
    return deepest;
}

} // namespace

std::optional<FolderVolume> FolderVolume::of(const fs::path &folder, const VolumeRoots &roots) {
    const fs::path existing = Paths::nearestExisting(folder);
    const mtpkit::FileDescriptor fd(::open(existing.c_str(), O_PATH | O_CLOEXEC));
    struct stat facts;
    if (!fd || ::fstat(fd.get(), &facts) != 0)
        return std::nullopt;
    fs::path mountPoint = existing;
    if (const std::optional<fs::path> realPath = Paths::real(existing))
        if (const std::optional<Mount> mount =
                MountTable::holding(MountTable::read(roots.system.proc), *realPath))
            mountPoint = mount->point;
    return FolderVolume{uuidOf(fd.get(), roots), mtpkit::PartialFile::deviceNumber(facts.st_dev), mountPoint};
}

bool FolderVolume::holds(int folderFD, const VolumeRoots &roots) const {
    struct stat facts;
    if (::fstat(folderFD, &facts) != 0)
        return false;
    if (const std::optional<std::string> now = uuid ? uuidOf(folderFD, roots) : std::nullopt)
        return now == uuid;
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

std::optional<fs::path> FolderVolume::absentMountPoint(const fs::path &folder,
                                                       const std::optional<FolderVolume> &remembered,
                                                       const VolumeRoots &roots) {
    std::error_code error;
    const fs::path absolute = fs::absolute(folder, error).lexically_normal();
    if (error)
        return std::nullopt;
    const std::vector<Mount> table = MountTable::read(roots.system.proc);
    if (std::optional<fs::path> point = absentRemovable(absolute, table, roots))
        return point;
    if (std::optional<fs::path> point = absentFstabMount(absolute, table, roots))
        return point;
    if (remembered && remembered->mountPoint != "/" && !remembered->holds(absolute, roots))
        return remembered->mountPoint;
    return std::nullopt;
}

} // namespace corvane
