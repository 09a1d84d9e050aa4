/*
 * Builds both exceptions from one error code in the generic category, so a caller can compare them
 * with std::errc values: ENOENT equals std::errc::no_such_file_or_directory.
 */
#include "MTPKit/runtime/POSIXError.h"

#include <cerrno>

namespace mtpkit {

namespace {

std::error_code posixCode(int code) { return {code > 0 ? code : EIO, std::generic_category()}; }

} // namespace

std::system_error posixError(int code) { return std::system_error(posixCode(code)); }

std::filesystem::filesystem_error posixError(int code, const std::filesystem::path &path) {
    const std::error_code error = posixCode(code);
    return std::filesystem::filesystem_error(error.message(), path, error);
}

} // namespace mtpkit
