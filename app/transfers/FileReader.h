#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>

namespace corvane {

// An open file on this computer that bytes are read from, straight from the system with
// no buffering of its own. Used by one task at a time.
class FileReader {
public:
    // Opens `path` read-only. Throws FileOpenError (fileReadNoPermission) with the path
    // and the real cause.
    explicit FileReader(const std::filesystem::path &path);
    ~FileReader();
    FileReader(const FileReader &) = delete;
    FileReader &operator=(const FileReader &) = delete;

    // One read of at most `into.size()` bytes, repeated when a signal interrupts it.
    // Returns how many bytes were read; 0 at the end of the file. Throws std::system_error.
    std::size_t read(std::span<std::uint8_t> into);
    // Closes the file, ignoring a failure; closing a closed reader does nothing.
    void close();

    // The open descriptor, or -1 once closed.
    int fd() const { return fd_; }

private:
    int fd_;
};

} // namespace corvane
