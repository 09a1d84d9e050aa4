#pragma once

#include <filesystem>

namespace corvane {

// Where the program keeps things, following the XDG base directories. A variable that is
// unset, empty or not an absolute path is ignored, as the XDG rules say. Each call reads
// the environment afresh, so tests can point HOME and XDG_* at a temporary folder.
namespace Folders {

// $XDG_DATA_HOME, else ~/.local/share. Callers add "Corvane/…" themselves.
std::filesystem::path applicationSupport();
// $XDG_CONFIG_HOME, else ~/.config.
std::filesystem::path configuration();
// The program's own cache folder: $XDG_CACHE_HOME/Corvane, else ~/.cache/Corvane.
std::filesystem::path caches();
// The user's folders as the desktop names them (~/.config/user-dirs.dirs).
std::filesystem::path documents();
std::filesystem::path pictures();
std::filesystem::path downloads();
// A folder only this user can enter, made when missing: $XDG_RUNTIME_DIR/Corvane, else
// /tmp/Corvane-<uid>. Throws std::system_error when it cannot be made, or when something
// there that is not our own private folder already holds the name (another user could
// otherwise read or plant files in it).
std::filesystem::path temporary();
// Makes `folder` (its parent must exist) as a folder only this user can enter, or checks
// that what holds the name is one: a real folder, not a link, owned by this user, whose
// mode is then narrowed to 0700. Throws std::system_error otherwise.
void makePrivateFolder(const std::filesystem::path &folder);

} // namespace Folders

} // namespace corvane
