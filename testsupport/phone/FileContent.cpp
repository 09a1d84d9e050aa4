#include "testsupport/phone/FileContent.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace mtpkit::sim {

namespace {

[[noreturn]] void fail(const char *what) { throw std::system_error(errno, std::generic_category(), what); }

class OpenFile {
public:
    OpenFile(const std::filesystem::path &path, int flags)
        : fd(::open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC)) {
        if (fd < 0)
            fail("open");
    }
    ~OpenFile() { ::close(fd); }
    OpenFile(const OpenFile &) = delete;
    OpenFile &operator=(const OpenFile &) = delete;

    const int fd;
};

} // namespace

FileContent::FileContent(std::filesystem::path path) : location(std::move(path)) {}

std::uint64_t FileContent::size() const {
    struct stat facts {};
    if (::lstat(location.c_str(), &facts) != 0)
        return 0; // removed behind the phone's back: it reads as empty
    return static_cast<std::uint64_t>(facts.st_size);
}

void FileContent::read(std::uint64_t offset, std::span<std::uint8_t> into) const {
    OpenFile file(location, O_RDONLY);
    std::size_t done = 0;
    while (done < into.size()) {
        const ssize_t got =
            ::pread(file.fd, into.data() + done, into.size() - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            fail("pread");
        if (got == 0) // the file shrank on disk: the rest reads as zeros
            break;
        done += static_cast<std::size_t>(got);
    }
    std::fill(into.begin() + static_cast<std::ptrdiff_t>(done), into.end(), std::uint8_t{0});
}

void FileContent::append(std::span<const std::uint8_t> bytes) {
    OpenFile file(location, O_WRONLY | O_APPEND);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(file.fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote < 0)
            fail("write");
        done += static_cast<std::size_t>(wrote);
    }
}

void FileContent::moved(std::filesystem::path to) { location = std::move(to); }

} // namespace mtpkit::sim
