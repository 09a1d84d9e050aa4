#include "app/transfers/FileReader.h"

#include "app/transfers/FileOpenError.h"

#include "MTPKit/runtime/POSIXError.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace corvane {

namespace {

int openForReading(const std::filesystem::path &path) {
    // Close-on-exec keeps the file from being held open by a program this one starts. A
    // pipe put where a file was must not hold the opening up until something writes to
    // it, so the file is opened without blocking; its reads block as usual.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0 || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        const int cause = errno;
        if (fd >= 0)
            ::close(fd);
        throw FileOpenError(FileOpenError::Code::fileReadNoPermission, path,
                            std::error_code(cause, std::generic_category()));
    }
    return fd;
}

} // namespace

FileReader::FileReader(const std::filesystem::path &path) : fd_(openForReading(path)) {}

FileReader::~FileReader() { close(); }

std::size_t FileReader::read(std::span<std::uint8_t> into) {
    for (;;) {
        const ssize_t count = ::read(fd_, into.data(), into.size());
        if (count >= 0)
            return static_cast<std::size_t>(count);
        if (errno != EINTR)
            throw mtpkit::posixError(errno);
    }
}

void FileReader::close() {
    if (fd_ >= 0)
        ::close(std::exchange(fd_, -1));
}

} // namespace corvane
