// A photo backup cut by the phone going away, and finished when it returns: the app model,
// the real transfer engine and a phone served by the virtual phone tool, killed at an exact
// byte of a photo and started again on the same folder. With "resumeTransfers" on the cut
// copies carry on; with it off, copy on connect copies what is missing.
#include <QCoreApplication>
#include <QTest>

#include "app/appmodel/AppModel.h"
#include "app/autocopy/PhotoBackupSettings.h"
#include "app/autocopy/PhotoSyncModel.h"
#include "app/phones/VirtualPhoneDiscovery.h"
#include "app/platform/Convert.h"
#include "app/platform/Defaults.h"
#include "app/platform/DeviceCall.h"
#include "app/platform/EventLog.h"
#include "app/platform/Notice.h"
#include "app/transfers/PartialJournal.h"
#include "app/transfers/TransferItem.h"
#include "app/transfers/TransferManager.h"
#include "testsupport/app/RecordingNoticePresenter.h"
#include "testsupport/app/TemporaryXdg.h"
#include "testsupport/phone/GeneratedContent.h"
#include "testsupport/phone/VirtualPhoneProcess.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <set>

namespace corvane::test {

namespace {

namespace fs = std::filesystem;

constexpr int patience = 30'000;
constexpr std::uint64_t mebibyte = 1024 * 1024;

std::string generated(std::uint64_t size, std::uint64_t seed) {
    std::string text(size, '\0');
    mtpkit::sim::GeneratedContent(size, seed)
        .read(0, std::span(reinterpret_cast<std::uint8_t *>(text.data()), size));
    return text;
}

void write(const fs::path &path, const std::string &bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string contents(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

ino_t inodeOf(const fs::path &path) {
    struct stat facts {};
    return ::stat(path.c_str(), &facts) == 0 ? facts.st_ino : 0;
}

// Every path below `folder`, relative to it.
std::set<fs::path> tree(const fs::path &folder) {
    std::set<fs::path> found;
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(folder))
        found.insert(entry.path().lexically_relative(folder));
    return found;
}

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

class PhotoBackupUnplug : public ::testing::TestWithParam<Cut> {
protected:
    PhotoBackupUnplug() {
        write(storage / "DCIM" / "Camera" / "old.jpg", older);
        write(storage / "DCIM" / "Camera" / "video.mp4", video);
        write(storage / "DCIM" / "Camera" / "new.jpg", fresh);
        write(destination / "DCIM" / "Camera" / "old.jpg", older);
        write(destination / "mine.txt", "my own file\n");
        fs::create_directories(phones);
    }
    ~PhotoBackupUnplug() override {
        notices->closeAllOpen([] { QCoreApplication::processEvents(); });
        sync.reset();
        // The application quits, as it does at its end, and what it stopped ends at the next
        // turns of the event loop.
        QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection);
        model.reset();
        EXPECT_TRUE(QTest::qWaitFor([] { return deviceCallsInFlight() == 0; }, patience));
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        phone.reset();
        fs::remove_all(scratch);
    }

    void startPhone(std::optional<Cut> cut = std::nullopt) {
        std::vector<std::string> arguments{"--storage", "Internal shared storage=" + storage.string(),
                                           "--serial", serial};
        if (cut) {
            arguments.push_back("--die-inside");
            arguments.push_back(cut->file + ":" + std::to_string(cut->offset));
        }
        phone.reset();
        phone.emplace(phones / "one", arguments);
    }
    ConnectedDevice *readyPhone() const {
        for (const AppModel::Device &device : model->devices())
            if (device->state().kind == ConnectedDevice::State::Kind::ready && !device->storages().empty())
                return device.get();
        return nullptr;
    }
    const std::vector<std::shared_ptr<TransferItem>> &items() const { return model->transfers().items(); }
    // The backup is cut: an item lost the phone and no item still runs.
    bool cut() const {
        return std::ranges::any_of(items(),
                                   [](const auto &item) { return item->interruptedByDisconnect(); }) &&
               std::ranges::none_of(items(), [](const auto &item) { return item->state().isActive(); });
    }
    // The items from `first` on exist and have all completed.
    bool completedFrom(std::size_t first) const {
        return items().size() > first &&
               std::ranges::all_of(
                   items().begin() + static_cast<std::ptrdiff_t>(first), items().end(),
                   [](const auto &item) { return item->state() == TransferItem::State::completed(); });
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
    // Socket paths are short, so the phone lives in a short folder of its own.
    const fs::path scratch = [] {
        char name[] = "/tmp/cvpbXXXXXX";
        return fs::path(::mkdtemp(name));
    }();
    const fs::path phones = scratch / "p";
    const fs::path storage = scratch / "s";
    const fs::path destination = scratch / "d";
    const std::string older = generated(300 * 1024, 1);
    const std::string video = generated(12 * mebibyte + 777, 2);
    const std::string fresh = generated(200 * 1024, 3);
    TemporaryXdg xdg;
    std::shared_ptr<Defaults> defaults =
        std::make_shared<Defaults>(Defaults::standardFile(), [](const QString &) {});
    Defaults::Scope installedDefaults{defaults};
    EventLog::Scope log;
    std::shared_ptr<RecordingNoticePresenter> notices = std::make_shared<RecordingNoticePresenter>();
    Notice::PresenterScope installedNotices{notices};
    std::optional<mtpkit::sim::VirtualPhoneProcess> phone;
    std::unique_ptr<AppModel> model;
    std::shared_ptr<PhotoSyncModel> sync;
};

} // namespace

TEST_P(PhotoBackupUnplug, EachPhotoLandsOnceWholeWhenThePhoneReturns) {
    const Cut &where = GetParam();
    defaults->set("resumeTransfers", where.resumeTransfers);
    startPhone(where);
    // The journal of partial downloads written at each change, so that no delayed write
    // outlives the test.
    model = std::make_unique<AppModel>(std::make_unique<VirtualPhoneDiscovery>(phones),
                                       std::make_shared<PartialJournal>(std::nullopt, QUuid::createUuid(),
                                                                        std::nullopt, mtpkit::Seconds(0)));
    model->start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return readyPhone() != nullptr; }, patience));
    ConnectedDevice *device = readyPhone();
    sync = std::make_shared<PhotoSyncModel>(*device, device->storages().front());
    sync->setDestination(destination);
    sync->start();

    ASSERT_TRUE(QTest::qWaitFor([&] { return cut(); }, patience));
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
        ASSERT_TRUE(QTest::qWaitFor([&] { return !notices->openTitles().isEmpty(); }, patience));
        notices->closeAllOpen([] { QCoreApplication::processEvents(); });
        defaults->set("copyWithoutAsking", true);
        PhotoBackupSettings{"Internal shared storage", {"DCIM"}, Convert::fromPath(destination), true}.save(
            QString::fromStdString(serial));
    }

    const std::size_t shown = notices->notices().size();
    startPhone();
    ASSERT_TRUE(QTest::qWaitFor([&] { return completedFrom(where.resumeTransfers ? 0 : before); }, patience))
        << items().size();

    if (!where.resumeTransfers) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return notices->notices().size() > shown; }, patience))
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
INSTANTIATE_TEST_SUITE_P(Cuts, PhotoBackupUnplug,
                         ::testing::Values(Cut{"inside a file", "video.mp4", 6 * mebibyte, true},
                                           Cut{"inside a file", "video.mp4", 6 * mebibyte, false},
                                           Cut{"between files", "video.mp4", 0, true},
                                           Cut{"between files", "video.mp4", 0, false},
                                           Cut{"at a last byte", "video.mp4", 12 * mebibyte + 777, true},
                                           Cut{"at a last byte", "video.mp4", 12 * mebibyte + 777, false}));

} // namespace corvane::test
