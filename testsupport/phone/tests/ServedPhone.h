#pragma once

#include "MTPKit/codec/MTPOp.h"
#include "MTPKit/codec/MTPReader.h"
#include "MTPKit/codec/MTPRootHandle.h"
#include "MTPKit/device/MTPDevice.h"
#include "MTPKit/tests/MTPDeviceProbe.h"
#include "MTPKit/tests/TemporaryFolder.h"
#include "MTPKit/usb/SocketTransport.h"
#include "testsupport/phone/FakeClock.h"
#include "testsupport/phone/SimulatedPhone.h"
#include "testsupport/phone/VirtualPhoneProcess.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mtpkit::sim::test {

// How a test reaches the simulated phone: in process through the loopback transport, or
// as the corvane-virtual-phone process over the phone sockets.
enum class Served { loopback, process };

inline std::string nameOf(const ::testing::TestParamInfo<Served> &info) {
    return info.param == Served::loopback ? "Loopback" : "Process";
}

// A phone whose internal storage is a folder on disk, served either way; a test fills the
// folder, then start()s the phone and opens an MTPDevice on it.
class ServedPhone : public ::testing::TestWithParam<Served> {
protected:
    struct Answer {
        std::uint16_t code = 0;
        std::vector<std::uint32_t> params;
        std::vector<std::uint8_t> data;
    };
    enum class Listing { handles, propertyList };

    ServedPhone() { std::filesystem::create_directories(storage); }
    ~ServedPhone() override { device.reset(); }

    void start() {
        if (GetParam() == Served::loopback) {
            auto clock = std::make_shared<FakeClock>();
            phone = std::make_unique<SimulatedPhone>(PhoneIdentity{}, clock);
            phone->addStorage(PhoneStorage::internal(storage));
            device =
                std::make_shared<MTPDevice>(1, phone->transportFactory(), MTPDevice::OwnerLookup{}, clock);
        } else {
            process.emplace(phoneFolder,
                            std::vector<std::string>{"--storage", "Internal storage=" + storage.string()});
            device = std::make_shared<MTPDevice>(1, SocketTransport::factory(phoneFolder));
        }
        device->queue().runSync([this] { device->open(); });
    }

    // One transaction, with an optional data phase to the phone; a data phase from the
    // phone is collected.
    Answer exchange(std::uint16_t op, const std::vector<std::uint32_t> &params,
                    std::optional<std::vector<std::uint8_t>> sent = std::nullopt) {
        return device->queue().runSync([&] {
            Answer answer;
            MTPDeviceProbe::Response response;
            if (sent) {
                MTPDevice::Outgoing outgoing(std::move(*sent));
                response = MTPDeviceProbe::transact(*device, op, params, &outgoing);
            } else {
                response = MTPDeviceProbe::transact(
                    *device, op, params, nullptr, [&](std::span<const std::uint8_t> bytes) {
                        answer.data.insert(answer.data.end(), bytes.begin(), bytes.end());
                    });
            }
            answer.code = response.code;
            answer.params = response.params;
            return answer;
        });
    }

    // A folder's objects by name, listed as a host does: by handles and ObjectInfo, or by
    // one ObjectPropList of the names at depth 1.
    std::map<std::string, std::uint32_t> list(Listing way, std::uint32_t parent) {
        std::map<std::string, std::uint32_t> named;
        if (way == Listing::handles) {
            const Answer handles = exchange(MTPOp::getObjectHandles, {PhoneStorage::internalID, 0, parent});
            EXPECT_EQ(handles.code, 0x2001);
            for (const std::uint32_t handle : MTPReader(handles.data).u32Array())
                named[nameIn(exchange(MTPOp::getObjectInfo, {handle}).data)] = handle;
            return named;
        }
        const std::uint32_t query = parent == MTPRootHandle ? 0 : parent;
        const Answer names = exchange(MTPOp::getObjectPropList, {query, 0, 0xDC07, 0, 1});
        EXPECT_EQ(names.code, 0x2001);
        MTPReader reader(names.data);
        for (std::uint32_t count = reader.u32(); count > 0; --count) {
            const std::uint32_t handle = reader.u32();
            reader.skip(4); // property and type: the name, a string
            const std::string name = reader.string();
            if (handle != query)
                named[name] = handle;
        }
        return named;
    }

    // The handle of the object at a path of names below the root ("" is the root).
    std::uint32_t handleOf(const std::string &path) {
        std::uint32_t handle = MTPRootHandle;
        std::size_t from = 0;
        while (from < path.size()) {
            const std::size_t slash = std::min(path.find('/', from), path.size());
            handle = list(Listing::handles, handle).at(path.substr(from, slash - from));
            from = slash + 1;
        }
        return handle;
    }

    static std::string nameIn(const std::vector<std::uint8_t> &objectInfo) {
        MTPReader reader(objectInfo);
        reader.skip(52); // the fixed fields before the file name
        return reader.string();
    }

    void write(const std::string &path, const std::string &contents) {
        std::filesystem::create_directories((storage / path).parent_path());
        mtpkit::test::TemporaryFolder::write(storage / path, contents);
    }

    mtpkit::test::TemporaryFolder base;
    const std::filesystem::path storage = base / "s";
    const std::filesystem::path phoneFolder = base / "p";
    std::unique_ptr<SimulatedPhone> phone;
    std::optional<VirtualPhoneProcess> process;
    std::shared_ptr<MTPDevice> device;
};

} // namespace mtpkit::sim::test
