#include <QCoreApplication>

#include "app/phones/USBDeviceDiscovery.h"
#include "app/platform/MainActor.h"
#include "testsupport/phone/StepClock.h"

#include "MTPKit/tests/USBFixtures.h"

#include <gtest/gtest.h>

using namespace corvane;
using mtpkit::MTPInterfaceDescriptor;
using mtpkit::USBOwner;

namespace {

// The interfaces of the prepared USB tree and the owner each one's device reports.
struct Seen {
    std::string product;
    std::optional<USBOwner> owner;
    bool operator==(const Seen &) const = default;
};

const std::vector<Seen> fixturePhones = {
    {"Example Camera", USBOwner{"other-app", 5000004}},
    {"Android device", std::nullopt},
    {"Example Phone 7", USBOwner{"gvfsd-mtp", 5000001}},
    {"Example Phone 9", USBOwner{"another app", std::nullopt}},
};

// The prepared USB tree copied, so that a test can unplug its phone, watched by a
// discovery whose monitor looks again only when the test steps its clock.
class UnpluggingTest : public ::testing::Test {
protected:
    UnpluggingTest() {
        std::filesystem::copy(mtpkit::test::fixtures() / "sys", folder / "sys",
                              std::filesystem::copy_options::recursive |
                                  std::filesystem::copy_options::copy_symlinks);
        roots.sys = folder / "sys";
        discovery = std::make_unique<USBDeviceDiscovery>(roots, clock);
        discovery->onAttach = [this](const MTPInterfaceDescriptor &descriptor,
                                     const DeviceDiscovery::DeviceFactory &) {
            attached.push_back(descriptor.registryID);
        };
        discovery->onDetach = [this](std::uint64_t id) {
            detached.push_back(id);
            onMainThread = onMainThread && MainActor::isMainThread();
        };
        discovery->start();
    }

    // Takes the phone of port 1-2 away and lets the monitor look again.
    void unplugPhone() {
        std::filesystem::rename(roots.sys / "bus/usb/devices/1-2", folder / "1-2");
        clock->step();
    }

    mtpkit::test::TemporaryFolder folder;
    mtpkit::SystemRoots roots = mtpkit::test::fixtureRoots();
    std::shared_ptr<mtpkit::sim::StepClock> clock = std::make_shared<mtpkit::sim::StepClock>();
    std::unique_ptr<USBDeviceDiscovery> discovery;
    std::vector<std::uint64_t> attached;
    std::vector<std::uint64_t> detached;
    bool onMainThread = true;
};

Seen seen(const MTPInterfaceDescriptor &descriptor, const DeviceDiscovery::DeviceFactory &factory) {
    const std::shared_ptr<mtpkit::MTPDevice> device = factory();
    return {descriptor.productName, device->currentOwner()};
}

} // namespace

// Each device the factories make is the one of its own interface: it sees that interface's holder.
TEST(USBDeviceDiscovery, StartReportsThePresentInterfacesDuringTheCall) {
    USBDeviceDiscovery discovery(mtpkit::test::fixtureRoots());
    std::vector<Seen> attached;
    discovery.onAttach = [&](const MTPInterfaceDescriptor &descriptor,
                             const DeviceDiscovery::DeviceFactory &factory) {
        attached.push_back(seen(descriptor, factory));
    };
    discovery.start();
    EXPECT_EQ(attached, fixturePhones);
}

TEST(USBDeviceDiscovery, CurrentInterfacesAreListedWithTheirFactories) {
    USBDeviceDiscovery discovery(mtpkit::test::fixtureRoots());
    std::vector<Seen> current;
    discovery.forEachCurrentInterface(
        [&](const MTPInterfaceDescriptor &descriptor, const DeviceDiscovery::DeviceFactory &factory) {
            current.push_back(seen(descriptor, factory));
        });
    EXPECT_EQ(current, fixturePhones);

    mtpkit::SystemRoots nothingPlugged = mtpkit::test::fixtureRoots();
    nothingPlugged.sys = mtpkit::test::fixtures() / "no-such-sys";
    USBDeviceDiscovery empty(nothingPlugged);
    int calls = 0;
    empty.forEachCurrentInterface(
        [&](const MTPInterfaceDescriptor &, const DeviceDiscovery::DeviceFactory &) { ++calls; });
    EXPECT_EQ(calls, 0);
}

TEST_F(UnpluggingTest, ReportsFromTheMonitorsThreadReachTheHandlerOnTheMainThread) {
    ASSERT_EQ(attached.size(), 4u);
    unplugPhone();
    EXPECT_TRUE(detached.empty()) << "still on its way";
    QCoreApplication::processEvents();
    // The phone's MTP interface, then its debugging interface, which was never reported.
    ASSERT_EQ(detached.size(), 2u);
    EXPECT_EQ(detached[0], attached[2]);
    EXPECT_TRUE(onMainThread);
}

TEST_F(UnpluggingTest, ReportsStillOnTheirWayAreDroppedWithTheDiscovery) {
    unplugPhone();
    discovery.reset();
    QCoreApplication::processEvents();
    EXPECT_TRUE(detached.empty());
}
