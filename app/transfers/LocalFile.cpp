/*
 * Reads the size and modification time of a regular file, by path or by open descriptor. Both ways
 * end in the same check, so a failed system call and a file of another type alike give none.
 */
#include "app/transfers/LocalFile.h"

#include <sys/stat.h>

namespace corvane {

namespace {

std::optional<LocalFile::Info> regularFile(const struct stat &facts) {
    if (!S_ISREG(facts.st_mode))
        return std::nullopt;
    // Both parts are joined before the cast, so the fraction of a second survives as far as Date
    // can hold it.
    const auto sinceEpoch =
        std::chrono::seconds(facts.st_mtim.tv_sec) + std::chrono::nanoseconds(facts.st_mtim.tv_nsec);
    return LocalFile::Info{static_cast<std::uint64_t>(facts.st_size),
                           mtpkit::Date(std::chrono::duration_cast<mtpkit::Date::duration>(sinceEpoch))};
}

} // namespace

std::optional<LocalFile::Info> LocalFile::stat(const std::filesystem::path &path) {
    struct stat facts;
    if (::lstat(path.c_str(), &facts) != 0)
        return std::nullopt;
    return regularFile(facts);
}

std::optional<LocalFile::Info> LocalFile::stat(int fd) {
    struct stat facts;
    if (::fstat(fd, &facts) != 0)
        return std::nullopt;
    return regularFile(facts);
}

} // namespace corvane
