#include "app/transfers/LocalFile.h"

#include <sys/stat.h>

namespace corvane {

std::optional<LocalFile::Info> LocalFile::stat(const std::filesystem::path &path) {
    struct stat facts;
    if (::lstat(path.c_str(), &facts) != 0 || !S_ISREG(facts.st_mode))
        return std::nullopt;
    const auto sinceEpoch =
        std::chrono::seconds(facts.st_mtim.tv_sec) + std::chrono::nanoseconds(facts.st_mtim.tv_nsec);
    return Info{static_cast<std::uint64_t>(facts.st_size),
                mtpkit::Date(std::chrono::duration_cast<mtpkit::Date::duration>(sinceEpoch))};
}

} // namespace corvane
