/*
 * Pulls out a stick that is really mounted, inside a private mount namespace, and checks what is
 * there once it is mounted again. Two tests feed a BackgroundWriter directly on an ext4 image and
 * compare file contents; the third has a transfer manager watch for mounts and follow the stick to
 * a new place. A test skips itself where RealDrive reports a refusal.
 */
#include "TransferFixture.h"

#include "app/platform/MountTable.h"
#include "app/platform/Notice.h"
#include "testsupport/app/PrivateMountNamespace.h"
#include "testsupport/app/RealDrive.h"
#include "testsupport/app/RecordingNoticePresenter.h"

#include "MTPKit/files/BackgroundWriter.h"
#include "MTPKit/files/PartialFile.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <chrono>
#include <fstream>
#include <future>
#include <iterator>
#include <thread>

using namespace corvane;
using namespace corvane::test;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t MiB = 1 << 20;

// The second term shifts the pattern every 4091 bytes so that pages do not repeat: byte 4096 is 1,
// where i * 13 alone would give 0, as at byte 0. A misplaced page therefore shows.
std::string pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 13 + i / 4091) & 0xFF);
    return bytes;
}

std::string contents(const fs::path &file) {
    std::ifstream in(file, std::ios::binary);
    // A file that can't be opened gives an empty string, which then fails the comparison.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool listed(const fs::path &point) {
    for (const Mount &mount : MountTable::read("/proc"))
        if (mount.point == point)
            return true;
    return false;
}

// Lets the main thread's events run until `done` holds, for at most 20 s: the mount
// table's changes arrive as events.
bool eventually(const std::function<bool()> &done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done() && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    // Asked once more, so a condition met in the last round before the deadline still counts.
    return done();
}

// A real stick in the test's own mount namespace, and a manager that watches it.
class DriveYankLive : public TransferTest {
protected:
    fs::path base() const { return fs::path(folder.path().toStdString()); }

    QTemporaryDir folder;
    std::shared_ptr<RecordingNoticePresenter> notices = std::make_shared<RecordingNoticePresenter>();
    // Declared after `notices`, which it is built from: members are initialised in the order of
    // declaration.
    Notice::PresenterScope installedNotices{notices};
};

} // namespace

TEST_F(DriveYankLive, AStickPulledOutMidWriteKeepsEveryByteItsPartialFileCounted) {
    RUN_IN_PRIVATE_MOUNT_NAMESPACE();
    RealDrive drive(RealDrive::Kind::ext4Image, base() / "media/Stick");
    if (drive.refused())
        GTEST_SKIP() << *drive.refused();
    const std::optional<MacDrive> stick = MacDrive::of(drive.point(), drive.roots());
    ASSERT_TRUE(stick);
    EXPECT_EQ(stick->name, "Stick");

    const fs::path partial = drive.point() / ".a.jpg.corvane-part";
    auto record = std::make_shared<mtpkit::PartialRecord>();
    auto writer = std::make_shared<mtpkit::BackgroundWriter>(
        partial, mtpkit::BackgroundWriter::OpenMode::create(), record, true);
    const std::string data = pattern(6 * MiB);
    const auto feed = [&](std::size_t from, std::size_t count) {
        writer->write({reinterpret_cast<const std::uint8_t *>(data.data()) + from, count});
    };
    feed(0, 3 * MiB);
    // The disk takes its chunks in its own time.
    for (int wait = 0; wait < 1000 && record->identity()->size < 3 * MiB; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The wait above gives up after 1000 rounds of 10 ms, so the size is checked and not assumed.
    ASSERT_EQ(record->identity()->size, 3 * MiB);

    drive.shutDown();
    EXPECT_TRUE(listed(drive.point())) << "still in the mount table";
    EXPECT_FALSE(stick->isMounted(drive.roots())) << "its device is gone";
    // The writer works in the background, so the error may come out of write() or only out of
    // finish(); either way it has to be EIO.
    try {
        feed(3 * MiB, 3 * MiB);
        writer->finish();
        ADD_FAILURE() << "wrote to a stick that is gone";
    } catch (const std::system_error &error) {
        EXPECT_EQ(error.code().value(), EIO);
    }
    const mtpkit::PartialIdentity counted = *record->identity();

    ASSERT_TRUE(drive.mountAgain(drive.point()));
    EXPECT_TRUE(stick->isMounted(drive.roots()));
    const std::string kept = contents(partial);
    // The file may be longer than the record says but not shorter, and only the counted part is
    // compared.
    ASSERT_GE(kept.size(), counted.size);
    EXPECT_EQ(kept.substr(0, counted.size), data.substr(0, counted.size));
}

TEST_F(DriveYankLive, QueuedCopiesWaitForAStickAndFollowItToWhereItIsMountedAgain) {
    RUN_IN_PRIVATE_MOUNT_NAMESPACE();
    RealDrive drive(RealDrive::Kind::memory, base() / "media/Stick");
    if (drive.refused())
        GTEST_SKIP() << *drive.refused();
    manager = std::make_unique<TransferManager>(nullptr, drive.roots());
    // The test framework has already run SetUp() for the fixture's own manager; it runs again for
    // this one, which looks for drives in the stick's roots.
    TransferTest::SetUp();
    attach(phoneA, "Phone A");
    manager->pause({phoneA});
    fs::create_directories(drive.point() / "DCIM");
    Item item = download(phoneA, "a.jpg");
    item->setDestinationFolder(drive.point() / "DCIM");
    manager->add(item);
    ASSERT_TRUE(item->drive());
    // From here the manager has to notice mounts by itself: the test calls neither
    // driveUnmounted() nor driveMounted().
    manager->watchDrives();

    drive.detach();
    EXPECT_TRUE(eventually([&] { return item->waitingFor().has_value(); }));
    EXPECT_EQ(notices->openTitles(), QStringList{"“Stick” was disconnected"});

    const fs::path elsewhere = base() / "media/Stick 1";
    ASSERT_TRUE(drive.mountAgain(elsewhere));
    EXPECT_TRUE(eventually([&] { return !item->waitingFor(); }));
    EXPECT_EQ(item->destinationFolder(), elsewhere / "DCIM");
    EXPECT_EQ(item->drive()->root, elsewhere);
    EXPECT_EQ(notices->openTitles(), QStringList());
}

TEST_F(DriveYankLive, AFilePlacedOnAStickIsThereUnderItsNameWhenTheStickIsPulledRightAfter) {
    RUN_IN_PRIVATE_MOUNT_NAMESPACE();
    RealDrive drive(RealDrive::Kind::ext4Image, base() / "media/Stick");
    if (drive.refused())
        GTEST_SKIP() << *drive.refused();
    // 17 bytes over a MiB, so the file does not end on a block boundary.
    const std::string data = pattern(MiB + 17);
    // Each round uses its own names, so a file left from an earlier pull can't pass for the new
    // one.
    for (int pull = 0; pull < 5; ++pull) {
        SCOPED_TRACE(pull);
        const fs::path partial = drive.point() / (".a" + std::to_string(pull) + ".jpg.corvane-part");
        const fs::path target = drive.point() / ("a" + std::to_string(pull) + ".jpg");
        auto writer =
            std::make_shared<mtpkit::BackgroundWriter>(partial, mtpkit::BackgroundWriter::OpenMode::create(),
                                                       std::make_shared<mtpkit::PartialRecord>(), true);
        writer->write({reinterpret_cast<const std::uint8_t *>(data.data()), data.size()});
        writer->flush();
        writer->thenRename(partial, target, false, std::nullopt, data.size());
        // The callback hands over the outcome, null for success, and the test waits for it: the
        // stick must not go before the rename is reported done.
        std::promise<std::exception_ptr> placed;
        writer->completed([&](std::exception_ptr outcome) { placed.set_value(outcome); });
        ASSERT_EQ(placed.get_future().get(), nullptr);

        // Pulled out the moment the file is called placed, nothing more written.
        drive.shutDown();
        ASSERT_TRUE(drive.mountAgain(drive.point()));
        // Compared as a bool, so a failure does not print a MiB of bytes.
        EXPECT_TRUE(contents(target) == data) << "the file is on the stick under its name";
        EXPECT_FALSE(fs::exists(partial));
    }
}
