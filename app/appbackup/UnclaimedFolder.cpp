#include "app/appbackup/UnclaimedFolder.h"

#include <string>

namespace corvane {

namespace fs = std::filesystem;

namespace {

// More phones of one name than anyone keeps: past this the last name is answered as it is.
constexpr int mostTried = 1000;

fs::path asWritten(const fs::path &path) {
    const fs::path normal = path.lexically_normal();
    return normal.has_filename() || !normal.has_parent_path() ? normal : normal.parent_path();
}

} // namespace

fs::path unclaimedFolder(const fs::path &wanted, const std::function<bool(const fs::path &)> &isClaimed) {
    fs::path candidate = wanted;
    for (int number = 2; number <= mostTried && isClaimed(candidate); ++number)
        candidate = wanted.parent_path() / (wanted.filename().string() + ' ' + std::to_string(number));
    return candidate;
}

bool isSameFolder(const fs::path &one, const fs::path &other) { return asWritten(one) == asWritten(other); }

} // namespace corvane
