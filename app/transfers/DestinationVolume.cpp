#include "app/transfers/DestinationVolume.h"

#include "app/platform/Convert.h"
#include "app/platform/MountTable.h"
#include "app/platform/Paths.h"

#include "MTPKit/files/FileDescriptor.h"
#include "MTPKit/files/PartialFile.h"

#include <fcntl.h>

namespace corvane {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> uuidOf(const fs::path &existing, const VolumeRoots &roots) {
    const mtpkit::FileDescriptor folder(::open(existing.c_str(), O_PATH | O_CLOEXEC));
    if (!folder)
        return std::nullopt;
    return mtpkit::PartialFile::volumeUUID(folder.get(), roots.system.dev / "disk" / "by-uuid");
}

} // namespace

std::optional<DestinationVolume> DestinationVolume::of(const fs::path &folder, const VolumeRoots &roots) {
    const fs::path existing = Paths::nearestExisting(folder);
    const std::optional<std::uint64_t> device = mtpkit::PartialFile::device(existing);
    if (!device)
        return std::nullopt;
    fs::path root = existing;
    if (const std::optional<fs::path> realPath = Paths::real(existing))
        if (const std::optional<Mount> mount =
                MountTable::holding(MountTable::read(roots.system.proc), *realPath))
            root = mount->point;
    return DestinationVolume{*device, uuidOf(existing, roots), root};
}

std::optional<std::uint64_t> DestinationVolume::deviceOf(const fs::path &folder) {
    return mtpkit::PartialFile::device(Paths::nearestExisting(folder));
}

bool DestinationVolume::holds(const fs::path &folder, const VolumeRoots &roots) const {
    const fs::path existing = Paths::nearestExisting(folder);
    if (mtpkit::PartialFile::device(existing) == device)
        return true;
    return uuid && uuidOf(existing, roots) == uuid;
}

MacDrive DestinationVolume::asDrive() const {
    const QString path = Convert::fromPath(root);
    const QString name = root.has_filename() ? Convert::fromPath(root.filename()) : path;
    return MacDrive{uuid ? Convert::toQString(*uuid) : path, name, root};
}

} // namespace corvane
