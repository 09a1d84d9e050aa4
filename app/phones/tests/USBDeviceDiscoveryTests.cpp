#include "app/phones/USBDeviceDiscovery.h"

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
    {"Example Camera", USBOwner{"other-app", 4000004}},
    {"Android device", std::nullopt},
    {"Example Phone 7", USBOwner{"gvfsd-mtp", 4000001}},
    {"Example Phone 9", USBOwner{"another app", std::nullopt}},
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
