#include "PhoneFixture.h"

#include "app/platform/Awaited.h"

#include "testsupport/phones/TestPhoneDiscovery.h"

#include <gtest/gtest.h>

#include <vector>

using namespace corvane;
using namespace corvane::test;
using mtpkit::MTPInterfaceDescriptor;

namespace {

// A discovery whose arrivals become connected phones, as the app model makes them.
class TestPhoneDiscoveryTest : public PhoneTest {
protected:
    // The handlers are set before any test calls start(), because start() reports during the call.
    TestPhoneDiscoveryTest() {
        discovery.onAttach = [this](const MTPInterfaceDescriptor &descriptor,
                                    const DeviceDiscovery::DeviceFactory &make) {
            arrivals.push_back(descriptor.registryID);
            // One phone is added for each arrival, so phones[i] belongs to arrivals[i]. A detach
            // removes none.
            phones.push_back(std::make_unique<ConnectedDevice>(descriptor, make()));
        };
        discovery.onDetach = [this](std::uint64_t id) { departures.push_back(id); };
    }
    // Phones are disconnected and destroyed while the discovery and the base fixture are still
    // whole; the base is torn down last.
    void TearDown() override {
        for (const auto &each : phones)
            each->disconnect();
        phones.clear();
        PhoneTest::TearDown();
    }

    std::shared_ptr<mtpkit::sim::SimulatedPhone> simulated(std::string serial) {
        mtpkit::sim::PhoneIdentity identity;
        identity.serial = std::move(serial);
        std::shared_ptr<mtpkit::sim::SimulatedPhone> made = makePhone(std::move(identity));
        return made;
    }

    TestPhoneDiscovery discovery{phoneClock};
    std::vector<std::uint64_t> arrivals;
    std::vector<std::uint64_t> departures;
    std::vector<std::unique_ptr<ConnectedDevice>> phones;
};

TEST_F(TestPhoneDiscoveryTest, PhonesPluggedInBeforeTheStartAreReportedByIt) {
    const auto first = simulated("ONE");
    const auto second = simulated("TWO");
    const std::uint64_t one = discovery.plugIn(first);
    const std::uint64_t two = discovery.plugIn(second);
    // An ID is given out before the start, but no report is made.
    EXPECT_TRUE(arrivals.empty());

    discovery.start();

    EXPECT_EQ(arrivals, (std::vector<std::uint64_t>{one, two}));
    EXPECT_NE(one, two);
    ASSERT_EQ(phones.size(), 2u);
    EXPECT_EQ(phones[1]->descriptor(), TestPhoneDiscovery::describe(*second, two));
    EXPECT_EQ(phones[1]->descriptor().serial, "TWO");
}

TEST_F(TestPhoneDiscoveryTest, APluggedInPhoneConnectsAndUnpluggingCutsItsLinkBeforeTheDetach) {
    discovery.start();
    const auto phone = simulated("ONE");
    const std::uint64_t id = discovery.plugIn(phone);
    ASSERT_EQ(phones.size(), 1u);
    finish(phones[0]->connect());
    EXPECT_EQ(phones[0]->state(), ConnectedDevice::State::ready());

    bool linkGoneAtDetach = false;
    // Replaces the recording handler, so that the link is tried from inside the report. A refresh
    // that fails here shows that the link was cut before the detach, not after it.
    discovery.onDetach = [&](std::uint64_t gone) {
        departures.push_back(gone);
        auto refreshFails = [](ConnectedDevice &device) -> QCoro::Task<bool> {
            co_return (co_await awaited(device.refreshStorages())).failed();
        };
        // A task that gives no value counts as false, so the test fails instead of passing by
        // accident.
        linkGoneAtDetach = finish(refreshFails(*phones[0])).value.value_or(false);
    };
    discovery.unplug(*phone);

    EXPECT_EQ(departures, std::vector<std::uint64_t>{id});
    EXPECT_TRUE(linkGoneAtDetach);
    EXPECT_FALSE(discovery.registryID(*phone));
    // Unplugging a phone that is already out reports nothing more.
    discovery.unplug(*phone);
    EXPECT_EQ(departures.size(), 1u);
}

TEST_F(TestPhoneDiscoveryTest, APhonePluggedInAgainIsANewInterfaceThatConnectsAfresh) {
    discovery.start();
    const auto phone = simulated("ONE");
    const std::uint64_t first = discovery.plugIn(phone);
    finish(phones[0]->connect());
    discovery.unplug(*phone);

    const std::uint64_t second = discovery.plugIn(phone);

    EXPECT_NE(first, second);
    EXPECT_EQ(discovery.registryID(*phone), second);
    // The first ConnectedDevice is still in the list, so the new one is at index 1.
    ASSERT_EQ(phones.size(), 2u);
    finish(phones[1]->connect());
    EXPECT_EQ(phones[1]->state(), ConnectedDevice::State::ready());
}

TEST_F(TestPhoneDiscoveryTest, CurrentInterfacesAreThePhonesPluggedInNow) {
    const auto first = simulated("ONE");
    const auto second = simulated("TWO");
    discovery.plugIn(first);
    const std::uint64_t two = discovery.plugIn(second);
    discovery.unplug(*first);

    std::vector<MTPInterfaceDescriptor> current;
    // start() is never called here: the list of current interfaces does not depend on it.
    discovery.forEachCurrentInterface(
        [&](const MTPInterfaceDescriptor &descriptor, const DeviceDiscovery::DeviceFactory &) {
            current.push_back(descriptor);
        });

    EXPECT_EQ(current, std::vector<MTPInterfaceDescriptor>{TestPhoneDiscovery::describe(*second, two)});
    EXPECT_TRUE(departures.empty()) << "nothing is reported before the start";
}

} // namespace
