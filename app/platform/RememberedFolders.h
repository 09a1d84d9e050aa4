#pragma once

#include "app/platform/FolderVolume.h"
#include "app/platform/VolumeRoots.h"

#include <filesystem>
#include <optional>

namespace corvane {

// The file system each folder the tools copy into was chosen on, and the download folder
// and each folder chosen for a download, kept in the settings under "folderFileSystems"
// by the folder's path, so that a folder whose drive is away is told from an empty folder
// of the same path. Folders chosen before this was kept have no entry and are learnt at
// their next copy. Without installed settings (tests of the checks alone) nothing is
// kept. Main thread only.
namespace RememberedFolders {

inline constexpr const char *settingKey = "folderFileSystems";

// The person chose `folder`: its copies go to the file system it is on now, and nothing
// asks about an earlier one. A folder whose drive is plainly away is not learnt, and one
// at the place of a remembered disk that is away (see awayDisk) is that disk's: what was
// written there now would land on the computer's own disk, out of the disk's sight.
void chosen(const std::filesystem::path &folder, const VolumeRoots &roots = {});
// The remembered disk whose mount point `folder` is, or lies under, while that disk is
// away and nothing else is mounted in its place (the deepest such place); none while the
// folder's disk is there.
std::optional<FolderVolume> awayDisk(const std::filesystem::path &folder, const VolumeRoots &roots = {});
// A copy writes into `folder` now: a folder chosen before this was kept learns its file
// system here.
void writing(const std::filesystem::path &folder, const VolumeRoots &roots = {});
// The file system remembered for `folder` or the nearest of its parents that has one.
std::optional<FolderVolume> of(const std::filesystem::path &folder);
// Where the drive of `folder` belongs while it is away; see FolderVolume::absentMountPoint.
std::optional<std::filesystem::path> absentMountPoint(const std::filesystem::path &folder,
                                                      const VolumeRoots &roots = {});

} // namespace RememberedFolders

} // namespace corvane
