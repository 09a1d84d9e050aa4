#include "MTPKit/usb/USBHolder.h"
#include "MTPKit/usb/detail/MounterRelease.h"

#include "MTPKit/tests/DummyMounter.h"
#include "MTPKit/tests/USBFixtures.h"
#include "testsupport/phone/FakeClock.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <thread>
#include <unistd.h>

using namespace mtpkit;
using namespace mtpkit::test;
namespace fs = std::filesystem;

TEST(USBHolder, FindsTheProcessThatHasTheClaimedDeviceOpen) {
    const struct {
        USBInterfaceLocation location;
        std::optional<USBHolder> holder;
        std::optional<USBOwner> lookedUp;
    } cases[] = {
        // Two processes have the node open; the one that ended before its name was read is skipped.
        {{"1-2:1.0", 1, 5}, USBHolder{USBOwner{"gvfsd-mtp", 5000001}}, USBOwner{"gvfsd-mtp", 5000001}},
        // The lowest process ID is named when several have it open.
        {{"1-3:1.0", 1, 7}, USBHolder{USBOwner{"other-app", 5000004}}, USBOwner{"other-app", 5000004}},
        // Claimed, but no process we can see has the node open.
        {{"2-2:1.0", 2, 3}, USBHolder{std::nullopt}, USBOwner{"another app", std::nullopt}},
        // Not claimed by any program.
        {{"1-4.1:1.0", 1, 9}, std::nullopt, std::nullopt},
        {{"9-9:1.0", 9, 9}, std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(USBHolder::find(c.location, fixtureRoots()), c.holder) << c.location.interfaceName;
        EXPECT_EQ(USBHolder::ownerLookup(c.location, fixtureRoots())(), c.lookedUp)
            << c.location.interfaceName;
    }
}

namespace {

struct MounterScene {
    TemporaryFolder folder;
    SystemRoots roots;
    USBInterfaceLocation location{"1-2:1.0", 1, 5};
    MounterScene() {
        fs::create_directories(folder.path() / "sys/bus/usb/devices/1-2:1.0");
        fs::create_symlink("../../../../bus/usb/drivers/usbfs",
                           folder.path() / "sys/bus/usb/devices/1-2:1.0/driver");
        fs::create_directories(folder.path() / "dev/bus/usb/001");
        std::ofstream(folder.path() / "dev/bus/usb/001/005") << "";
        roots = {folder.path() / "sys", "/proc", folder.path() / "dev", folder.path()};
    }
    fs::path node() const { return roots.dev / location.deviceNode(); }
    // The kernel drops the usbfs link when the last holder lets go; the prepared link stays,
    // so here the phone is free once no process has its node open.
    std::function<bool()> released() const {
        return [this] {
            const auto holder = USBHolder::find(location, roots);
            return !holder || !holder->owner;
        };
    }
    std::optional<USBOwner> owner() const { return USBHolder::ownerLookup(location, roots)(); }
};

} // namespace

TEST(MounterRelease, TheFixtureProcessTableNamesNoProcessThatCanExist) {
    // Linux hands out process IDs below 2^22, so a test that reached a signal with one of
    // these could not hit a real process.
    int processes = 0;
    for (const fs::directory_entry &entry : fs::directory_iterator(fixtures() / "proc")) {
        const std::string name = entry.path().filename();
        if (name == "self")
            continue;
        EXPECT_GT(std::stoll(name), 1ll << 22) << name;
        ++processes;
    }
    EXPECT_GT(processes, 0);
}

TEST(MounterRelease, AMounterFoundInAPreparedProcessTableIsNeverSignalled) {
    MounterScene scene;
    DummyMounter mounter(scene.node(), "gvfsd-mtp", false);
    // A prepared table naming a live process of ours, as a fixture whose process ID a
    // running process happens to have: that process is no mounter the table can speak for.
    const fs::path table = scene.folder.path() / "proc";
    const fs::path process = table / std::to_string(mounter.pid);
    fs::create_directories(process / "fd");
    std::ofstream(process / "comm") << "gvfsd-mtp\n";
    fs::create_symlink(scene.node(), process / "fd" / "3");
    scene.roots.proc = table;
    ASSERT_EQ(scene.owner(), (USBOwner{"gvfsd-mtp", mounter.pid}));
    sim::FakeClock clock;
    MounterRelease::release(*scene.owner(), scene.released(), clock, table);
    EXPECT_TRUE(clock.sleeps().empty()) << "signalled and waited";
    EXPECT_EQ(mounter.endedBy(), 0);
}

TEST(MounterRelease, TermEndsAMounterThatListens) {
    MounterScene scene;
    DummyMounter mounter(scene.node(), "gvfsd-mtp", false);
    ASSERT_EQ(scene.owner(), (USBOwner{"gvfsd-mtp", mounter.pid}));
    PatientFakeClock clock;
    MounterRelease::release(*scene.owner(), scene.released(), clock, "/proc");
    EXPECT_TRUE(scene.released()());
    EXPECT_LT(clock.fake.sleeps().size(), 40u) << "released before the 2 s were up";
    for (int i = 0; i < 2000 && !mounter.endedBy(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(mounter.endedBy(), SIGTERM);
}

TEST(MounterRelease, KillFollowsTwoSecondsAfterAnIgnoredTerm) {
    MounterScene scene;
    DummyMounter mounter(scene.node(), "gvfsd-gphoto2", true);
    PatientFakeClock clock;
    MounterRelease::release(*scene.owner(), scene.released(), clock, "/proc");
    for (int i = 0; i < 2000 && !mounter.endedBy(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(mounter.endedBy(), SIGKILL);
    // Polled every 0.05 s for the whole 2 s before the kill.
    const auto sleeps = clock.fake.sleeps();
    ASSERT_GE(sleeps.size(), 40u);
    for (std::size_t i = 0; i < 40; ++i)
        EXPECT_DOUBLE_EQ(sleeps[i].count(), 0.05);
}

TEST(MounterRelease, LeavesOtherProgramsAlone) {
    MounterScene scene;
    // Named like a mounter except for letter case, or owned by another user.
    DummyMounter lookalike(scene.node(), "Gvfsd-mtp", false);
    sim::FakeClock clock;
    MounterRelease::release(USBOwner{"Gvfsd-mtp", lookalike.pid}, scene.released(), clock, "/proc");
    // A mounter name given for a process that is not one.
    MounterRelease::release(USBOwner{"gvfsd-mtp", lookalike.pid}, scene.released(), clock, "/proc");
    EXPECT_EQ(lookalike.endedBy(), 0);
    EXPECT_TRUE(clock.sleeps().empty());
}

TEST(MounterRelease, LeavesAnotherUsersMounterAlone) {
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to start a process of another user";
    MounterScene scene;
    DummyMounter mounter(scene.node(), "gvfsd-mtp", false, 65534);
    sim::FakeClock clock;
    MounterRelease::release(USBOwner{"gvfsd-mtp", mounter.pid}, scene.released(), clock, "/proc");
    EXPECT_EQ(mounter.endedBy(), 0);
}
