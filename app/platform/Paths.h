#pragma once

#include <QString>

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

// `path` made absolute with every link on its way followed, also one that leads to
// something missing (a folder on a drive that is away), and "." and ".." taken where the
// links lead; the parts that do not exist, or cannot be examined, are kept as written. So
// the place a path leads to, whether or not it is there now.
std::filesystem::path resolved(const std::filesystem::path &path);

// `path` made absolute, or its nearest ancestor that exists; a part that cannot be examined
// (a link to nowhere, a folder the user may not look into) counts as absent. "/" at worst.
std::filesystem::path nearestExisting(const std::filesystem::path &path);

// `path` as the user reads it: the home folder itself as "~", a path inside it as "~/"
// and the rest; any other path unchanged, also one that only begins with the same letters.
QString homeRelative(const QString &path, const QString &home);
// The same for the user's home folder.
QString homeRelative(const QString &path);

} // namespace Paths

} // namespace corvane
