/*
 * Opens a file for writing and passes bytes straight to the system, turning failed calls into
 * exceptions. The descriptor is the only state, and -1 marks it as closed for close() and the
 * destructor.
 */
#include "app/transfers/FileWriter.h"

#include "app/transfers/FileOpenError.h"

#include "MTPKit/runtime/POSIXError.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace corvane {

namespace {

int openForWriting(const std::filesystem::path &path, bool append, bool followLink) {
    // Close-on-exec keeps the file from being held open by a program this one starts.
    const int flags =
        O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC) | (followLink ? 0 : O_NOFOLLOW);
    const int fd = ::open(path.c_str(), flags, 0644);
    if (fd < 0)
        throw FileOpenError(FileOpenError::Code::fileWriteNoPermission, path,
                            std::error_code(errno, std::generic_category()));
    return fd;
}

} // namespace

FileWriter::FileWriter(const std::filesystem::path &path, bool append, bool followLink)
    : fd_(openForWriting(path, append, followLink)) {}

FileWriter::~FileWriter() {
    if (fd_ >= 0)
        ::close(fd_);
}

void FileWriter::write(std::span<const std::uint8_t> bytes) {
    if (bytes.data() == nullptr)
        return;
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throw mtpkit::posixError(errno);
        }
        // A call may take only part: of 10 bytes with 4 written, the next round offers the
        // remaining 6.
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
}

void FileWriter::close() {
    if (fd_ < 0)
        return;
    // The descriptor is given up before the result is looked at, so the destructor does not close
    // the same number again after a throw.
    const int result = ::close(std::exchange(fd_, -1));
    if (result != 0)
        throw mtpkit::posixError(errno);
}

} // namespace corvane
