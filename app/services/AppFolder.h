#pragma once

#include <QString>

#include "app/platform/VolumeRoots.h"

#include <filesystem>
#include <optional>

namespace corvane {

// The folder an installed Corvane lives in (".../lib/corvane", holding bin/corvane and an
// app-info.json that names the application and lists every entry of the folder), and
// replacing it whole with a checked new tree.
namespace AppFolder {

// The parent of the running program's folder, when its app-info.json names `identifier`;
// none otherwise (a build tree is no app folder).
std::optional<std::filesystem::path> ofRunningProgram(const QString &identifier);
std::optional<std::filesystem::path> of(const std::filesystem::path &program, const QString &identifier);

// Whether `folder` holds nothing but what its app-info.json lists, each entry of the listed
// kind (file, folder or link, never followed). A folder without that list, one shared with
// other programs' files, or one that cannot be read all through is not ours to replace.
bool holdsOnlyCorvane(const std::filesystem::path &folder);

// Why Corvane in `folder` cannot replace itself; none when it can. `canVerify`: the build
// trusts an update key.
std::optional<QString> unavailableReason(const std::optional<std::filesystem::path> &folder, bool canVerify,
                                         const VolumeRoots &roots, const std::filesystem::path &temporary);

// Why an install into `folder` was refused, in words that name the folder the account cannot
// change (the one holding `folder`, where the new version is put beside it, else `folder`
// itself) and what to do instead.
QString refusal(const std::filesystem::path &folder);

// Copies `tree` beside `folder` as ".Corvane.new-<random>", whose contents are synced to
// disk; returns the copy.
std::filesystem::path copyBeside(const std::filesystem::path &tree, const std::filesystem::path &folder);
// Swaps `copy` into the place of `folder` in one step where the file system can; where it
// cannot, moves the old folder aside and back on failure. Throws when the new tree is not in
// place, and `folder` then holds the old one as it was. Once it is in place, removes the old
// tree: returns why that failed and where the old tree was left, none when it went.
std::optional<QString> replace(const std::filesystem::path &folder, const std::filesystem::path &copy);
// Removes what an interrupted replacement left beside `folder`.
void removeLeftovers(const std::filesystem::path &folder);

} // namespace AppFolder

} // namespace corvane
