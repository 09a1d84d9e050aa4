#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

namespace corvane {

// An open file on this computer that bytes are written to, straight through to the
// system with no buffering of its own. Used by one task at a time.
class FileWriter {
public:
    // Opens `path` for writing, creating it with mode 0644 (less the process's umask).
    // Without `append` an existing file is emptied; with it, every write goes to its end.
    // Without `followLink` a link in the file's place is refused rather than written
    // through. Throws FileOpenError (fileWriteNoPermission) with the path and the real
    // cause.
    FileWriter(const std::filesystem::path &path, bool append, bool followLink = true);
    // Closes the file if still open; a failure then is not reported.
    ~FileWriter();
    FileWriter(const FileWriter &) = delete;
    FileWriter &operator=(const FileWriter &) = delete;

    // Writes all of `bytes` at the current position, continuing after a partial write and
    // repeating a call interrupted by a signal. Throws std::system_error.
    void write(std::span<const std::uint8_t> bytes);
    // Closes the file; the writer counts as closed even when this throws
    // std::system_error. Closing a closed writer does nothing.
    void close();

    // The open descriptor, or -1 once closed.
    int fd() const { return fd_; }

private:
    int fd_;
};

} // namespace corvane
