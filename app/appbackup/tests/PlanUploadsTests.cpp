/*
 * Runs planUploads over a folder of this computer against a simulated phone and checks the plan it
 * makes. The fixture connects the phone, plan() drives the coroutine to its end and hands back its
 * error, and the tests then read the shared result, the number of files checked and the phone's
 * own tree. Planning creates missing folders on the phone but queues no transfer; that happens
 * when a planned copy's enqueue is called. The plan is filled as the walk goes, so the copies
 * found before an error or a cancel can still be read.
 */
#include "app/appbackup/PlanUploads.h"
#include "app/phones/ConnectedDevice.h"
#include "app/platform/DeviceCall.h"
#include "app/platform/MainActor.h"
#include "app/transfers/TransferItem.h"
#include "app/transfers/TransferManager.h"
#include "testsupport/app/AppSandbox.h"
#include "testsupport/app/PrivateMountNamespace.h"
#include "testsupport/app/QtPrinting.h"
#include "testsupport/phone/FakeClock.h"
#include "testsupport/phone/SimulatedPhone.h"
#include "testsupport/transfers/StandInAttempt.h"

#include "MTPKit/codec/MTPOp.h"
#include "MTPKit/codec/MTPRootHandle.h"
#include "MTPKit/runtime/CancellationError.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

using namespace corvane;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using mtpkit::MTPRootHandle;

namespace {

constexpr std::uint32_t internal = mtpkit::sim::PhoneStorage::internalID;

// Makes the parent folders as well, so a test can name a nested file directly.
void write(const fs::path &file, std::string_view text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// Planned folders of this computer copied into the root of a simulated phone's internal
// storage, with the phone reached over the loopback transport.
class PlanUploadsTest : public ::testing::Test, protected AppSandbox {
protected:
    // Runs before SetUp, so the storage is on the phone by the time the device connects.
    PlanUploadsTest() { phone.addStorage(mtpkit::sim::PhoneStorage::internal()); }

    void SetUp() override {
        mtpkit::MTPInterfaceDescriptor descriptor{
            .registryID = 7, .productName = "Pixel_7", .vendorName = "Google"};
        // The link is given the same fake clock as the simulated phone, so neither side's waits
        // depend on real time.
        auto mtp = std::make_shared<mtpkit::MTPDevice>(7, phone.transportFactory(),
                                                       mtpkit::MTPDevice::OwnerLookup{}, phoneClock);
        device = std::make_unique<ConnectedDevice>(std::move(descriptor), std::move(mtp));
        run(device->connect());
        // run() drops the error when it is given nowhere to put it, so a failed connect has to be
        // caught through the state.
        ASSERT_EQ(device->state().kind, ConnectedDevice::State::Kind::ready);
        fs::create_directories(local);
    }
    void TearDown() override {
        device->disconnect();
        device.reset();
        // Settling comes before the count, so that work still queued by the disconnect can finish
        // and only a call really left behind is reported.
        ManualClock::settle();
        EXPECT_EQ(deviceCallsInFlight(), 0);
    }

    // Waits for a task from plain test code. The task and the error pointer are parameters of the
    // inner coroutine rather than captures, because parameters live in the coroutine's frame while
    // captures would go with the temporary lambda. The pointer must stay valid until the task
    // ends, and without one an exception is dropped.
    static void run(QCoro::Task<> task, std::exception_ptr *error = nullptr) {
        [](QCoro::Task<> running, std::exception_ptr *into) -> QCoro::Task<> {
            try {
                co_await std::move(running);
            } catch (...) {
                if (into)
                    *into = std::current_exception();
            }
        }(std::move(task), error);
        // Runs the queued main-thread work, which is what carries the coroutine past the points
        // where it waits.
        ManualClock::settle();
    }

    // Plans `local` into the storage's root; returns the error it ended with.
    std::exception_ptr plan(
        std::function<void()> checked = [] {}, std::stop_token stop = {}) {
        std::exception_ptr error;
        run(planUploads(
                *device, local, internal, MTPRootHandle, "Internal shared storage", result,
                [&, checked] {
                    // Counted before the test's own callback runs, so a callback sees 1 at the
                    // first file and can use the count to pick a moment in the walk.
                    ++checkedCount;
                    checked();
                },
                stop),
            &error);
        return error;
    }

    // Keeps the order of the plan, so comparing with a list checks the order of the walk as well
    // as its content.
    QStringList plannedPaths() const {
        QStringList paths;
        for (const PlannedCopy &copy : result.copies)
            paths.append(copy.phonePath);
        return paths;
    }

    std::uint32_t phoneFolder(const std::string &name, std::uint32_t parent = MTPRootHandle) {
        return phone.addFolder(internal, parent, name);
    }

    // Members are built in this order: the clock must come before the phone, whose initialiser
    // takes it.
    std::shared_ptr<mtpkit::sim::FakeClock> phoneClock = std::make_shared<mtpkit::sim::FakeClock>();
    mtpkit::sim::SimulatedPhone phone{{}, phoneClock};
    std::unique_ptr<ConnectedDevice> device;
    fs::path local = xdg.home() / "tree";
    CopyPlan result;
    int checkedCount = 0;
};

// A tree to build on both sides and what planning it must give. The last number counts the files
// compared with the phone: folders, links and names passed over are not in it.
struct TreeCase {
    const char *what;
    std::function<void(const fs::path &local, mtpkit::sim::SimulatedPhone &phone)> arrange;
    QStringList copies;
    int upToDate;
    int conflicts;
    int checked;
};

class PlanTreeTest : public PlanUploadsTest, public ::testing::WithParamInterface<TreeCase> {};

TEST_P(PlanTreeTest, PlansWhatThePhoneLacks) {
    GetParam().arrange(local, phone);
    EXPECT_EQ(plan(), nullptr);
    EXPECT_EQ(plannedPaths(), GetParam().copies);
    EXPECT_EQ(result.upToDate, GetParam().upToDate);
    EXPECT_EQ(result.conflicts, GetParam().conflicts);
    EXPECT_EQ(checkedCount, GetParam().checked);
}

// Makes the increment one hour older than the full database. Both dates are set from one instant,
// since the order of writing would leave them too close to rely on.
void oldIncrement(const fs::path &local) {
    write(local / "msgstore-increment-1.db.crypt14", "old");
    write(local / "msgstore.db.crypt14", "full");
    const auto now = fs::file_time_type::clock::now();
    fs::last_write_time(local / "msgstore-increment-1.db.crypt14", now - 1h);
    fs::last_write_time(local / "msgstore.db.crypt14", now);
}

// Leaves a socket in the tree: bind() creates its file system entry, and closing the descriptor
// does not remove it. The path must fit in sun_path, as a longer one is cut short.
void socketAt(const fs::path &path) {
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ::close(listener);
}

INSTANTIATE_TEST_SUITE_P(
    Trees, PlanTreeTest,
    ::testing::Values(
        TreeCase{"a folder against a phone file",
                 [](const fs::path &local, mtpkit::sim::SimulatedPhone &phone) {
                     // Chats meets the phone's file chats, as letter case does not tell names
                     // apart. The folder is one conflict and is not entered, so a.txt inside it is
                     // not checked.
                     write(local / "Chats" / "a.txt", "a");
                     phone.addFile(internal, MTPRootHandle, "chats", "not a folder");
                 },
                 {},
                 0,
                 1,
                 0},
        TreeCase{"a file against a phone folder",
                 [](const fs::path &local, mtpkit::sim::SimulatedPhone &phone) {
                     // The clash is found when the file itself is compared, so unlike the case
                     // above it counts as checked.
                     write(local / "a.txt", "a");
                     phone.addFolder(internal, MTPRootHandle, "A.TXT");
                 },
                 {},
                 0,
                 1,
                 1},
        TreeCase{"letter case and size",
                 [](const fs::path &local, mtpkit::sim::SimulatedPhone &phone) {
                     // same.jpg and SAME.JPG both have 5 bytes and count as up to date although
                     // their contents differ: size decides, not content. other.jpg has 5 bytes
                     // against the phone's 3, which is a conflict.
                     write(local / "same.jpg", "12345");
                     write(local / "other.jpg", "12345");
                     phone.addFile(internal, MTPRootHandle, "SAME.JPG", "abcde");
                     phone.addFile(internal, MTPRootHandle, "Other.jpg", "abc");
                 },
                 {},
                 1,
                 1,
                 2},
        // The phone holds one name once whatever its case: the second goes under a name of
        // its own.
        TreeCase{"two names differing in case, neither on the phone",
                 [](const fs::path &local, mtpkit::sim::SimulatedPhone &) {
                     // A.txt comes first in code-point order and keeps its name; a.txt then finds
                     // the name taken and becomes "a (1).txt".
                     write(local / "a.txt", "a");
                     write(local / "A.txt", "A");
                 },
                 {"Internal shared storage/A.txt", "Internal shared storage/a (1).txt"},
                 0,
                 0,
                 2},
        TreeCase{"two names differing in case, the first on the phone",
                 [](const fs::path &local, mtpkit::sim::SimulatedPhone &phone) {
                     // Both files have 3 bytes, so by name and size report.pdf would also match
                     // the phone's file. Report.pdf has already claimed it, so the second is
                     // copied under a numbered name rather than counted as there.
                     write(local / "Report.pdf", "aaa");
                     write(local / "report.pdf", "bbb");
                     phone.addFile(internal, MTPRootHandle, "Report.pdf", "aaa");
                 },
                 {"Internal shared storage/report (1).pdf"},
                 1,
                 0,
                 2},
        TreeCase{"two names differing in case, the second on the phone",
                 [](const fs::path &local, mtpkit::sim::SimulatedPhone &phone) {
                     // The phone's single file accounts for one of the two names. The other is a
                     // conflict here and is not copied under a numbered name.
                     write(local / "Report.pdf", "aaa");
                     write(local / "report.pdf", "bbb");
                     phone.addFile(internal, MTPRootHandle, "report.pdf", "bbb");
                 },
                 {},
                 1,
                 1,
                 2},
        TreeCase{"two names differing in case, both copied before",
                 [](const fs::path &local, mtpkit::sim::SimulatedPhone &phone) {
                     // The phone holds what the copy of the earlier case would leave, so a
                     // repeated run must recognise "report (1).pdf" and plan nothing.
                     write(local / "Report.pdf", "aaa");
                     write(local / "report.pdf", "bbb");
                     phone.addFile(internal, MTPRootHandle, "Report.pdf", "aaa");
                     phone.addFile(internal, MTPRootHandle, "report (1).pdf", "bbb");
                 },
                 {},
                 2,
                 0,
                 2},
        TreeCase{"two folders differing in case",
                 [](const fs::path &local, mtpkit::sim::SimulatedPhone &) {
                     // The number goes on the folder, not on the files in it: docs becomes "docs
                     // (1)" and its a.txt keeps its name.
                     write(local / "Docs" / "a.txt", "a");
                     write(local / "docs" / "a.txt", "b");
                 },
                 {"Internal shared storage/Docs/a.txt", "Internal shared storage/docs (1)/a.txt"},
                 0,
                 0,
                 2},
        TreeCase{"links, a pipe, a socket and an older chat-database increment",
                 [](const fs::path &local, mtpkit::sim::SimulatedPhone &) {
                     // Only real.txt and the full database are checked. The two links, the pipe,
                     // the socket and the older increment are passed over without being counted,
                     // and the empty folder adds no copy.
                     write(local / "real.txt", "r");
                     fs::create_directories(local / "folder");
                     fs::create_symlink(local / "real.txt", local / "link.txt");
                     fs::create_directory_symlink(local / "folder", local / "linked folder");
                     ASSERT_EQ(::mkfifo((local / "pipe").c_str(), 0600), 0);
                     socketAt(local / "socket");
                     oldIncrement(local);
                 },
                 {"Internal shared storage/msgstore.db.crypt14", "Internal shared storage/real.txt"},
                 0,
                 0,
                 2},
        TreeCase{"a newer chat-database increment",
                 [](const fs::path &local, mtpkit::sim::SimulatedPhone &) {
                     // Redates the increment to an hour after the full database, so it is no
                     // longer left over and both files are planned.
                     oldIncrement(local);
                     fs::last_write_time(local / "msgstore-increment-1.db.crypt14",
                                         fs::file_time_type::clock::now() + 1h);
                 },
                 {"Internal shared storage/msgstore-increment-1.db.crypt14",
                  "Internal shared storage/msgstore.db.crypt14"},
                 0,
                 0,
                 2},
        TreeCase{"code-point order, hidden names, depth first",
                 [](const fs::path &local, mtpkit::sim::SimulatedPhone &) {
                     // Capitals sort before small letters, so B.txt precedes a.txt. The folder Z
                     // is walked where its own name falls, which puts its files before Zz.txt, and
                     // within it deeper comes before inner.txt.
                     write(local / "a.txt", "a");
                     write(local / "B.txt", "b");
                     write(local / ".hidden", "h");
                     write(local / "Z" / "inner.txt", "i");
                     write(local / "Z" / "deeper" / "x.txt", "x");
                     write(local / "Zz.txt", "z");
                     // By bytes the decomposed name would come first, since e is 0x65 and the
                     // composed letter starts with 0xC3. The expected order treats both spellings
                     // as the same letter, after which the dot sorts before the t. The planned
                     // paths keep the spelling each file has on disk.
                     write(local / "\xC3\xA9.txt", "e");   // é composed
                     write(local / "e\xCC\x81t.txt", "e"); // é decomposed, then "t"
                 },
                 {"Internal shared storage/.hidden", "Internal shared storage/B.txt",
                  "Internal shared storage/Z/deeper/x.txt", "Internal shared storage/Z/inner.txt",
                  "Internal shared storage/Zz.txt", "Internal shared storage/a.txt",
                  QString::fromUtf8("Internal shared storage/\xC3\xA9.txt"),
                  QString::fromUtf8("Internal shared storage/e\xCC\x81t.txt")},
                 0,
                 0,
                 8},
        TreeCase{
            "our partial downloads and the drive's write test",
            [](const fs::path &local, mtpkit::sim::SimulatedPhone &) {
                write(local / "chat.opus", "c");
                // A partial download is known by its whole pattern: 32 hex digits before the
                // suffix, or 32 and a further 16 after a hyphen. Both forms are left out and not
                // counted.
                write(local / ".chat.opus.0123456789abcdef0123456789abcdef.corvane-part", "half");
                write(local / ".chat.opus.0123456789abcdef0123456789abcdef-0123456789abcdef.corvane-part",
                      "half");
                write(local / ".corvane-speed-test", "test");
                // The suffix alone is not enough. Without the hex digits this is someone's own
                // file, and it is copied.
                write(local / ".chat.opus.not-ours.corvane-part", "someone's");
            },
            {"Internal shared storage/.chat.opus.not-ours.corvane-part", "Internal shared storage/chat.opus"},
            0,
            0,
            2},
        TreeCase{"only .DS_Store",
                 [](const fs::path &local,
                    mtpkit::sim::SimulatedPhone &) { write(local / "Photos" / ".DS_Store", "x"); },
                 {},
                 0,
                 0,
                 0}),
    [](const ::testing::TestParamInfo<TreeCase> &info) {
        std::string name = info.param.what;
        // gtest takes only letters, digits and underscores. The cast is needed because isalnum is
        // undefined for negative values, which a plain char can hold.
        std::ranges::replace_if(
            name, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
        return name;
    });

TEST_F(PlanUploadsTest, MissingFoldersAreMadeOnThePhoneAndAFolderHoldingOnlyDSStoreCostsNoListing) {
    write(local / "Photos" / ".DS_Store", "x");
    write(local / "Music" / "song.mp3", "la");
    // The phone spells the folder in small letters. It is matched all the same, so no second one
    // is made, and the planned path keeps this computer's spelling, Music.
    const std::uint32_t music = phoneFolder("music");

    EXPECT_EQ(plan(), nullptr);

    const std::optional<std::uint32_t> photos = phone.find(internal, "Photos");
    ASSERT_TRUE(photos);
    // The folder is made on the phone even though its only file is one that is not copied.
    EXPECT_TRUE(phone.children(internal, *photos).empty());
    EXPECT_EQ(plannedPaths(), QStringList{"Internal shared storage/Music/song.mp3"});
    EXPECT_EQ(phone.children(internal, music).size(), 0u) << "planning queues nothing";
}

TEST_F(PlanUploadsTest, FoldersMadeJoinTheListingHeldSoTheParentIsReadOnce) {
    for (int index = 0; index < 40; ++index)
        phone.addFile(internal, MTPRootHandle, "old " + std::to_string(index) + ".txt", "x");
    for (const char *folder : {"A", "B", "C", "D"})
        write(local / folder / "inside.txt", "y");
    // Read after the phone has been filled, so the difference covers the planning alone.
    const std::uint64_t before = phone.objectsRead();

    EXPECT_EQ(plan(), nullptr);

    EXPECT_EQ(result.copies.size(), 4u);
    // The root's 40 objects once, and each new folder's listing, which reads the folder alone.
    EXPECT_EQ(phone.objectsRead() - before, 40u + 4u);
}

TEST_F(PlanUploadsTest, APlannedCopyQueuesAnUploadAtItsSizeWhenTheRunStarts) {
    write(local / "Docs" / "grows.txt", "small");
    const std::uint32_t docs = phoneFolder("Docs");
    // The transfer is expected to show this nickname as its device name, not the Pixel_7 of the
    // descriptor.
    device->setNickname("Ann’s phone");
    ASSERT_EQ(plan(), nullptr);
    ASSERT_EQ(result.copies.size(), 1u);
    EXPECT_EQ(result.copies[0].bytes, 5u);
    // The plan recorded 5 bytes. The file now has 15, and the transfer must carry the size found
    // when it is queued, or its total would be wrong from the start.
    write(local / "Docs" / "grows.txt", "much larger now");

    TransferManager transfers;
    auto attempt = std::make_shared<StandInAttempt>();
    // Holds the attempt at its gate, so the item can be examined before the transfer goes any
    // further.
    attempt->holdAtGate();
    transfers.setAttempt(attempt);
    const std::shared_ptr<TransferItem> item = result.copies[0].enqueue(transfers);

    EXPECT_EQ(item->direction, TransferItem::Direction::upload);
    EXPECT_EQ(item->deviceID(), 7u);
    EXPECT_EQ(item->name, "grows.txt");
    EXPECT_EQ(item->totalBytes(), 15u);
    EXPECT_EQ(item->source(), local / "Docs" / "grows.txt");
    EXPECT_EQ(item->storageID(), internal);
    EXPECT_EQ(item->parentHandle(), docs);
    EXPECT_EQ(item->replaces(), std::nullopt);
    EXPECT_EQ(item->deviceName(), "Ann’s phone");
    EXPECT_EQ(item->phonePath(), "Internal shared storage/Docs/grows.txt");
    EXPECT_FALSE(item->onCompleted);
    EXPECT_EQ(transfers.items(), std::vector<std::shared_ptr<TransferItem>>{item});
    // Cancels first, then opens the gate for whatever is waiting there and settles, so no attempt
    // is still held when the manager goes out of scope.
    transfers.cancel(item);
    attempt->finishAtOnce();
    for (const std::shared_ptr<TransferItem> &waiting : attempt->waiting())
        attempt->open(*waiting);
    ManualClock::settle();
}

TEST_F(PlanUploadsTest, ANameThatIsNotUTF8KeepsItsBytesAsTheSource) {
    // The byte 0xE9 followed by a dot is not valid UTF-8, so a trip through text would lose it and
    // the path would no longer name the file.
    const std::string name = "caf\xE9.txt"; // Latin-1
    write(local / name, "c");
    ASSERT_EQ(plan(), nullptr);
    ASSERT_EQ(result.copies.size(), 1u);
    TransferManager transfers;
    transfers.setAttempt(std::make_shared<StandInAttempt>());
    const std::shared_ptr<TransferItem> item = result.copies[0].enqueue(transfers);
    EXPECT_EQ(item->source()->filename().string(), name);
    ManualClock::settle();
    fs::remove(local / name); // the temporary folder's clean-up reads names as text
}

TEST_F(PlanUploadsTest, AFolderThatIsOneOfItsOwnAncestorsIsPassedOverLikeALink) {
    // The test mounts a folder, so it runs in a mount namespace of its own where the mount does
    // not reach the rest of the system.
    RUN_IN_PRIVATE_MOUNT_NAMESPACE();
    write(local / "a.txt", "a");
    fs::create_directories(local / "inner" / "loop");
    // A bind mount makes loop the same directory as the tree's root without being a symbolic link,
    // so a check for links alone would let the walk go round.
    ASSERT_EQ(::mount(local.c_str(), (local / "inner" / "loop").c_str(), nullptr, MS_BIND, nullptr), 0);
    // The error is kept and the mount undone before anything is checked, so a failed check does
    // not leave the loop in the temporary folder.
    const std::exception_ptr error = plan();
    ::umount2((local / "inner" / "loop").c_str(), MNT_DETACH);
    EXPECT_EQ(error, nullptr);
    EXPECT_EQ(plannedPaths(), QStringList{"Internal shared storage/a.txt"});
    // Entering the loop would have met a.txt a second time.
    EXPECT_EQ(checkedCount, 1);
    EXPECT_TRUE(phone.find(internal, "inner"));
    // The repeated folder is not made on the phone either, while its parent inner is.
    EXPECT_FALSE(phone.find(internal, "inner/loop"));
}

TEST_F(PlanUploadsTest, ALargeFolderIsMatchedByNameAndLetsTheEventLoopRunWhileItIsPlanned) {
    // Half the files are on the phone already, under names in other letter case.
    for (int index = 0; index < 1000; ++index) {
        // Even numbers are put on the phone in other letter case with the same 5 bytes, odd ones
        // are missing there. That gives 500 up to date and 500 to copy.
        const std::string name = "IMG_" + std::to_string(index) + ".jpg";
        write(local / name, "12345");
        if (index % 2 == 0)
            phone.addFile(internal, MTPRootHandle, "img_" + std::to_string(index) + ".JPG", "abcde");
    }
    bool turned = false;
    bool turnedBeforeTheEnd = false;
    const std::exception_ptr error = plan([&] {
        // Posts a task at the first file and looks at the last whether it has run. If planning
        // held the main thread throughout, the task would still be waiting then and the flag would
        // stay false.
        if (checkedCount == 1)
            MainActor::post([&] { turned = true; });
        if (checkedCount == 1000)
            turnedBeforeTheEnd = turned;
    });
    EXPECT_EQ(error, nullptr);
    EXPECT_EQ(result.copies.size(), 500u);
    EXPECT_EQ(result.upToDate, 500);
    EXPECT_EQ(result.conflicts, 0);
    EXPECT_TRUE(turnedBeforeTheEnd) << "the event loop ran while the folder was planned";
}

TEST_F(PlanUploadsTest, CancellingMidWalkThrowsAtTheNextEntryAndKeepsWhatWasPlanned) {
    write(local / "a.txt", "a");
    write(local / "b.txt", "b");
    write(local / "c.txt", "c");
    std::stop_source stop;
    // The stop is asked for while a.txt is being checked. That file is still planned, and the
    // cancel takes effect before b.txt is counted.
    const std::exception_ptr error = plan([&] { stop.request_stop(); }, stop.get_token());
    ASSERT_NE(error, nullptr);
    EXPECT_THROW(std::rethrow_exception(error), mtpkit::CancellationError);
    EXPECT_EQ(plannedPaths(), QStringList{"Internal shared storage/a.txt"});
    EXPECT_EQ(checkedCount, 1);
}

TEST_F(PlanUploadsTest, AnUnreadableFolderEndsTheWalkWithItsErrorKeepingThePlanSoFar) {
    // Root may read a folder whatever its permissions say, so the error would not occur.
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind root";
    write(local / "a.txt", "a");
    write(local / "b" / "inner.txt", "i");
    fs::permissions(local / "b", fs::perms::none);
    // Sorts after the unreadable folder, so its absence from the plan shows that the walk ended
    // there and did not skip on.
    write(local / "c.txt", "c");
    const std::exception_ptr error = plan();
    // Restored before the checks, so the temporary folder can be cleared even when one of them
    // fails.
    fs::permissions(local / "b", fs::perms::owner_all);
    ASSERT_NE(error, nullptr);
    EXPECT_THROW(std::rethrow_exception(error), std::system_error);
    EXPECT_EQ(plannedPaths(), QStringList{"Internal shared storage/a.txt"});
}

TEST_F(PlanUploadsTest, AnEntryThatVanishedEndsTheWalkWithItsError) {
    write(local / "a.txt", "a");
    write(local / "b.txt", "b");
    // b.txt is deleted while a.txt is being checked, when the folder's names have already been
    // read. The walk then comes to a name with no file behind it, which must be an error and not a
    // silent gap in the plan.
    const std::exception_ptr error = plan([&] { fs::remove(local / "b.txt"); });
    ASSERT_NE(error, nullptr);
    EXPECT_THROW(std::rethrow_exception(error), std::system_error);
    EXPECT_EQ(plannedPaths(), QStringList{"Internal shared storage/a.txt"});
}

TEST_F(PlanUploadsTest, APhoneThatFailsAListingEndsTheWalkWithItsError) {
    write(local / "a.txt", "a");
    // Both operations are made to fail, so the listing gets an error whichever of them it uses.
    phone.faults().answer(mtpkit::MTPOp::getObjectPropList, 0x2002, 10);
    phone.faults().answer(mtpkit::MTPOp::getObjectHandles, 0x2002, 10);
    EXPECT_NE(plan(), nullptr);
    // Even a.txt is not planned: without the phone's listing there is nothing to compare it with.
    EXPECT_TRUE(result.copies.empty());
}

} // namespace
