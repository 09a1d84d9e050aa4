#pragma once

#include <filesystem>
#include <system_error>

namespace mtpkit {

// The error of a failed system call, by its errno. A code the system did not give (0 or
// less) becomes EIO, so a failure is never reported without a cause.
std::system_error posixError(int code);

// The same, carrying the file the call was about.
std::filesystem::filesystem_error posixError(int code, const std::filesystem::path &path);

} // namespace mtpkit
