/*
 * Gives tests a device that already has an open session with a simulated phone. The constructor
 * adds the storages, builds the device from the phone's transport factory and opens it on the
 * device's queue. Phone and device share one fake clock, so time moves the same for both. Tests
 * then run work on the queue and can list the commands the phone has received since a chosen
 * point.
 */
#pragma once

#include "MTPKit/codec/MTPRootHandle.h"
#include "MTPKit/device/MTPDevice.h"
#include "testsupport/phone/FakeClock.h"
#include "testsupport/phone/SimulatedPhone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stop_token>
#include <vector>

namespace mtpkit::test {

// An MTPDevice with an open session to a simulated phone that has an internal storage and
// an SD card, on a fake clock. Everything the device does runs on its queue.
class PhoneDeviceTest : public ::testing::Test {
protected:
    static constexpr std::uint32_t internal = sim::PhoneStorage::internalID;
    static constexpr std::uint32_t sdCard = sim::PhoneStorage::sdCardID;

    // The clock is declared before the phone and so is initialised first, which the phone's
    // constructor argument relies on.
    explicit PhoneDeviceTest(sim::PhoneIdentity identity = {})
        : clock(std::make_shared<sim::FakeClock>()), phone(std::move(identity), clock) {
        phone.addStorage(sim::PhoneStorage::internal());
        phone.addStorage(sim::PhoneStorage::sdCard());
        device = std::make_shared<MTPDevice>(1, phone.transportFactory(), MTPDevice::OwnerLookup{}, clock);
        device->queue().runSync([this] { device->open(); });
    }

    static sim::PhoneIdentity phoneWithout(std::initializer_list<std::uint16_t> operations) {
        sim::PhoneIdentity identity;
        for (std::uint16_t operation : operations)
            identity.remove(operation);
        return identity;
    }

    template <class F> auto onQueue(F fn, std::stop_token stop = {}) {
        return device->queue().runSync(std::move(fn), std::move(stop));
    }

    // The operations the phone received from now on (see operationsSinceMark()).
    void markCommands() { mark = phone.commands().size(); }
    std::vector<std::uint16_t> operationsSinceMark() const {
        std::vector<std::uint16_t> operations;
        const std::vector<sim::ReceivedCommand> commands = phone.commands();
        for (std::size_t i = mark; i < commands.size(); ++i)
            operations.push_back(commands[i].operation);
        return operations;
    }
    std::vector<sim::ReceivedCommand> commandsSinceMark() const {
        // Kept in a local so that both iterators below come from the same list.
        const std::vector<sim::ReceivedCommand> commands = phone.commands();
        return {commands.begin() + static_cast<std::ptrdiff_t>(mark), commands.end()};
    }
    std::size_t countSinceMark(std::uint16_t operation) const {
        return static_cast<std::size_t>(std::ranges::count(operationsSinceMark(), operation));
    }

    std::shared_ptr<sim::FakeClock> clock;
    sim::SimulatedPhone phone;
    // Declared after the phone, so this reference is dropped before the phone is destroyed.
    std::shared_ptr<MTPDevice> device;
    // An index into the phone's command list. Until a test sets it, the lists also include the
    // commands that opened the session.
    std::size_t mark = 0;
};

} // namespace mtpkit::test
