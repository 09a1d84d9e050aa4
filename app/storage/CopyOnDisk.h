#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace corvane {

// A backed-up copy on this computer, opened once for the check that comes before its phone
// file is deleted: what is compared is read from this one open file, and just before the
// delete the path must still name it, unchanged since it was opened. A link, a folder, a
// FIFO or anything else that is not a regular file is never opened as a copy, and opening
// never waits on it.
class CopyOnDisk {
public:
    // The regular file at `path`, the last component not followed; none for anything else.
    static std::optional<CopyOnDisk> open(const std::filesystem::path &path);

    CopyOnDisk(CopyOnDisk &&other) noexcept;
    CopyOnDisk &operator=(CopyOnDisk &&) = delete;
    CopyOnDisk(const CopyOnDisk &) = delete;
    ~CopyOnDisk();

    std::uint64_t size() const { return static_cast<std::uint64_t>(opened.st_size); }
    // Up to `length` bytes from `offset`, fewer at the end of the file; throws the system's
    // error when the read fails.
    std::vector<std::uint8_t> read(std::uint64_t offset, std::size_t length) const;
    // Puts the file and its folder's entry on the disk; false when either fails.
    bool sync() const;
    // Whether the path still names the opened file (its device and inode, the link not
    // followed) with the size, modification and change times it had when opened.
    bool unchanged() const;

private:
    CopyOnDisk(int fd, std::filesystem::path path, struct stat opened);

    int fd;
    std::filesystem::path path;
    struct stat opened;
};

} // namespace corvane
