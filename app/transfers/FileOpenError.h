#pragma once

#include <QString>

#include <exception>
#include <filesystem>
#include <string>
#include <system_error>

namespace corvane {

// A file on this computer that could not be opened. It keeps the platform's codes for a
// file that cannot be written (513) or read (257) and the file's path, and it tells the
// real cause, so a missing folder or a read-only drive is not reported as a permission
// problem.
class FileOpenError : public std::exception {
public:
    enum class Code { fileReadNoPermission = 257, fileWriteNoPermission = 513 };

    FileOpenError(Code code, std::filesystem::path path, std::error_code cause);

    Code code() const { return code_; }
    const std::filesystem::path &path() const { return path_; }
    std::error_code cause() const { return cause_; }

    // "“NAME” couldn't be opened for writing: " or "“NAME” couldn't be opened: ", then the
    // system's message for the cause.
    QString description() const;
    const char *what() const noexcept override { return what_.c_str(); }

private:
    Code code_;
    std::filesystem::path path_;
    std::error_code cause_;
    std::string what_;
};

} // namespace corvane
