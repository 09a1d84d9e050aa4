#include "app/platform/VolumeRoots.h"

#include <gtest/gtest.h>

using namespace corvane;
namespace fs = std::filesystem;

TEST(VolumeRoots, ARemovableDriveIsAnEntryDirectlyUnderAMountParent) {
    VolumeRoots roots;
    roots.removableParents = {"/media", "/media/ann", "/run/media/ann"};
    const std::pair<fs::path, std::optional<fs::path>> cases[] = {
        {"/media/ann/Disk/DCIM/a.jpg", "/media/ann/Disk"},
        {"/media/ann/Disk", "/media/ann/Disk"},
        {"/run/media/ann/SD card/x", "/run/media/ann/SD card"},
        {"/media/Stick/x", "/media/Stick"},
        {"/media/ann/Disk/../Other/x", "/media/ann/Other"},
        // A parent is not a drive of the parent above it.
        {"/media/ann", std::nullopt},
        {"/media/ann/", std::nullopt},
        {"/media", std::nullopt},
        {"/mediaX/Disk", std::nullopt},
        {"/home/ann/Downloads", std::nullopt},
        {"/", std::nullopt},
    };
    for (const auto &[path, expected] : cases)
        EXPECT_EQ(roots.removableMountPoint(path), expected) << path;
}

TEST(VolumeRoots, TheUsersParentsComeBeforeTheSharedOne) {
    const std::vector<fs::path> parents = VolumeRoots::userRemovableParents();
    ASSERT_EQ(parents.size(), 3u);
    EXPECT_EQ(parents[0].parent_path(), "/media");
    EXPECT_EQ(parents[1].parent_path(), "/run/media");
    EXPECT_EQ(parents[0].filename(), parents[1].filename());
    EXPECT_EQ(parents[2], "/media");
}
