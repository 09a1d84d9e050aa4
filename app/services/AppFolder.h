#pragma once

#include <QString>

#include "app/platform/VolumeRoots.h"

#include <filesystem>
#include <optional>

namespace corvane {

// The folder an installed Corvane lives in ("…/Corvane", holding bin/corvane and
// app-info.json), and replacing it whole with a checked new tree.
namespace AppFolder {

// The parent of the running program's folder, when its app-info.json names `identifier`;
// none otherwise (a build tree is no app folder).
std::optional<std::filesystem::path> ofRunningProgram(const QString &identifier);
std::optional<std::filesystem::path> of(const std::filesystem::path &program, const QString &identifier);

// Why Corvane in `folder` cannot replace itself; none when it can. `canVerify`: the build
// trusts an update key.
std::optional<QString> unavailableReason(const std::optional<std::filesystem::path> &folder, bool canVerify,
                                         const VolumeRoots &roots, const std::filesystem::path &temporary);

// Copies `tree` beside `folder` as ".Corvane.new-<random>", whose contents are synced to
// disk; returns the copy.
std::filesystem::path copyBeside(const std::filesystem::path &tree, const std::filesystem::path &folder);
// Swaps `copy` into the place of `folder` in one step where the file system can, then
// removes the old tree; where it cannot, moves the old folder aside and back on failure.
void replace(const std::filesystem::path &folder, const std::filesystem::path &copy);
// Removes what an interrupted replacement left beside `folder`.
void removeLeftovers(const std::filesystem::path &folder);

} // namespace AppFolder

} // namespace corvane
