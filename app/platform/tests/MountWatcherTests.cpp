/*
 * Checks that a watcher reports the differences between two readings of the mount table, first
 * against a fake tree and then against real mounts. start() takes the first reading, and in the
 * fake tests check() takes the next one on demand. The live test leaves check() alone and turns
 * the event loop until the watcher notices by itself. Reports gathers both signals in one list, so
 * the order between unmounts and mounts can be compared too.
 */
#include "app/platform/MountWatcher.h"

#include "testsupport/app/FakeSystemTree.h"
#include "testsupport/app/PrivateMountNamespace.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <sys/mount.h>

using namespace corvane;
namespace fs = std::filesystem;

namespace {

// What a watcher reported, in order: "-" and the mount point for an unmount, "+" for a mount.
struct Reports {
    // The lambdas hold this and are connected without a receiver object, so they last as long as
    // the watcher. A Reports must therefore stay where it was built for as long as the watcher can
    // emit.
    explicit Reports(MountWatcher &watcher) {
        QObject::connect(&watcher, &MountWatcher::unmounted, [this](const Mount &mount) {
            seen.push_back("-" + mount.point.filename().string());
        });
        QObject::connect(&watcher, &MountWatcher::mounted, [this](const Mount &mount) {
            seen.push_back("+" + mount.point.filename().string());
        });
    }
    std::vector<std::string> seen;
};

} // namespace

TEST(MountWatcher, ReportsWhatChangedSinceTheLastReading) {
    struct Case {
        const char *what;
        std::function<void(FakeSystemTree &, int disk, int stick)> edit;
        std::vector<std::string> reports;
    };
    // A change of options is reported as a mount with no unmount before it, whether the options of
    // the mount or those of its file system changed.
    const Case cases[] = {
        {"nothing", [](FakeSystemTree &, int, int) {}, {}},
        {"a drive mounted",
         [](FakeSystemTree &t, int, int) { t.mount(8, 33, t / "media/user/Card", "exfat", "/dev/sdc1"); },
         {"+Card"}},
        {"a drive unmounted", [](FakeSystemTree &t, int disk, int) { t.unmount(disk); }, {"-Disk"}},
        {"remounted read-only",
         [](FakeSystemTree &t, int disk, int) { t.setOptions(disk, "ro,relatime", "rw"); },
         {"+Disk"}},
        {"its file system made read-only",
         [](FakeSystemTree &t, int, int stick) { t.setOptions(stick, "rw,relatime", "ro"); },
         {"+Stick"}},
        {"unmounted and mounted again: the unmount comes first",
         [](FakeSystemTree &t, int, int stick) {
             // The edit mounts before it unmounts, while the expected list has the unmount first:
             // the order comes from the watcher and not from the table.
             t.mount(8, 33, t / "media/user/Card", "exfat", "/dev/sdc1");
             t.unmount(stick);
         },
         {"-Stick", "+Card"}},
        {"a line the kernel would not write",
         [](FakeSystemTree &t, int, int) { t.addRawLine("garbage"); },
         {}},
    };
    for (const Case &c : cases) {
        FakeSystemTree tree;
        const int disk = tree.mount(8, 17, tree / "media/user/Disk", "vfat", "/dev/sdb1");
        const int stick = tree.mount(8, 18, tree / "media/Stick", "vfat", "/dev/sdb2");
        MountWatcher watcher(tree.roots().system.proc);
        ASSERT_TRUE(watcher.start());
        // Connected after start(), so the two drives already mounted are not expected among the
        // reports.
        Reports reports(watcher);
        c.edit(tree, disk, stick);
        watcher.check();
        EXPECT_EQ(reports.seen, c.reports) << c.what;
        // A second reading of the same table must add nothing, which shows that check() replaced
        // the state it compares with.
        watcher.check();
        EXPECT_EQ(reports.seen, c.reports) << c.what << ": reported again";
    }
}

TEST(MountWatcher, CannotStartWithoutAMountTable) {
    QTemporaryDir empty;
    MountWatcher watcher(empty.path().toStdString());
    EXPECT_FALSE(watcher.start());
    // There is no expectation here: the call has to return normally even though start() failed.
    watcher.check();
}

TEST(MountWatcherLive, SeesATmpfsMountedAndUnmounted) {
    RUN_IN_PRIVATE_MOUNT_NAMESPACE();
    QTemporaryDir folder;
    const std::string point = folder.filePath("Drive").toStdString();
    fs::create_directory(point);
    MountWatcher watcher;
    ASSERT_TRUE(watcher.start());
    Reports reports(watcher);
    // Compares the whole list, so a report too many fails as surely as one missing, after 20
    // seconds. The deadline is on the steady clock, which a change of the system time does not
    // move.
    const auto waitFor = [&](const std::vector<std::string> &expected) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (reports.seen != expected && std::chrono::steady_clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        return reports.seen == expected;
    };
    // Mounting needs a privilege that the machine may not grant, so a refusal skips the test.
    // Later calls work on this same mount and have to succeed.
    if (::mount("corvane-test", point.c_str(), "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "mounting is refused here";
    EXPECT_TRUE(waitFor({"+Drive"})) << ::testing::PrintToString(reports.seen);
    // A remount keeps the mount in place and changes its options, so a second "+Drive" is due
    // without a "-Drive".
    ASSERT_EQ(::mount(nullptr, point.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    EXPECT_TRUE(waitFor({"+Drive", "+Drive"})) << ::testing::PrintToString(reports.seen);
    ASSERT_EQ(::umount(point.c_str()), 0);
    EXPECT_TRUE(waitFor({"+Drive", "+Drive", "-Drive"})) << ::testing::PrintToString(reports.seen);
}
