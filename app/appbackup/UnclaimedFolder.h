#pragma once

#include <filesystem>
#include <functional>

namespace corvane {

// A default folder for one phone's copies: `wanted` itself, else the first of "`wanted` 2",
// "`wanted` 3", … that `isClaimed` does not report as another phone's. Two phones of one
// model would otherwise share a folder and overwrite each other's copies.
std::filesystem::path unclaimedFolder(const std::filesystem::path &wanted,
                                      const std::function<bool(const std::filesystem::path &)> &isClaimed);

// Whether two paths name one folder as written, whatever "." or a trailing "/" they hold.
bool isSameFolder(const std::filesystem::path &one, const std::filesystem::path &other);

} // namespace corvane
