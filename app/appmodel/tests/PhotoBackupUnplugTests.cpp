// A photo backup cut by the phone going away, and finished when it returns: the app model,
// the real transfer engine and a phone served by the virtual phone tool, killed at an exact
// byte of a photo and started again on the same folder. With "resumeTransfers" on the cut
// copies carry on; with it off, copy on connect copies what is missing.
#include "app/appmodel/tests/UnplugScene.h"
#include "app/autocopy/PhotoBackupSettings.h"
#include "app/autocopy/PhotoSyncModel.h"
#include "app/platform/Convert.h"

#include <map>

namespace corvane::test {

namespace {

namespace fs = std::filesystem;

// Where the phone dies: once the first `offset` bytes of `file` have gone to the host.
struct Cut {
    const char *where;
    std::string file;
    std::uint64_t offset;
    bool resumeTransfers;
};

std::ostream &operator<<(std::ostream &out, const Cut &cut) {
    return out << cut.where << (cut.resumeTransfers ? " resuming" : " copying on connect");
}

class PhotoBackupUnplug : public ::testing::TestWithParam<Cut>, protected UnplugScene {
protected:
    PhotoBackupUnplug() {
        write(storage / "DCIM" / "Camera" / "old.jpg", older);
        write(storage / "DCIM" / "Camera" / "video.mp4", video);
        write(storage / "DCIM" / "Camera" / "new.jpg", fresh);
        write(destination / "DCIM" / "Camera" / "old.jpg", older);
        write(destination / "mine.txt", "my own file\n");
    }
    ~PhotoBackupUnplug() override {
        closeNotices();
        sync.reset();
    }

    // The destination's files and their inodes.
    std::map<fs::path, ino_t> inodes() const {
        std::map<fs::path, ino_t> found;
        for (const fs::path &path : tree(destination))
            if (fs::is_regular_file(destination / path))
                found[path] = inodeOf(destination / path);
        return found;
    }

    const std::string serial = "PHOTOS1";
    const fs::path destination = scratch / "d";
    const std::string older = generated(300 * 1024, 1);
    const std::string video = generated(12 * mebibyte + 777, 2);
    const std::string fresh = generated(200 * 1024, 3);
    std::shared_ptr<PhotoSyncModel> sync;
};

} // namespace

TEST_P(PhotoBackupUnplug, EachPhotoLandsOnceWholeWhenThePhoneReturns) {
    const Cut &where = GetParam();
    defaults->set("resumeTransfers", where.resumeTransfers);
    startPhone(serial, dieInside(where.file, where.offset));
    startApplication();
    ASSERT_TRUE(runUntil([&] { return readyPhone() != nullptr; }, patience));
    ConnectedDevice *device = readyPhone();
    sync = std::make_shared<PhotoSyncModel>(*device, device->storages().front());
    sync->setDestination(destination);
    sync->start();

    ASSERT_TRUE(runUntil([&] { return cut(); }, patience));
    EXPECT_EQ(items().size(), 2u) << "the photo already there is not copied";
    // What was there before the phone returns stays as it is: the user's files and the
    // photos copied before the cut.
    std::map<fs::path, ino_t> kept = inodes();
    std::erase_if(kept, [&](const auto &file) {
        return !fs::exists(storage / file.first) && file.first != "mine.txt";
    });
    const std::size_t before = items().size();
    if (!where.resumeTransfers) {
        // Nothing resumes the cut copies, so their run has ended: its report goes first.
        ASSERT_TRUE(runUntil([&] { return !notices->openTitles().isEmpty(); }, patience));
        closeNotices();
        defaults->set("copyWithoutAsking", true);
        PhotoBackupSettings{"Internal shared storage", {"DCIM"}, Convert::fromPath(destination), true}.save(
            QString::fromStdString(serial));
    }

    const std::size_t shown = notices->notices().size();
    startPhone(serial);
    ASSERT_TRUE(runUntil([&] { return completedFrom(where.resumeTransfers ? 0 : before); }, patience))
        << items().size();

    if (!where.resumeTransfers) {
        EXPECT_TRUE(runUntil([&] { return notices->notices().size() > shown; }, patience))
            << "the copy run on connect reports once its copies end";
    }

    EXPECT_TRUE(contents(destination / "DCIM" / "Camera" / "video.mp4") == video);
    EXPECT_TRUE(contents(destination / "DCIM" / "Camera" / "new.jpg") == fresh);
    EXPECT_TRUE(contents(destination / "DCIM" / "Camera" / "old.jpg") == older);
    EXPECT_EQ(contents(destination / "mine.txt"), "my own file\n");
    for (const auto &[path, inode] : kept)
        EXPECT_EQ(inodeOf(destination / path), inode) << path;
    EXPECT_EQ(tree(destination), (std::set<fs::path>{"mine.txt", "DCIM", "DCIM/Camera", "DCIM/Camera/old.jpg",
                                                     "DCIM/Camera/video.mp4", "DCIM/Camera/new.jpg"}))
        << "no numbered copy and no partial file";
}

// The backup copies the new photo first, then the video.
INSTANTIATE_TEST_SUITE_P(
    Cuts, PhotoBackupUnplug,
    ::testing::Values(Cut{"inside a file", "video.mp4", 6 * UnplugScene::mebibyte, true},
                      Cut{"inside a file", "video.mp4", 6 * UnplugScene::mebibyte, false},
                      Cut{"between files", "video.mp4", 0, true}, Cut{"between files", "video.mp4", 0, false},
                      Cut{"at a last byte", "video.mp4", 12 * UnplugScene::mebibyte + 777, true},
                      Cut{"at a last byte", "video.mp4", 12 * UnplugScene::mebibyte + 777, false}));

} // namespace corvane::test
