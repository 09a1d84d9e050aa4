/*
 * Holds one open descriptor together with the facts fstat gave when it was opened. Reads go
 * through that descriptor, so they stay on the same file even if the path is later given to
 * another one. The final check compares those first facts with the descriptor and with the path.
 */
#include "app/storage/CopyOnDisk.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace corvane {

namespace {

bool sameTime(const timespec &a, const timespec &b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// The change time is compared too: setting the modification time back after an edit still moves
// it.
bool sameFacts(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size && a.st_mode == b.st_mode &&
           sameTime(a.st_mtim, b.st_mtim) && sameTime(a.st_ctim, b.st_ctim);
}

} // namespace

std::optional<CopyOnDisk> CopyOnDisk::open(const std::filesystem::path &path) {
    // Non-blocking, so a FIFO put where the copy was cannot hold the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat facts {};
    // The type is asked of the descriptor, so it describes the file really opened and not one
    // swapped in at the path afterwards.
    if (::fstat(fd, &facts) != 0 || !S_ISREG(facts.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    return CopyOnDisk(fd, path, facts);
}

CopyOnDisk::CopyOnDisk(int fd, std::filesystem::path path, struct stat opened)
    : fd(fd), path(std::move(path)), opened(opened) {}

// The source is left with -1, so the descriptor is closed once.
CopyOnDisk::CopyOnDisk(CopyOnDisk &&other) noexcept
    : fd(std::exchange(other.fd, -1)), path(std::move(other.path)), opened(other.opened) {}

CopyOnDisk::~CopyOnDisk() {
    if (fd >= 0)
        ::close(fd);
}

std::vector<std::uint8_t> CopyOnDisk::read(std::uint64_t offset, std::size_t length) const {
    std::vector<std::uint8_t> bytes(length);
    std::size_t have = 0;
    while (have < length) {
        const ssize_t got =
            ::pread(fd, bytes.data() + have, length - have, static_cast<off_t>(offset + have));
        // An interrupted read has moved nothing and is simply tried again; a short one continues
        // from have.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw std::system_error(errno, std::generic_category(), "Reading the copy on this computer");
        if (got == 0)
            break;
        have += static_cast<std::size_t>(got);
    }
    bytes.resize(have);
    return bytes;
}

bool CopyOnDisk::sync() const {
    if (::fsync(fd) != 0)
        return false;
    // Syncing a file does not cover its directory entry. A bare file name has no parent path, so
    // its folder is the current one.
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return false;
    const bool synced = ::fsync(dir) == 0;
    ::close(dir);
    return synced;
}

bool CopyOnDisk::unchanged() const {
    struct stat now {};
    struct stat there {};
    return ::fstat(fd, &now) == 0 && sameFacts(now, opened) &&
           ::fstatat(AT_FDCWD, path.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 && sameFacts(there, opened);
}

} // namespace corvane
