/*
 * Ties a folder to the file system under it, so that a later check can tell whether the folder is
 * still there. An absent drive is ruled out before the volume is looked up, and the MacDrive
 * builders turn a volume or a bare mount point into what the user is shown.
 */
#include "app/transfers/DestinationVolume.h"

#include "app/platform/Convert.h"
#include "app/platform/Paths.h"
#include "app/platform/RememberedFolders.h"

#include "MTPKit/files/PartialFile.h"

namespace corvane {

namespace fs = std::filesystem;

std::optional<DestinationVolume> DestinationVolume::of(const fs::path &folder, const VolumeRoots &roots) {
    if (RememberedFolders::absentMountPoint(folder, roots))
        return std::nullopt;
    const std::optional<FolderVolume> volume = FolderVolume::of(folder, roots);
    return volume ? std::optional(DestinationVolume{*volume}) : std::nullopt;
}

std::optional<std::uint64_t> DestinationVolume::deviceOf(const fs::path &folder) {
    return mtpkit::PartialFile::device(Paths::nearestExisting(folder));
}

bool DestinationVolume::holds(const fs::path &folder, const VolumeRoots &roots) const {
    return volume.holds(folder, roots);
}

MacDrive DestinationVolume::asDrive(const fs::path &folder) const {
    const fs::path &root = volume.mountPoint;
    // "/" has no filename, so the chosen folder gives the name. A trailing slash leaves an empty
    // last part: "/a/Downloads/" takes "Downloads" from its parent path.
    const fs::path named = root.has_filename() ? root : folder.lexically_normal();
    const QString name = named.has_filename() ? Convert::fromPath(named.filename())
                                              : Convert::fromPath(named.parent_path().filename());
    return MacDrive{volume.uuid ? Convert::toQString(*volume.uuid) : Convert::fromPath(root), name, root};
}

MacDrive DestinationVolume::absentAt(const fs::path &mountPoint) {
    return MacDrive{Convert::fromPath(mountPoint), Convert::fromPath(mountPoint.filename()), mountPoint};
}

} // namespace corvane
