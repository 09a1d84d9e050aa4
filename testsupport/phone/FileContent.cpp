/*
 * Serves a file's bytes from disk, opening the path anew for each read or append and closing it on
 * the way out. The path is the only state kept between calls, so moved() is enough to follow a
 * rename. Reads hide failures behind zeros, while append() throws std::system_error.
 */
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

// Call it straight after the failing system call, before anything else can change errno.
[[noreturn]] void fail(const char *what) { throw std::system_error(errno, std::generic_category(), what); }

class Descriptor {
public:
    explicit Descriptor(int fd) : fd(fd) {}
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;

    const int fd;
};

} // namespace

FileContent::FileContent(std::filesystem::path path) : location(std::move(path)) {}

std::uint64_t FileContent::size() const {
    struct stat facts {};
    // Like O_NOFOLLOW below, lstat does not follow a symbolic link at the path.
    if (::lstat(location.c_str(), &facts) != 0)
        return 0; // removed behind the phone's back: it reads as empty
    return static_cast<std::uint64_t>(facts.st_size);
}

// A file changed on disk behind the phone's back (removed, cut short, unreadable) reads
// as zeros where its bytes are missing: the data phase has announced its length already.
void FileContent::read(std::uint64_t offset, std::span<std::uint8_t> into) const {
    std::size_t done = 0;
    const Descriptor file(::open(location.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    // A failed open skips the loop with done at 0, so the whole span becomes zeros.
    while (file.fd >= 0 && done < into.size()) {
        // pread may return less than asked. With 100 bytes wanted and 60 left on disk, one call
        // can give 60, the next gives 0, and the last 40 are zeroed.
        const ssize_t got =
            ::pread(file.fd, into.data() + done, into.size() - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    std::fill(into.begin() + static_cast<std::ptrdiff_t>(done), into.end(), std::uint8_t{0});
}

void FileContent::append(std::span<const std::uint8_t> bytes) {
    // Without O_CREAT the file must exist already.
    const Descriptor file(::open(location.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC));
    if (file.fd < 0)
        fail("open");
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
