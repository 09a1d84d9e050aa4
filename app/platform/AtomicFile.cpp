/*
 * Carries out the replacement in a fixed order: write, fsync, close, rename, then fsync of the
 * folder. The target is first touched by the rename, so a failure before it has only the temporary
 * to remove. Failed system calls leave their reason in errno, which becomes a std::system_error
 * naming the step.
 */
#include "app/platform/AtomicFile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <system_error>
#include <unistd.h>

namespace corvane {

namespace {

[[noreturn]] void throwSystemError(const std::string &what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// write() may take fewer bytes than offered, so the loop drops what was taken and offers the rest;
// an interrupted call is repeated.
void writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throwSystemError("write");
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

// Makes the rename itself durable.
void syncFolder(const std::filesystem::path &folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Not reported as an error, since the new file is already in place.
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

void writeFileAtomically(const std::filesystem::path &path, std::string_view bytes) {
    // In the target's own folder, because rename() cannot cross file systems; mkostemp() fills in
    // the X's in place.
    std::string temporary = path.native() + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        throwSystemError("create " + temporary);
    try {
        writeAll(fd, bytes);
        if (::fsync(fd) != 0)
            throwSystemError("sync " + temporary);
    } catch (...) {
        ::close(fd);
        ::unlink(temporary.c_str());
        throw;
    }
    if (::close(fd) != 0) {
        // Saved first, as unlink() may overwrite errno.
        const int error = errno;
        ::unlink(temporary.c_str());
        throw std::system_error(error, std::generic_category(), "close " + temporary);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        throw std::system_error(error, std::generic_category(), "rename " + temporary);
    }
    syncFolder(path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path());
}

} // namespace corvane
