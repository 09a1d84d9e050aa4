#include "app/platform/Defaults.h"
#include "app/platform/RememberedFolders.h"
#include "testsupport/app/FakeSystemTree.h"
#include "testsupport/app/InstalledManualClock.h"
#include "testsupport/app/TemporaryXdg.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace corvane;
namespace fs = std::filesystem;

namespace {

class RememberedFoldersTest : public ::testing::Test {
protected:
    RememberedFoldersTest() {
        tree.mount(tree.addDisk("vda", FakeSystemTree::Link::internal, 254, 0), "/", "ext4");
        fs::create_directories(tree / "mnt/backup");
        fs::create_directories(tree / "home/ann/Pictures");
        fs::create_directories(tree / "etc");
        std::ofstream(tree / "etc/fstab")
            << "/dev/sdb1 " << (tree / "mnt/backup").string() << " ext4 noauto\n";
    }

    TemporaryXdg xdg;
    InstalledManualClock clock; // wakes the delayed save of the settings when the test ends
    std::shared_ptr<Defaults> defaults =
        std::make_shared<Defaults>(Defaults::standardFile(), [](const QString &) {});
    Defaults::Scope installedDefaults{defaults};
    FakeSystemTree tree;
};

} // namespace

TEST_F(RememberedFoldersTest, AChosenFolderIsKnownWithEverythingBelowItByTheFileSystemItIsOn) {
    const fs::path pictures = tree / "home/ann/Pictures";
    RememberedFolders::chosen(pictures, tree.roots());
    const std::optional<FolderVolume> remembered = RememberedFolders::of(pictures / "2026/May");
    ASSERT_TRUE(remembered);
    EXPECT_EQ(remembered, FolderVolume::of(pictures, tree.roots()));
    EXPECT_EQ(RememberedFolders::of(tree / "home/ann"), std::nullopt);
    EXPECT_EQ(RememberedFolders::of(tree / "home/ann/Pictures2"), std::nullopt);

    // Kept as it would be read back from the settings file.
    const nlohmann::json stored = *defaults->value(RememberedFolders::settingKey);
    defaults->remove(RememberedFolders::settingKey);
    defaults->set(RememberedFolders::settingKey, nlohmann::json::parse(stored.dump()));
    EXPECT_EQ(RememberedFolders::of(pictures), remembered);
}

TEST_F(RememberedFoldersTest, AFolderWhoseDriveIsAwayIsNotLearntAndAnOldSettingLearnsAtItsFirstCopy) {
    const fs::path backup = tree / "mnt/backup/Photos";
    RememberedFolders::chosen(backup, tree.roots());
    RememberedFolders::writing(backup, tree.roots());
    EXPECT_EQ(RememberedFolders::of(backup), std::nullopt) << "the empty folder of the system disk";

    const fs::path pictures = tree / "home/ann/Pictures";
    RememberedFolders::writing(pictures, tree.roots());
    const std::optional<FolderVolume> learnt = RememberedFolders::of(pictures);
    ASSERT_TRUE(learnt);
    // What it was chosen on stays until it is chosen anew, also kept by an earlier build
    // that kept no identity of the file system but its UUID.
    FolderVolume elsewhere = *learnt;
    elsewhere.mountPoint = tree / "home/ann";
    elsewhere.fileSystemID = std::nullopt;
    defaults->set(
        RememberedFolders::settingKey,
        {{pictures.string(), {{"device", elsewhere.device}, {"mountPoint", elsewhere.mountPoint.string()}}}});
    RememberedFolders::writing(pictures, tree.roots());
    EXPECT_EQ(RememberedFolders::of(pictures), elsewhere);
    RememberedFolders::chosen(pictures, tree.roots());
    EXPECT_EQ(RememberedFolders::of(pictures), learnt);
}

TEST_F(RememberedFoldersTest, AnEntryOfAnotherFormIsNoneAndLeftAsItIs) {
    const fs::path pictures = tree / "home/ann/Pictures";
    const fs::path photos = tree / "home/ann/Photos";
    defaults->set(RememberedFolders::settingKey,
                  {{pictures.string(), {{"device", -1}, {"mountPoint", "/"}}},
                   {photos.string(), {{"device", 1}, {"mountPoint", "/"}, {"fileSystemID", "text"}}},
                   {(tree / "home").string(), "text"}});
    EXPECT_EQ(RememberedFolders::of(pictures), std::nullopt);
    EXPECT_EQ(RememberedFolders::of(photos), std::nullopt);
    RememberedFolders::chosen(tree / "mnt/other", tree.roots());
    EXPECT_EQ(defaults->value(RememberedFolders::settingKey)->at((tree / "home").string()), "text");
}

// A disk mounted by hand at srv/disk2 held the downloads and was pulled out, leaving its
// empty mount point on the computer's disk. Choosing that place, or a folder under it,
// keeps the disk: the folder is remembered as the disk's, so nothing is written there
// until the disk is back. A folder elsewhere, or one on a disk mounted in its place, is
// learnt anew.
TEST_F(RememberedFoldersTest, ChoosingThePlaceOfADiskThatIsAwayKeepsTheDisk) {
    const fs::path point = tree / "srv/disk2";
    fs::create_directories(point / "Photos");
    fs::create_directories(tree / "srv/disk20");
    const std::optional<FolderVolume> computer = FolderVolume::of(point, tree.roots());
    ASSERT_TRUE(computer);
    const FolderVolume disk{std::nullopt, computer->device + 1, point,
                            computer->fileSystemID.value_or(0) + 1};
    const fs::path downloads = point / "Downloads";
    const nlohmann::json kept = {
        {downloads.string(),
         {{"device", disk.device}, {"mountPoint", point.string()}, {"fileSystemID", *disk.fileSystemID}}}};

    const std::pair<fs::path, bool> cases[] = {
        {point, true},
        {point / "Photos", true},
        {tree / "srv", false},
        {tree / "srv/disk20", false},
    };
    for (const auto &[chosen, isTheDisks] : cases) {
        defaults->set(RememberedFolders::settingKey, kept);
        EXPECT_EQ(RememberedFolders::awayDisk(chosen, tree.roots()),
                  isTheDisks ? std::optional(disk) : std::nullopt)
            << chosen;
        RememberedFolders::chosen(chosen, tree.roots());
        EXPECT_EQ(RememberedFolders::of(downloads), disk) << chosen;
        EXPECT_EQ(RememberedFolders::of(chosen), isTheDisks ? std::optional(disk) : computer) << chosen;
        EXPECT_EQ(RememberedFolders::absentMountPoint(chosen, tree.roots()),
                  isTheDisks ? std::optional(point) : std::nullopt)
            << chosen;
    }

    // Another disk mounted in its place: a folder chosen there is on that disk.
    defaults->set(RememberedFolders::settingKey, kept);
    tree.mount(tree.addDisk("sdb1", FakeSystemTree::Link::usb, 8, 17), point, "ext4");
    EXPECT_EQ(RememberedFolders::awayDisk(point / "Photos", tree.roots()), std::nullopt);
    RememberedFolders::chosen(point / "Photos", tree.roots());
    const std::optional<FolderVolume> other = RememberedFolders::of(point / "Photos");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->mountPoint, point);
}
