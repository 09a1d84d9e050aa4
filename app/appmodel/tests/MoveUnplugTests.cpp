// Move to New Phone's step 1 cut by the old phone going away, once while it walks the
// phone and once inside a download, and carried on by itself each time the phone returns:
// every file of the move lands once, as the phone's bytes, with no partial or numbered copy
// left.
#include "app/appmodel/tests/UnplugScene.h"
#include "app/move/MoveModel.h"

namespace corvane::test {

namespace {

namespace fs = std::filesystem;
using Kind = MoveModel::Phase::Kind;

// Enough empty folders that a phone killed a little way into its answers dies while
// step 1 lists them.
constexpr int deepFolders = 400;
// Enough empty folders in the app's place, walked after the photos are handed over, that
// the walk is still listing them when the video's download starts: the phone dies inside
// the video while the step walks, whichever of the two the phone answers first.
constexpr int appFolders = 100;

class MoveUnplug : public ::testing::Test, protected UnplugScene {
protected:
    MoveUnplug() {
        write(storage / "DCIM" / "Camera" / "video.mp4", video);
        write(storage / "DCIM" / "Camera" / "a.jpg", photo);
        write(storage / whatsApp / "Databases" / "msgstore.db.crypt14", chats);
        for (int index = 0; index < deepFolders; ++index)
            fs::create_directories(storage / "DCIM" / "Deep" / std::to_string(index));
        for (int index = 0; index < appFolders; ++index)
            fs::create_directories(storage / whatsApp / "Media" / "Deep" / std::to_string(index));
        defaults->set("resumeTransfers", true);
    }
    ~MoveUnplug() override {
        closeNotices();
        move.reset();
    }

    // A model of the phone now ready that has looked at it, copying into `destination`.
    MoveModel &looked() {
        EXPECT_TRUE(runUntil([&] { return readyPhone() != nullptr; }, patience));
        ConnectedDevice *device = readyPhone();
        move = std::make_shared<MoveModel>(*device, device->storages().front());
        move->setDestination(destination);
        move->lookAtPhone();
        EXPECT_TRUE(runUntil([&] { return move->phase().kind != Kind::looking; }, patience));
        EXPECT_EQ(move->phase().kind, Kind::ready);
        return *move;
    }
    // The phone comes back once the application has seen it go.
    void replug(const std::vector<std::string> &faults = {}) {
        ASSERT_TRUE(runUntil([&] { return readyPhone() == nullptr; }, patience));
        startPhone(serial, faults);
    }

    const std::string serial = "MOVE1";
    const fs::path whatsApp = fs::path("Android") / "media" / "com.whatsapp" / "WhatsApp";
    const fs::path destination = scratch / "m";
    const std::string video = generated(12 * mebibyte + 777, 1);
    const std::string photo = generated(200 * 1024, 2);
    const std::string chats = generated(100 * 1024, 3);
    std::shared_ptr<MoveModel> move;
};

} // namespace

TEST_F(MoveUnplug, AStepCutWhileWalkingAndInsideAFileEndsWithEveryFileWhole) {
    // Killed while step 1 lists DCIM's folders: the step waits for the phone, and nothing was
    // handed over yet.
    startPhone(serial, dieAt(100'000));
    startApplication();
    // The move's sheet is open in a window, so the idle phone is never let go under it.
    model->setHasVisibleWindow(true);
    MoveModel &step = looked();
    step.copyFromOld(*model);
    const auto waiting = [&] { return move->phase().kind == Kind::waiting; };
    ASSERT_TRUE(runUntil(waiting, patience));
    EXPECT_EQ(model->transfers().lookingAt(), std::nullopt);
    EXPECT_TRUE(items().empty());

    // Back, and killed inside the video's download while the step, carried on by itself,
    // goes on through the app's folders: the copies handed over so far are cut, and the
    // step waits again.
    replug(dieInside("video.mp4", 6 * mebibyte));
    ASSERT_TRUE(runUntil([&] { return cut(); }, patience));
    ASSERT_TRUE(runUntil(waiting, patience));
    EXPECT_EQ(model->transfers().lookingAt(), std::nullopt);
    ASSERT_GE(items().size(), 1u);

    // Back again: the cut download resumes and the step queues only what was not handed
    // over, counting the whole step.
    replug();
    ASSERT_TRUE(runUntil([&] { return move->phase().kind == Kind::queued; }, patience));
    EXPECT_EQ(move->phase().files, 3) << "every file of the step, each once";
    ASSERT_TRUE(runUntil([&] { return completedFrom(0); }, patience)) << items().size();
    EXPECT_EQ(items().size(), 3u) << "each file queued once";
    // One step, one report, once its copies end.
    const auto reports = [&] {
        closeNotices();
        return std::ranges::count(notices->notices(), QStringLiteral("Move to New Phone finished"),
                                  &RecordingNoticePresenter::Record::title);
    };
    EXPECT_TRUE(runUntil([&] { return reports() == 1; }, patience));
    const fs::path files = destination / "Files" / "DCIM" / "Camera";
    const fs::path app = destination / "Apps" / "WhatsApp" / "WhatsApp";
    EXPECT_TRUE(contents(files / "video.mp4") == video);
    EXPECT_TRUE(contents(files / "a.jpg") == photo);
    EXPECT_TRUE(contents(app / "Databases" / "msgstore.db.crypt14") == chats);
    std::set<fs::path> expected{"Corvane Move.json",
                                "Files",
                                "Files/DCIM",
                                "Files/DCIM/Camera",
                                "Files/DCIM/Camera/video.mp4",
                                "Files/DCIM/Camera/a.jpg",
                                "Apps",
                                "Apps/WhatsApp",
                                "Apps/WhatsApp/WhatsApp",
                                "Apps/WhatsApp/WhatsApp/Databases",
                                "Apps/WhatsApp/WhatsApp/Databases/msgstore.db.crypt14"};
    std::set<fs::path> found;
    for (const fs::path &path : tree(destination))
        if (!path.string().starts_with("Files/DCIM/Deep") &&
            !path.string().starts_with("Apps/WhatsApp/WhatsApp/Media"))
            found.insert(path);
    EXPECT_EQ(found, expected) << "no numbered copy and no partial file";
}

} // namespace corvane::test
