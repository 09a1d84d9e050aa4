/*
 * Finds the external drives mounted now, answers questions about one of them and times writes to
 * it. A drive is a plain snapshot built from a volume; later questions look the volume up again by
 * mount point or ID, so the answers follow the system and not the moment the drive was made. The
 * speed test stands apart from this: it needs only a folder, creates its own file there, times the
 * writes through the descriptor and then removes that file.
 */
#include "app/transfers/MacDrive.h"

#include "app/platform/Convert.h"
#include "app/platform/ExternalVolume.h"
#include "app/platform/Paths.h"
#include "app/platform/RememberedFolders.h"

#include "MTPKit/files/FileDescriptor.h"
#include "MTPKit/files/PartialFile.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace corvane {

namespace {

namespace fs = std::filesystem;

MacDrive driveOf(const ExternalVolume &volume) {
    const std::optional<std::string> label = volume.label();
    const QString name =
        label ? Convert::toQString(*label) : Convert::fromPath(volume.mount().point.filename());
    const std::optional<std::string> uuid = volume.uuid();
    const QString id =
        uuid ? Convert::toQString(*uuid) : name + QStringLiteral("|") + QString::number(volume.totalBytes());
    return MacDrive{id, name, volume.mount().point};
}

std::optional<Mount> mountAt(const fs::path &point, const VolumeRoots &roots) {
    return MountTable::mountedAt(MountTable::read(roots.system.proc), point);
}

// None when nothing is mounted at `point` or when the mount there is not an external volume.
std::optional<ExternalVolume> volumeAt(const fs::path &point, const VolumeRoots &roots) {
    const std::optional<Mount> mount = mountAt(point, roots);
    return mount ? ExternalVolume::of(*mount, roots) : std::nullopt;
}

// Memory from aligned_alloc has to be released with free, not with delete.
struct FreeDeleter {
    void operator()(void *memory) const { std::free(memory); }
};

// Writes 32 MiB in 1 MiB chunks past the page cache where the file system allows it
// (O_DIRECT, which needs an aligned buffer), then syncs; the sync is part of the time.
std::optional<double> timedWrites(int fd) {
    constexpr std::size_t chunk = 1 << 20;
    constexpr int chunks = 32;
    // The chunk of 1,048,576 bytes is a multiple of 4096, so the size of each write is aligned as
    // well as the buffer.
    constexpr std::size_t alignment = 4096;
    const std::unique_ptr<void, FreeDeleter> buffer(std::aligned_alloc(alignment, chunk));
    if (!buffer)
        return std::nullopt;
    // Filling the buffer before the clock starts keeps the cost of touching its pages out of the
    // measurement.
    std::memset(buffer.get(), 'Z', chunk);
    const int flags = ::fcntl(fd, F_GETFL);
    bool direct = ::fcntl(fd, F_SETFL, flags | O_DIRECT) == 0;

    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < chunks; ++i) {
        ssize_t written = ::write(fd, buffer.get(), chunk);
        // Clearing `direct` means the fallback happens once at most; a second EINVAL ends the test
        // below.
        if (written < 0 && errno == EINVAL && direct) {
            // Some file systems take the flag but refuse the writes: write through the cache.
            direct = false;
            ::fcntl(fd, F_SETFL, flags);
            written = ::write(fd, buffer.get(), chunk);
        }
        // A short write also ends the test, since the speed is worked out from the full 32 chunks.
        if (written != static_cast<ssize_t>(chunk))
            return std::nullopt;
    }
    if (::fsync(fd) != 0)
        return std::nullopt;
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (elapsed.count() <= 0)
        return std::nullopt;
    // 32 chunks are 33.55 million bytes, so half a second gives about 67 MB/s. A megabyte is
    // 1,000,000 bytes here.
    return double(chunk) * chunks / 1e6 / elapsed.count();
}

} // namespace

std::optional<MacDrive> MacDrive::of(const fs::path &path, const VolumeRoots &roots) {
    const std::optional<ExternalVolume> volume = ExternalVolume::holding(path, roots);
    return volume ? std::optional(driveOf(*volume)) : std::nullopt;
}

// The ID is worked out again for each mounted volume and compared as text, so a drive is found
// under a new mount point too. If two volumes share an ID, the first one listed is taken.
std::optional<MacDrive> MacDrive::mounted(const QString &id, const VolumeRoots &roots) {
    for (const ExternalVolume &volume : ExternalVolume::all(roots))
        if (MacDrive drive = driveOf(volume); drive.id == id)
            return drive;
    return std::nullopt;
}

std::vector<MacDrive> MacDrive::allMounted(const VolumeRoots &roots) {
    std::vector<MacDrive> drives;
    for (const ExternalVolume &volume : ExternalVolume::all(roots))
        drives.push_back(driveOf(volume));
    return drives;
}

bool MacDrive::isMounted(const VolumeRoots &roots) const { return mounted(id, roots).has_value(); }

std::optional<fs::path> MacDrive::moved(const std::optional<fs::path> &url, const fs::path &to) const {
    if (!url)
        return std::nullopt;
    // Nothing moved, so the path is returned exactly as given, without being normalized.
    if (to == root)
        return url;
    const std::optional<fs::path> rest = Paths::below(url->lexically_normal(), root.lexically_normal());
    if (!rest)
        return url;
    const fs::path newRoot = to.lexically_normal();
    // With the root at /media/a and `to` at /media/b, /media/a/x becomes /media/b/x. The root
    // itself leaves an empty rest, and appending that would add a trailing slash.
    return rest->empty() ? newRoot : newRoot / *rest;
}

bool MacDrive::isWritable(const VolumeRoots &roots) const {
    // When no mount is found at the root, this test is passed over and the access check alone
    // decides.
    if (const std::optional<Mount> mount = mountAt(root, roots); mount && mount->isReadOnly())
        return false;
    return ::access(root.c_str(), W_OK) == 0;
}

std::optional<mtpkit::USBConnection> MacDrive::usbLink(const VolumeRoots &roots) const {
    const std::optional<ExternalVolume> volume = volumeAt(root, roots);
    if (!volume)
        return std::nullopt;
    mtpkit::USBConnection link = mtpkit::USBConnection::of(volume->blockDevice(), roots.system);
    // No USB device above the disk: an SD card or a Thunderbolt disk.
    if (!link.bitsPerSecond && link.speed == "unknown")
        return std::nullopt;
    return link;
}

bool MacDrive::isFAT(const VolumeRoots &roots) const {
    const std::optional<ExternalVolume> volume = volumeAt(root, roots);
    return volume && volume->isFAT();
}

std::optional<std::uint64_t> MacDrive::freeBytes() const {
    struct statvfs facts;
    if (::statvfs(root.c_str(), &facts) != 0)
        return std::nullopt;
    // f_bavail counts the blocks open to ordinary users, in units of f_frsize. The cast comes
    // first so that the product is worked out in 64 bits.
    return static_cast<std::uint64_t>(facts.f_bavail) * facts.f_frsize;
}

std::optional<QString> MacDrive::missingName(const fs::path &url, const VolumeRoots &roots) {
    const std::optional<fs::path> point = RememberedFolders::absentMountPoint(url, roots);
    return point ? std::optional(Convert::fromPath(point->filename())) : std::nullopt;
}

std::optional<double> MacDrive::measureWriteSpeed(const fs::path &folder) {
    // The file is created and removed relative to this descriptor, so both happen in the same
    // folder even if its path is renamed during the test.
    const mtpkit::FileDescriptor parent(
        ::open(Paths::nearestExisting(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent)
        return std::nullopt;
    // Only a file made here and now is written: a name already taken, by a file or by a
    // link to someone's file, is left alone.
    const int fd =
        ::openat(parent.get(), speedTestName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return std::nullopt;
    // The device and inode identify the file just made. They are compared again at removal, so a
    // different file that has taken the name in the meantime is kept.
    struct stat made;
    const bool known = ::fstat(fd, &made) == 0;
    const std::optional<double> speed = timedWrites(fd);
    ::close(fd);
    if (known)
        mtpkit::PartialFile::remove(parent.get(), speedTestName, [&](const struct stat &now) {
            return now.st_dev == made.st_dev && now.st_ino == made.st_ino;
        });
    return speed;
}

} // namespace corvane
