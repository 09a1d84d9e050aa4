/*
 * Tests the simulated link at two levels. The first tests use a whole MTPDevice and check that
 * contents survive any shape of transfer and that throttling uses the phone's clock. The RawLink
 * tests write and read containers by hand on a LoopbackTransport, where packet boundaries, cuts
 * and error texts can be seen. There the order of reads matters: a data container and its response
 * are separate reads, and a test must take both before its next command.
 */
#include "testsupport/phone/tests/PhoneTest.h"

#include "MTPKit/runtime/MTPError.h"
#include "testsupport/phone/ContainerHeader.h"
#include "testsupport/phone/GeneratedContent.h"
#include "testsupport/phone/LoopbackTransport.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <numeric>

using namespace mtpkit;
using namespace mtpkit::sim;
using namespace mtpkit::sim::test;

namespace {

constexpr std::uint32_t internal = PhoneStorage::internalID;
// The odd five bytes keep the file from ending on a packet boundary: with its 12-byte header the
// container is 17 bytes past a multiple of 512.
constexpr std::uint64_t fileSize = (3ull << 20) + 5;

// Compares each byte with the generator's value for the same offset, so lost, repeated or moved
// bytes show up without a second copy of the file.
bool matchesGenerated(const std::vector<std::uint8_t> &bytes, std::uint64_t seed) {
    for (std::size_t i = 0; i < bytes.size(); ++i)
        if (bytes[i] != GeneratedContent::byteAt(seed, i))
            return false;
    return true;
}

struct Shape {
    const char *name;
    std::function<void(SimulatedPhone &)> apply;
};

class ShapedLink : public PhoneTest, public ::testing::WithParamInterface<Shape> {};

// However the phone cuts and frames what it sends, the host receives the same bytes.
TEST_P(ShapedLink, DeliversAWholeFileIntact) {
    const std::uint32_t file =
        phone.addFile(internal, MTPRootHandle, "big.bin", std::make_shared<GeneratedContent>(fileSize, 9));
    open();
    // The shape is set after the session is open, so opening always runs over a plain link.
    GetParam().apply(phone);
    const std::vector<std::uint8_t> received = fetch(MTPOp::getObject, {file});
    ASSERT_EQ(received.size(), fileSize);
    EXPECT_TRUE(matchesGenerated(received, 9));
    // Stray bytes of the transfer would be read here as the answer to this command.
    EXPECT_EQ(codeOf(MTPOp::getStorageIDs), MTPResponseCode::ok); // nothing left over
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, ShapedLink,
    ::testing::Values(
        Shape{"plain", [](SimulatedPhone &) {}},
        Shape{"unknownLength", [](SimulatedPhone &p) { p.faults().announceUnknownDataLength(true); }},
        Shape{"responseWithData", [](SimulatedPhone &p) { p.faults().sendResponseWithData(true); }},
        Shape{"shortReads", [](SimulatedPhone &p) { p.link().limitMessages(1000); }},
        Shape{"emptyReads", [](SimulatedPhone &p) { p.link().sendEmptyMessages(3); }},
        Shape{"slow", [](SimulatedPhone &p) { p.link().throttle(1 << 20); }}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(PhoneLinkThrottle, WaitsOnThePhonesClockForEveryByte) {
    // Phone and device share one fake clock, so the waits are recorded and advance its time
    // without the test really waiting.
    auto clock = std::make_shared<FakeClock>();
    SimulatedPhone phone(PhoneIdentity{}, clock);
    phone.addStorage(PhoneStorage::internal());
    const std::uint32_t file = phone.addFile(internal, MTPRootHandle, "a.bin", std::string(1000, 'a'));
    phone.link().throttle(100);
    MTPDevice device(1, phone.transportFactory(), MTPDevice::OwnerLookup{}, clock);
    const MonotonicTime start = clock->monotonic();
    device.queue().runSync([&] {
        device.open();
        MTPDeviceProbe::fetch(device, MTPOp::getObject, {file});
    });
    std::uint64_t moved = 0; // every byte of every container, both ways
    // At 100 bytes a second, a sleep of 0.12 seconds stands for 12 bytes. Rounding removes the
    // floating-point error before the counts are added.
    for (const Seconds &sleep : clock->sleeps())
        moved += static_cast<std::uint64_t>(std::llround(sleep.count() * 100));
    // The file alone is 1000 bytes; commands, headers and responses must have been paid for as
    // well.
    EXPECT_GT(moved, 1000u);
    EXPECT_NEAR(Seconds(clock->monotonic() - start).count(), moved / 100.0, 1e-6);
}

// The host side of the pipes, by hand: for the packet rules a device never breaks.
class RawLink : public ::testing::Test {
protected:
    RawLink() : phone(PhoneIdentity{}, std::make_shared<FakeClock>()) {
        phone.addStorage(PhoneStorage::internal());
        transport = std::make_unique<LoopbackTransport>(phone, nullptr);
        // The session is opened here with transaction 0, so tests number their own commands from
        // 1.
        command(MTPOp::openSession, 0, {1});
        EXPECT_EQ(responseCode(read()), MTPResponseCode::ok);
    }

    void command(std::uint16_t op, std::uint32_t tid, std::vector<std::uint32_t> params) {
        write(ContainerHeader::withParameters(ContainerHeader::command, op, tid, params));
    }
    void write(const std::vector<std::uint8_t> &bytes) {
        std::memcpy(transport->outBuffer().data(), bytes.data(), bytes.size());
        transport->writeOutBuffer(bytes.size(), Seconds(1));
    }
    // Returns what one transfer delivered, copied out of the transport's buffer before the next
    // read can reuse it.
    std::vector<std::uint8_t> read() {
        const std::size_t count = transport->read(Seconds(1));
        return {transport->inBuffer().begin(), transport->inBuffer().begin() + count};
    }
    static std::uint16_t responseCode(const std::vector<std::uint8_t> &bytes) {
        const auto header = ContainerHeader::decode(bytes);
        EXPECT_TRUE(header && header->type == ContainerHeader::response);
        // The expectation above doesn't end the function, so a header that can't be decoded has to
        // be handled here; 0 then fails the caller's comparison too.
        return header ? header->code : 0;
    }
    static std::string timeoutText() { return LoopbackTransport::timedOut; }

    // A data container of `payload` bytes: `fill` and then zeros.
    static std::vector<std::uint8_t> dataContainer(std::uint16_t op, std::uint32_t tid, std::size_t payload,
                                                   const std::vector<std::uint8_t> &fill = {}) {
        std::vector<std::uint8_t> data;
        // The length field counts the 12 header bytes too: a payload of 500 is announced as 512.
        ContainerHeader{static_cast<std::uint32_t>(12 + payload), ContainerHeader::data, op, tid}.appendTo(
            data);
        data.insert(data.end(), fill.begin(), fill.end());
        // Resizing pads with zeros after the fill, which may therefore be shorter than the payload
        // but not longer.
        data.resize(12 + payload);
        return data;
    }
    // Announces a new file at the root in transaction 1.
    void announce(const std::string &name, std::uint64_t size) {
        const std::vector<std::uint8_t> info =
            MTPNewObjectInfo{internal, MTPRootHandle, name, 0x3000, size, {}}.encoded();
        // The phone answers only after both the command and its data, so there is one read at the
        // end. The matching sendObject then uses transaction 2.
        command(MTPOp::sendObjectInfo, 1, {internal, MTPRootHandle});
        write(dataContainer(MTPOp::sendObjectInfo, 1, info.size(), info));
        EXPECT_EQ(responseCode(read()), MTPResponseCode::ok);
    }

    SimulatedPhone phone;
    std::unique_ptr<LoopbackTransport> transport;
};

TEST_F(RawLink, AWriteFillingItsLastPacketIsClosedWithAZeroLengthPacket) {
    // With the 12-byte header the container is exactly 1024 bytes, so no short packet marks its
    // end.
    const std::uint32_t file = phone.addFile(internal, MTPRootHandle, "a.bin", std::string(1024 - 12, 'x'));
    command(MTPOp::getObject, 1, {file});
    // Without the zero-length packet the read would run on into the response.
    EXPECT_EQ(read().size(), 1024u);
    EXPECT_EQ(responseCode(read()), MTPResponseCode::ok);
}

TEST_F(RawLink, ADataPhaseEndingOnAPacketBoundaryWaitsForTheHostsZeroLengthPacket) {
    announce("a.bin", 500);
    command(MTPOp::sendObject, 2, {});
    // Header and payload make 512 bytes, a full packet, so the phone can't yet tell that the
    // transfer is over.
    write(dataContainer(MTPOp::sendObject, 2, 500, std::vector<std::uint8_t>(500, 'y')));
    try {
        read();
        FAIL() << "the phone answered before the transfer ended";
    } catch (const MTPError &error) {
        EXPECT_EQ(error.message(), timeoutText());
    }
    // The empty packet ends the transfer, and only now may the response come and the file hold its
    // contents.
    transport->writeZeroLengthPacket();
    EXPECT_EQ(responseCode(read()), MTPResponseCode::ok);
    EXPECT_EQ(phone.bytes(*phone.find(internal, "a.bin")), std::vector<std::uint8_t>(500, 'y'));
}

TEST_F(RawLink, ACutDeliversExactlyTheBytesBeforeItThenFailsUntilCancelled) {
    const std::uint32_t file =
        phone.addFile(internal, MTPRootHandle, "a.bin", std::make_shared<GeneratedContent>(100'000, 1));
    // The cut counts bytes on the link, header included, so the 70,000 bytes read hold 69,988 of
    // the file. The file is larger than that, which puts the cut inside its data.
    phone.link().cutAfter(PhoneLink::Direction::toHost, 70'000, PhoneLink::Cut::timeout);
    command(MTPOp::getObject, 1, {file});
    EXPECT_EQ(read().size(), 70'000u);
    EXPECT_THROW(read(), MTPError);
    EXPECT_THROW(read(), MTPError); // it stays stopped
    transport->cancelTransaction(1);
    EXPECT_EQ(phone.cancelledTransactions(), std::vector<std::uint32_t>{1});
    command(MTPOp::getStorageIDs, 2, {});
    // The first read takes the data container with the storage IDs, and the second takes the
    // response.
    read();
    EXPECT_EQ(responseCode(read()), MTPResponseCode::ok);
}

TEST_F(RawLink, FailuresCarryTheTextsOfAUSBTransport) {
    struct Case {
        PhoneLink::Direction direction;
        PhoneLink::Cut cut;
        std::string text;
    };
    // The unplug case has to stay last, because the check after the loop relies on the phone being
    // unplugged.
    const std::vector<Case> cases{
        {PhoneLink::Direction::toHost, PhoneLink::Cut::stall, LoopbackTransport::stalled},
        {PhoneLink::Direction::toHost, PhoneLink::Cut::timeout, LoopbackTransport::timedOut},
        {PhoneLink::Direction::toPhone, PhoneLink::Cut::stall, LoopbackTransport::stalled},
        {PhoneLink::Direction::toPhone, PhoneLink::Cut::timeout, LoopbackTransport::timedOut},
        {PhoneLink::Direction::toHost, PhoneLink::Cut::unplug, LoopbackTransport::noDevice},
    };
    for (const Case &c : cases) {
        // Each case begins with a plugged-in phone and a new transport, so the cut of the case
        // before has no part in it.
        phone.plugIn();
        transport = std::make_unique<LoopbackTransport>(phone, nullptr);
        // A limit of zero fails the first transfer in that direction: the command when it is
        // towards the phone, the read when it is towards the host. Both stand inside the try for
        // that reason.
        phone.link().cutAfter(c.direction, 0, c.cut);
        try {
            command(MTPOp::getDeviceInfo, 0, {});
            read();
            ADD_FAILURE() << c.text;
        } catch (const MTPError &error) {
            EXPECT_EQ(error.message(), c.text);
        }
        transport->resetDevice();
    }
    // Unplugged: the phone is gone for every transport until plugged in again.
    EXPECT_THROW(LoopbackTransport(phone, nullptr), MTPError);
}

TEST_F(RawLink, UnpluggingInTheMiddleOfAnUploadKeepsWhatArrived) {
    announce("up.bin", 3000);
    command(MTPOp::sendObject, 2, {});
    // Set after the command has gone out, so the count starts with the data container: 12 bytes of
    // header and then 1000 of the 3000 bytes of payload.
    phone.link().cutAfter(PhoneLink::Direction::toPhone, 12 + 1000, PhoneLink::Cut::unplug);
    EXPECT_THROW(write(dataContainer(MTPOp::sendObject, 2, 3000)), MTPError);
    phone.plugIn();
    // The file keeps the part that arrived, not the announced size and not nothing.
    EXPECT_EQ(phone.bytes(*phone.find(internal, "up.bin")).size(), 1000u);
}

} // namespace
