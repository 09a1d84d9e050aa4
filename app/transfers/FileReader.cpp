#include "app/transfers/FileReader.h"

#include "app/transfers/FileOpenError.h"

#include "MTPKit/POSIXError.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace corvane {

namespace {

int openForReading(const std::filesystem::path &path) {
    // Close-on-exec keeps the file from being held open by a program this one starts.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw FileOpenError(FileOpenError::Code::fileReadNoPermission, path,
                            std::error_code(errno, std::generic_category()));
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
