#include "MTPKit/codec/MTPOp.h"
#include "MTPKit/codec/MTPRootHandle.h"
#include "MTPKit/device/MTPDevice.h"
#include "MTPKit/runtime/MTPError.h"
#include "MTPKit/tests/MTPDeviceProbe.h"
#include "MTPKit/tests/MTPErrorOf.h"
#include "MTPKit/tests/TemporaryFolder.h"
#include "MTPKit/usb/SocketTransport.h"
#include "testsupport/phone/FakeClock.h"
#include "testsupport/phone/GeneratedContent.h"
#include "testsupport/phone/PhoneSocketServer.h"
#include "testsupport/phone/SimulatedPhone.h"

#include <gmock/gmock.h>

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>
#include <thread>

using namespace mtpkit;
using namespace mtpkit::sim;
using ::testing::ElementsAre;

// A transaction whose work is stopped while the phone has gone quiet in the middle of its
// data ends at once, on the in-process link and over the phone sockets alike: the bytes
// that came reach the receiver, the phone is told to cancel, and the link is not taken for
// broken, so the next call needs no reconnection. (The USB transport's case is among the
// emulated USB tests.)
namespace {

constexpr std::uint32_t internal = PhoneStorage::internalID;
constexpr std::uint64_t sentBeforeSilence = 300'000;
// Far shorter than the transaction's time-out (60 s), far longer than the slices a
// transport waits in.
constexpr auto wellBeforeTheTimeOut = std::chrono::seconds(10);

// The parameter: whether the phone is reached over its sockets rather than in process.
class StoppedTransaction : public ::testing::TestWithParam<bool> {
protected:
    StoppedTransaction() {
        phone.addStorage(PhoneStorage::internal());
        MTPTransportFactory factory = phone.transportFactory();
        if (GetParam()) {
            server.emplace(phone, folder.path());
            serving = std::jthread([this] { server->serve(); });
            factory = SocketTransport::factory(folder.path(), clock);
        }
        device = std::make_shared<MTPDevice>(1, std::move(factory), MTPDevice::OwnerLookup{}, clock);
        device->queue().runSync([this] { device->open(); });
    }
    ~StoppedTransaction() override {
        device.reset();
        if (server) {
            server->stop();
            serving.join();
        }
    }

    template <class F> auto onQueue(F fn, std::stop_token stop = {}) {
        return device->queue().runSync(std::move(fn), std::move(stop));
    }

    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    test::TemporaryFolder folder;
    SimulatedPhone phone{PhoneIdentity{}, clock};
    std::optional<PhoneSocketServer> server;
    std::jthread serving;
    std::shared_ptr<MTPDevice> device;
};

} // namespace

TEST_P(StoppedTransaction, OnAPhoneThatWentQuietEndsAtOnceAndKeepsTheLink) {
    const std::uint32_t handle =
        phone.addFile(internal, MTPRootHandle, "big.bin", std::make_shared<GeneratedContent>(4 << 20));
    phone.link().cutAfter(PhoneLink::Direction::toHost, sentBeforeSilence, PhoneLink::Cut::timeout);
    // Stopped once the first bytes are in, so the next read waits for a phone that sends
    // nothing more.
    std::stop_source stop;
    std::uint64_t received = 0;
    const MTPDevice::Sink sink = [&](std::span<const std::uint8_t> bytes) {
        received += bytes.size();
        stop.request_stop();
    };
    const auto began = std::chrono::steady_clock::now();
    const std::optional<MTPError> error = mtpErrorOf([&] {
        onQueue(
            [&] {
                MTPDeviceProbe::transact(*device, MTPOp::getObject, {handle}, nullptr, sink, Seconds(60));
            },
            stop.get_token());
    });
    EXPECT_LT(std::chrono::steady_clock::now() - began, wellBeforeTheTimeOut);
    EXPECT_EQ(error, MTPError::cancelled());
    EXPECT_EQ(received, sentBeforeSilence - 12) << "everything before the silence";
    EXPECT_THAT(phone.cancelledTransactions(), ElementsAre(2u));

    EXPECT_FALSE(onQueue([this] { return device->diagnostics().needsReconnect; }));
    const std::size_t before = phone.commands().size();
    EXPECT_NO_THROW(onQueue([this] { MTPDeviceProbe::fetch(*device, MTPOp::getStorageIDs, {}); }));
    EXPECT_EQ(phone.commands().size(), before + 1) << "no reconnection";
}

INSTANTIATE_TEST_SUITE_P(Transports, StoppedTransaction, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "OverSockets" : "InProcess";
                         });
