// A photo backup cut by the phone going away, and carried on when it returns: the app
// model, the real transfer engine and a phone served by the virtual phone tool, killed at
// an exact byte and started again on the same folder.
#include <QCoreApplication>
#include <QTest>

#include "app/appmodel/AppModel.h"
#include "app/autocopy/PhotoSyncModel.h"
#include "app/phones/VirtualPhoneDiscovery.h"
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

class PhotoBackupUnplug : public ::testing::Test {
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

    void startPhone(std::optional<std::uint64_t> dieAt = std::nullopt) {
        std::vector<std::string> arguments{"--storage", "Internal shared storage=" + storage.string(),
                                           "--serial", "PHOTOS1"};
        if (dieAt) {
            arguments.push_back("--die-at");
            arguments.push_back(std::to_string(*dieAt));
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

TEST_F(PhotoBackupUnplug, ABackupCutInsideAFileCarriesOnWhenThePhoneReturns) {
    const ino_t mine = inodeOf(destination / "mine.txt");
    const ino_t old = inodeOf(destination / "DCIM" / "Camera" / "old.jpg");
    startPhone(6 * mebibyte);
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

    const auto cut = [&] {
        return std::ranges::any_of(items(), [](const std::shared_ptr<TransferItem> &item) {
            return item->interruptedByDisconnect() && !item->state().isActive();
        });
    };
    ASSERT_TRUE(QTest::qWaitFor(cut, patience));
    EXPECT_EQ(items().size(), 2u) << "the photo already there is not copied";

    startPhone();
    const auto finished = [&] {
        return !items().empty() &&
               std::ranges::all_of(items(), [](const std::shared_ptr<TransferItem> &item) {
                   return item->state() == TransferItem::State::completed();
               });
    };
    ASSERT_TRUE(QTest::qWaitFor(finished, patience)) << items().size();

    EXPECT_TRUE(contents(destination / "DCIM" / "Camera" / "video.mp4") == video);
    EXPECT_TRUE(contents(destination / "DCIM" / "Camera" / "new.jpg") == fresh);
    EXPECT_TRUE(contents(destination / "DCIM" / "Camera" / "old.jpg") == older);
    EXPECT_EQ(inodeOf(destination / "DCIM" / "Camera" / "old.jpg"), old);
    EXPECT_EQ(inodeOf(destination / "mine.txt"), mine);
    EXPECT_EQ(tree(destination), (std::set<fs::path>{"mine.txt", "DCIM", "DCIM/Camera", "DCIM/Camera/old.jpg",
                                                     "DCIM/Camera/video.mp4", "DCIM/Camera/new.jpg"}))
        << "no numbered copy and no partial file";
}

} // namespace corvane::test
