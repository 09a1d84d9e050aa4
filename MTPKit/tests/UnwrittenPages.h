#pragma once

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace mtpkit::test {

// How many pages of a file the page cache holds that have not reached the disk yet
// (dirty, or being written back), from the kernel's cachestat call. None where the kernel
// cannot tell (before Linux 6.5) and on a file system in memory, where nothing ever
// reaches a disk.
inline std::optional<std::uint64_t> unwrittenPages(const std::filesystem::path &file) {
    struct Range {
        std::uint64_t offset = 0;
        std::uint64_t length = 0; // to the end of the file
    } range;
    struct Counts {
        std::uint64_t cached, dirty, writeback, evicted, recentlyEvicted;
    } counts{};
    constexpr long cachestatCall = 451;
    constexpr long memoryFileSystem = 0x01021994; // tmpfs
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct statfs fileSystem;
    const bool inMemory = ::fstatfs(fd, &fileSystem) != 0 || fileSystem.f_type == memoryFileSystem;
    const bool told = !inMemory && ::syscall(cachestatCall, fd, &range, &counts, 0) == 0;
    ::close(fd);
    if (!told)
        return std::nullopt;
    return counts.dirty + counts.writeback;
}

} // namespace mtpkit::test
