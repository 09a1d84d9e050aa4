#pragma once

#include "MTPKit/codec/MTPNewObjectInfo.h"
#include "MTPKit/codec/MTPObjectFormat.h"
#include "MTPKit/codec/MTPOp.h"
#include "MTPKit/codec/MTPReader.h"
#include "MTPKit/codec/MTPResponseCode.h"
#include "MTPKit/codec/MTPRootHandle.h"
#include "MTPKit/device/MTPDevice.h"
#include "MTPKit/tests/MTPDeviceProbe.h"
#include "testsupport/phone/FakeClock.h"
#include "testsupport/phone/SimulatedPhone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace mtpkit::sim::test {

// A simulated phone with an internal storage and an SD card, and an MTPDevice talking to
// it in process on a fake clock. The phone is driven through the device's real
// transaction core, so what passes here is what a host can read.
class PhoneTest : public ::testing::Test {
protected:
    explicit PhoneTest(PhoneIdentity identity = {})
        : clock(std::make_shared<FakeClock>()), phone(std::move(identity), clock) {
        phone.addStorage(PhoneStorage::internal());
        phone.addStorage(PhoneStorage::sdCard());
        device = std::make_shared<MTPDevice>(1, phone.transportFactory(), MTPDevice::OwnerLookup{}, clock);
    }

    template <class F> auto onQueue(F fn) { return device->queue().runSync(std::move(fn)); }

    MTPDeviceInfo open() {
        return onQueue([this] { return device->open(); });
    }

    std::vector<std::uint8_t> fetch(std::uint16_t op, const std::vector<std::uint32_t> &params = {}) {
        return onQueue([&] { return MTPDeviceProbe::fetch(*device, op, params); });
    }

    // The code of a transaction that may or may not send data; its data is dropped.
    std::uint16_t codeOf(std::uint16_t op, const std::vector<std::uint32_t> &params = {}) {
        return onQueue([&] {
            return MTPDeviceProbe::transact(*device, op, params, nullptr,
                                            [](std::span<const std::uint8_t>) {})
                .code;
        });
    }

    MTPDeviceProbe::Response send(std::uint16_t op, const std::vector<std::uint32_t> &params,
                                  std::vector<std::uint8_t> data) {
        return onQueue([&] {
            MTPDevice::Outgoing outgoing(std::move(data));
            return MTPDeviceProbe::transact(*device, op, params, &outgoing);
        });
    }

    // SendObjectInfo as a host sends it; the response carries the new handle third.
    MTPDeviceProbe::Response announce(std::uint32_t storage, std::uint32_t parent, const std::string &name,
                                      std::uint64_t size, std::uint16_t format = MTPObjectFormat::undefined) {
        MTPNewObjectInfo info{storage, parent, name, format, size, std::nullopt};
        return send(MTPOp::sendObjectInfo, {storage, parent}, info.encoded());
    }

    // A whole upload; returns the new handle.
    std::uint32_t upload(std::uint32_t storage, std::uint32_t parent, const std::string &name,
                         const std::vector<std::uint8_t> &bytes) {
        const MTPDeviceProbe::Response announced = announce(storage, parent, name, bytes.size());
        EXPECT_EQ(announced.code, MTPResponseCode::ok);
        EXPECT_EQ(send(MTPOp::sendObject, {}, bytes).code, MTPResponseCode::ok);
        return announced.params.size() == 3 ? announced.params[2] : 0;
    }

    static std::vector<std::uint32_t> u32Array(const std::vector<std::uint8_t> &data) {
        return MTPReader(data).u32Array();
    }

    static std::vector<std::uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

    std::shared_ptr<FakeClock> clock;
    SimulatedPhone phone;
    std::shared_ptr<MTPDevice> device;
};

} // namespace mtpkit::sim::test
