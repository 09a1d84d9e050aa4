#pragma once

#include <filesystem>
#include <optional>

namespace corvane {

// Path arithmetic by whole components, so that "/media/Disk" is not taken to hold
// "/media/DiskTwo".
namespace Paths {

// The part of `path` below `folder` (empty for the folder itself); none when `path` is
// not inside it. Both are compared as given, without resolving "." or "..".
std::optional<std::filesystem::path> below(const std::filesystem::path &path,
                                           const std::filesystem::path &folder);

// `path` with every link, "." and ".." resolved (realpath); none when a part of it is
// missing or cannot be examined.
std::optional<std::filesystem::path> real(const std::filesystem::path &path);

} // namespace Paths

} // namespace corvane
