/*
 * Gives tests a device whose incoming traffic is scripted in advance. A test queues replies on the
 * link, runs a device operation on its queue, and then inspects what the link recorded. Each test
 * starts with a device that has no session yet.
 */
#pragma once

#include "MTPKit/device/MTPDevice.h"
#include "MTPKit/tests/MTPDeviceProbe.h"
#include "MTPKit/tests/ScriptedLink.h"
#include "testsupport/phone/FakeClock.h"

#include <gtest/gtest.h>

#include <memory>
#include <stop_token>

namespace mtpkit::test {

// An MTPDevice on a scripted link and a fake clock; everything runs on the device's queue.
class ScriptedDeviceTest : public ::testing::Test {
public:
    void SetUp() override { makeDevice(); }

    // Can be called again within a test for a fresh start. The old device is let go before its
    // link and clock are replaced.
    void makeDevice() {
        device.reset();
        link = std::make_shared<ScriptedLink>();
        clock = std::make_shared<sim::FakeClock>();
        device = std::make_shared<MTPDevice>(7, link->factory(), MTPDevice::OwnerLookup{}, clock);
    }

    template <class F> auto onQueue(F fn, std::stop_token stop = {}) {
        return device->queue().runSync(std::move(fn), std::move(stop));
    }

    // Opens a session (OpenSession, then GetDeviceInfo with ID 1) and forgets its traffic.
    void open(const std::vector<std::uint16_t> &operations = {}) {
        // The replies must be queued first, because a read with nothing scripted times out.
        link->thenOpens(operations);
        onQueue([this] { device->open(); });
        // Later write indexes therefore start at 0 after opening, including the one that chooses a
        // failing write.
        link->writes.clear();
    }

    MTPDevice::Response transact(std::uint16_t op, const std::vector<std::uint32_t> &params = {},
                                 MTPDevice::Outgoing *send = nullptr, const MTPDevice::Sink &receive = {}) {
        return onQueue([&] { return MTPDeviceProbe::transact(*device, op, params, send, receive); });
    }

    MTPDiagnostics diagnostics() {
        return onQueue([this] { return device->diagnostics(); });
    }

    std::shared_ptr<ScriptedLink> link;
    std::shared_ptr<sim::FakeClock> clock;
    std::shared_ptr<MTPDevice> device;
};

} // namespace mtpkit::test
