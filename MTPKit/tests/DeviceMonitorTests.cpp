/*
 * Runs DeviceMonitor against a fixture tree in place of the system's own USB directories and
 * checks what it lists, attaches and detaches. A Recorder collects the callbacks, and a StepClock
 * lets a test trigger each rescan itself after changing the tree. Expected descriptors get their
 * IDs from USBRegistry, whose static functions the tests and the monitor share, so an ID has to be
 * asked for while the monitor still knows the interface.
 */
#include "MTPKit/usb/DeviceMonitor.h"
#include "MTPKit/usb/detail/USBRegistry.h"

#include "MTPKit/tests/USBFixtures.h"
#include "testsupport/phone/StepClock.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace mtpkit;
using namespace mtpkit::test;
using mtpkit::sim::StepClock;
namespace fs = std::filesystem;

namespace {

// Asks the registry instead of spelling out a number, since IDs are handed out at run time. The
// same location yields the monitor's ID only as long as it is registered: after a stop or an
// unplug the old ID no longer resolves.
std::uint64_t idOf(const std::string &interface, int bus, int address) {
    return USBRegistry::idFor(USBInterfaceLocation{interface, bus, address});
}

MTPInterfaceDescriptor phone() {
    return {idOf("1-2:1.0", 1, 5), "Example Phone 7", "Example Phones", "ABC123", 0x18D1, 0x4EE1, false};
}
MTPInterfaceDescriptor camera() {
    return {idOf("1-3:1.0", 1, 7), "Example Camera", "Example Optics", "CAM-9", 0x04A9, 0x3218, true};
}
MTPInterfaceDescriptor phoneWithoutStrings() {
    return {idOf("1-4.1:1.0", 1, 9), "Android device", "", "", 0, 0, true};
}
MTPInterfaceDescriptor usb3Phone() {
    return {idOf("2-2:1.0", 2, 3), "Example Phone 9", "", "", 0x18D1, 0x4EE2, false};
}

// The callbacks capture this, so a Recorder must stay in place and outlive the monitor's use of
// them; the tests declare it before the monitor, which is then destroyed first. Each attachment
// adds to both attached and locations, so equal indexes belong together until a test clears just
// one of them.
struct Recorder {
    std::vector<MTPInterfaceDescriptor> attached;
    std::vector<USBInterfaceLocation> locations;
    std::vector<std::uint64_t> detached;

    void connect(DeviceMonitor &monitor) {
        monitor.onAttach = [this](const MTPInterfaceDescriptor &d, const USBInterfaceLocation &l) {
            attached.push_back(d);
            locations.push_back(l);
        };
        monitor.onDetach = [this](std::uint64_t id) { detached.push_back(id); };
    }
};

} // namespace

TEST(DeviceMonitor, ListsMTPAndPTPInterfacesStillImageFirst) {
    const DeviceMonitor monitor(fixtureRoots());
    std::vector<MTPInterfaceDescriptor> descriptors;
    std::vector<USBInterfaceLocation> locations;
    for (const auto &[descriptor, location] : monitor.currentInterfaces()) {
        descriptors.push_back(descriptor);
        locations.push_back(location);
    }
    // The debugging interface (vendor class without "MTP"), the still-image subclass 2,
    // the hub and the device with a garbled address are left out.
    EXPECT_EQ(descriptors, (std::vector{camera(), phoneWithoutStrings(), phone(), usb3Phone()}));
    // Index 2 is the phone: the two interfaces flagged true in their last field sort ahead of it.
    EXPECT_EQ(locations[2], (USBInterfaceLocation{"1-2:1.0", 1, 5}));
    EXPECT_EQ(locations[3], (USBInterfaceLocation{"2-2:1.0", 2, 3}));
}

TEST(DeviceMonitor, StartReportsPresentInterfacesOnce) {
    Recorder recorder;
    DeviceMonitor monitor(fixtureRoots(), std::make_shared<StepClock>());
    recorder.connect(monitor);
    monitor.start();
    monitor.start();
    EXPECT_EQ(recorder.attached, (std::vector{camera(), phoneWithoutStrings(), phone(), usb3Phone()}));
    EXPECT_TRUE(recorder.detached.empty());
}

// A stopped monitor cannot tell whether a device left meanwhile and another took its port
// and address: a restart reports what is present as new attachments, never under an ID
// handed out before.
TEST(DeviceMonitor, ARestartNeverHandsOutAnIDAgain) {
    Recorder recorder;
    DeviceMonitor monitor(fixtureRoots(), std::make_shared<StepClock>());
    recorder.connect(monitor);
    monitor.start();
    // A copy, because the recorder's own list is cleared before the restart.
    const std::vector<MTPInterfaceDescriptor> before = recorder.attached;
    monitor.stop();
    for (const MTPInterfaceDescriptor &descriptor : before)
        EXPECT_EQ(USBRegistry::location(descriptor.registryID), std::nullopt) << descriptor.productName;

    recorder.attached.clear();
    monitor.start();
    ASSERT_EQ(recorder.attached.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        SCOPED_TRACE(before[i].productName);
        EXPECT_EQ(recorder.attached[i].productName, before[i].productName);
        // Compares with all the old IDs, not just the one at the same index, so an ID that moved
        // to another device is caught too.
        for (const MTPInterfaceDescriptor &old : before)
            EXPECT_NE(recorder.attached[i].registryID, old.registryID);
        EXPECT_TRUE(USBRegistry::location(recorder.attached[i].registryID));
    }
}

TEST(DeviceMonitor, RescanReportsUnplugAndReplugWithFreshIDs) {
    TemporaryFolder folder;
    // The test moves and edits device directories, so it works on a copy. Parking the unplugged
    // device in the same temporary folder keeps the renames within one tree.
    fs::copy(fixtures() / "sys", folder.path() / "sys",
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    SystemRoots roots = fixtureRoots();
    roots.sys = folder.path() / "sys";
    const fs::path devices = roots.sys / "bus/usb/devices";
    const auto clock = std::make_shared<StepClock>();
    Recorder recorder;
    DeviceMonitor monitor(roots, clock);
    recorder.connect(monitor);
    monitor.start();
    const std::uint64_t phoneID = recorder.attached[2].registryID;
    // Taken before the unplug, while the location is still registered. This interface never shows
    // up in attached, so the recorder cannot supply its ID.
    const std::uint64_t debuggingID = idOf("1-2:1.1", 1, 5);
    recorder.attached.clear();
    recorder.locations.clear();

    clock->step();
    EXPECT_TRUE(recorder.attached.empty()) << "nothing changed";
    EXPECT_TRUE(recorder.detached.empty());

    // Unplugged: both watched interfaces go, the never-reported debugging one included.
    fs::rename(devices / "1-2", folder.path() / "1-2");
    clock->step();
    // The comparison covers order as well: interface 1.0 goes before 1.1. A detach handler has to
    // cope with an ID it was never given by an attach.
    EXPECT_EQ(recorder.detached, (std::vector{phoneID, debuggingID}));
    EXPECT_EQ(USBRegistry::location(phoneID), std::nullopt);

    // Plugged in again at the same port with a new address: a new ID.
    fs::rename(folder.path() / "1-2", devices / "1-2");
    // The address changes from 5 to 6, so the location differs from the earlier one although the
    // port is the same.
    std::ofstream(devices / "1-2/devnum") << "6\n";
    clock->step();
    ASSERT_EQ(recorder.attached.size(), 1u);
    EXPECT_NE(recorder.attached[0].registryID, phoneID);
    EXPECT_EQ(recorder.locations[0], (USBInterfaceLocation{"1-2:1.0", 1, 6}));
    EXPECT_EQ(recorder.detached.size(), 2u) << "no second detach";

    // A device still being configured is described once its interfaces show.
    recorder.attached.clear();
    fs::create_directories(devices / "1-6");
    TemporaryFolder::write(devices / "1-6/busnum", "1\n");
    TemporaryFolder::write(devices / "1-6/devnum", "11\n");
    clock->step();
    EXPECT_TRUE(recorder.attached.empty());
    // The interface has its own directory beside the device's. The location expected below joins
    // its name with bus 1 and address 11 from the device directory, so a device first seen without
    // interfaces must be looked at again on later scans.
    fs::create_directories(devices / "1-6:1.0");
    TemporaryFolder::write(devices / "1-6:1.0/bInterfaceClass", "ff\n");
    TemporaryFolder::write(devices / "1-6:1.0/interface", "MTP\n");
    clock->step();
    ASSERT_EQ(recorder.attached.size(), 1u);
    // Only attached was cleared for this step; locations still holds the replugged phone at index
    // 0, so the new entry is the last one.
    EXPECT_EQ(recorder.locations.back(), (USBInterfaceLocation{"1-6:1.0", 1, 11}));
}
