#pragma once

#include "MTPKit/files/PartialFile.h"
#include "MTPKit/files/PartialIdentity.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace mtpkit::test {

// A file's identity read straight from lstat, as the tests' own measure of what the
// partial-file code records (no marking of inodes that do not last: tests run on disks
// whose inodes do).
inline PartialIdentity identityOf(const std::filesystem::path &path) {
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0)
        throw std::system_error(errno, std::generic_category(), path.string());
    return {PartialFile::deviceNumber(status.st_dev), status.st_ino,
            static_cast<std::uint64_t>(status.st_size)};
}

} // namespace mtpkit::test
