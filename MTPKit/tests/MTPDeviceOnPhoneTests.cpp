/*
 * Runs an MTPDevice against a phone simulated in the same process and checks how data phases,
 * cancelled transfers and broken links come out on both ends. Tests reach single transactions
 * through MTPDeviceProbe, on the device's queue, and read the phone's own record of commands,
 * resets and cancelled transactions. Loops that set faults call startOver() for each case, so that
 * one case's faults do not carry into the next. After a failure, a further GetStorageIDs or a
 * reconnect shows whether the link is usable again.
 */
#include "MTPKit/codec/MTPNewObjectInfo.h"
#include "MTPKit/codec/MTPObjectFormat.h"
#include "MTPKit/codec/MTPOp.h"
#include "MTPKit/codec/MTPResponseCode.h"
#include "MTPKit/codec/MTPRootHandle.h"
#include "MTPKit/device/MTPDevice.h"
#include "MTPKit/runtime/MTPError.h"
#include "MTPKit/tests/MTPDeviceProbe.h"
#include "MTPKit/tests/MTPErrorOf.h"
#include "testsupport/phone/FakeClock.h"
#include "testsupport/phone/GeneratedContent.h"
#include "testsupport/phone/LoopbackTransport.h"
#include "testsupport/phone/SimulatedPhone.h"

#include <gmock/gmock.h>

#include <memory>
#include <string>

using namespace mtpkit;
using namespace mtpkit::sim;
using ::testing::ElementsAre;

namespace {

// Sizes are set around this because the 12-byte container header counts too: MiB - 12 bytes of
// data make a container of exactly 1 MiB, which just fills a read.
constexpr std::size_t MiB = 1 << 20;
constexpr std::uint32_t internal = PhoneStorage::internalID;

// An MTPDevice talking to the simulated phone in process.
class MTPDeviceOnPhone : public ::testing::Test {
public:
    MTPDeviceOnPhone() { startOver(); }

    // A new phone with an empty internal storage, and a new device for it.
    void startOver() {
        // The old device goes first, while the phone that its transport belongs to still exists.
        device.reset();
        phone = std::make_unique<SimulatedPhone>(PhoneIdentity{}, clock);
        phone->addStorage(PhoneStorage::internal());
        device = makeDevice();
    }

    std::shared_ptr<MTPDevice> makeDevice() {
        return std::make_shared<MTPDevice>(3, phone->transportFactory(), MTPDevice::OwnerLookup{}, clock);
    }

    // Waits for `fn` and returns its result. It may be entered from the queue itself, as when a
    // test wraps upload() in it, and the outer call's stop token then still reaches the work.
    template <class F> auto onQueue(F fn, std::stop_token stop = {}) {
        return device->queue().runSync(std::move(fn), std::move(stop));
    }

    void open() {
        onQueue([this] { device->open(); });
    }

    std::vector<std::uint8_t> fetch(std::uint16_t op, const std::vector<std::uint32_t> &params) {
        return onQueue([&] { return MTPDeviceProbe::fetch(*device, op, params); });
    }

    // Covers the phone's whole life, including commands from devices already dropped.
    std::vector<std::uint16_t> operationsSent() const {
        std::vector<std::uint16_t> ops;
        for (const ReceivedCommand &command : phone->commands())
            ops.push_back(command.operation);
        return ops;
    }

    // Sends a new file with SendObjectInfo and SendObject; returns its handle.
    std::uint32_t upload(const std::string &name, const std::vector<std::uint8_t> &bytes,
                         MTPDevice::Outgoing::Progress progress = {}) {
        return onQueue([&] {
            // Both operations are needed, in this order: SendObject carries no handle and fills
            // the object announced just before it. The announced size is the length of the bytes
            // sent next.
            MTPNewObjectInfo info{
                internal, MTPRootHandle, name, MTPObjectFormat::forExtension("bin"), bytes.size(), {}};
            MTPDevice::Outgoing dataset(info.encoded());
            MTPDevice::Response created =
                MTPDeviceProbe::transact(*device, MTPOp::sendObjectInfo, {internal, MTPRootHandle}, &dataset);
            EXPECT_EQ(created.code, MTPResponseCode::ok);
            MTPDevice::Outgoing file(bytes);
            // Only the file's bytes report progress, so a stop requested from the callback falls
            // in SendObject and not in SendObjectInfo.
            file.progress = std::move(progress);
            EXPECT_EQ(MTPDeviceProbe::transact(*device, MTPOp::sendObject, {}, &file).code,
                      MTPResponseCode::ok);
            // The response lists the storage, the parent and the new handle; at() throws if the
            // handle is missing.
            return created.params.at(2);
        });
    }

    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::unique_ptr<SimulatedPhone> phone;
    // Declared last and so destroyed first, before the phone it talks to.
    std::shared_ptr<MTPDevice> device;
};

// The same bytes that a GeneratedContent of this size serves, so a transfer can be checked without
// keeping a copy of the file.
std::vector<std::uint8_t> generated(std::uint64_t size) {
    std::vector<std::uint8_t> bytes(size);
    GeneratedContent(size).read(0, bytes);
    return bytes;
}

} // namespace

TEST_F(MTPDeviceOnPhone, OpensReadsAndClosesASession) {
    MTPDeviceInfo info = onQueue([this] { return device->open(); });
    EXPECT_EQ(info.manufacturer, phone->identity().manufacturer);
    EXPECT_EQ(info.model, phone->identity().model);
    EXPECT_TRUE(phone->sessionOpen());
    EXPECT_TRUE(device->supportsPartialRead());

    onQueue([this] { device->close(); });
    EXPECT_FALSE(phone->sessionOpen());
    EXPECT_EQ(operationsSent(),
              (std::vector<std::uint16_t>{MTPOp::openSession, MTPOp::getDeviceInfo, MTPOp::closeSession}));
}

TEST_F(MTPDeviceOnPhone, ABusyPhoneIsAskedAgain) {
    // Three busy answers use up the waits of 0.5, 1.0 and 1.5 seconds, and the fourth OpenSession
    // succeeds.
    phone->faults().answer(MTPOp::openSession, MTPResponseCode::deviceBusy, 3);
    open();
    EXPECT_TRUE(phone->sessionOpen());
    EXPECT_THAT(clock->sleeps(), ElementsAre(Seconds(0.5), Seconds(1.0), Seconds(1.5)));
    EXPECT_EQ(phone->resets(), 2);
}

TEST_F(MTPDeviceOnPhone, ASessionLeftFromAnEarlierConnectionIsReopened) {
    open();
    // Dropped without closing: the phone still holds the session when the next device claims it.
    device.reset();
    device = makeDevice();
    open();
    EXPECT_TRUE(phone->sessionOpen());
    std::vector<std::uint16_t> ops = operationsSent();
    // The first two entries belong to the first device. The second device is told that a session
    // exists, closes it and opens its own.
    EXPECT_EQ(std::vector<std::uint16_t>(ops.begin() + 2, ops.end()),
              (std::vector<std::uint16_t>{MTPOp::openSession, MTPOp::closeSession, MTPOp::openSession,
                                          MTPOp::getDeviceInfo}));
}

TEST_F(MTPDeviceOnPhone, DataInPhases) {
    struct Case {
        const char *name;
        std::function<void(SimulatedPhone &)> arrange;
    };
    const Case cases[] = {
        {"as the phone sends them", [](SimulatedPhone &) {}},
        {"with an unannounced length", [](SimulatedPhone &p) { p.faults().announceUnknownDataLength(true); }},
        {"with the response in the same read",
         [](SimulatedPhone &p) { p.faults().sendResponseWithData(true); }},
        {"in short reads", [](SimulatedPhone &p) { p.link().limitMessages(1000); }},
        {"after empty reads", [](SimulatedPhone &p) { p.link().sendEmptyMessages(3); }},
    };
    // With the 12-byte header, 500 makes 512, a full high-speed USB packet; MiB - 12 makes exactly
    // 1 MiB, and MiB runs 12 bytes over. 0 is a data phase with nothing but its header.
    const std::uint64_t sizes[] = {0, 1, 500, MiB - 12, MiB, 3 * MiB + 100};
    for (const Case &c : cases) {
        for (std::uint64_t size : sizes) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(size) + " bytes");
            startOver();
            open();
            std::uint32_t handle =
                phone->addFile(internal, MTPRootHandle, "file", std::make_shared<GeneratedContent>(size));
            // Set after the opening, so only the download meets the fault.
            c.arrange(*phone);
            EXPECT_TRUE(fetch(MTPOp::getObject, {handle}) == generated(size));
            EXPECT_TRUE(phone->cancelledTransactions().empty());
        }
    }
}

// A phone that sends its response in the same write as the data: when the data ends just
// short of the end of a read, the response goes on in the next read.
TEST_F(MTPDeviceOnPhone, AResponseSentWithTheDataMayGoOnInTheNextRead) {
    struct Case {
        std::uint16_t op;
        std::size_t responseBytesInFirstRead;
    };
    // GetObject answers with a 12-byte response, GetPartialObject64 with 16 (the count sent).
    const Case cases[] = {{MTPOp::getObject, 1},
                          {MTPOp::getObject, 11},
                          {MTPOp::getPartialObject64, 4},
                          {MTPOp::getPartialObject64, 12},
                          {MTPOp::getPartialObject64, 15}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.op) + ", " + std::to_string(c.responseBytesInFirstRead) + " bytes");
        startOver();
        open();
        // Header and data together end this many bytes short of 1 MiB. For 1, the data is
        // 1,048,563 bytes and the sum 1,048,575, so one byte of the response fits and 11 come in
        // the next read. With 4 only the response's length field has arrived; with 12 its header
        // is whole but the count is still to come.
        const std::uint32_t size = static_cast<std::uint32_t>(MiB - 12 - c.responseBytesInFirstRead);
        std::uint32_t handle =
            phone->addFile(internal, MTPRootHandle, "file", std::make_shared<GeneratedContent>(size));
        phone->faults().sendResponseWithData(true);
        // GetPartialObject64 takes the handle, the offset as a low and a high half, and the count.
        const std::vector<std::uint32_t> params = c.op == MTPOp::getObject
                                                      ? std::vector<std::uint32_t>{handle}
                                                      : std::vector<std::uint32_t>{handle, 0, 0, size};
        std::vector<std::uint8_t> received;
        MTPDevice::Response response = onQueue([&] {
            return MTPDeviceProbe::transact(*device, c.op, params, nullptr,
                                            [&](std::span<const std::uint8_t> bytes) {
                                                received.insert(received.end(), bytes.begin(), bytes.end());
                                            });
        });
        EXPECT_EQ(response.code, MTPResponseCode::ok);
        if (c.op == MTPOp::getPartialObject64)
            EXPECT_THAT(response.params, ElementsAre(size));
        EXPECT_TRUE(received == generated(size));
        EXPECT_FALSE(onQueue([this] { return device->diagnostics().needsReconnect; }));
        // If the tail of the response had stayed unread, this transaction would run into it.
        EXPECT_NO_THROW(fetch(MTPOp::getStorageIDs, {}));
    }
}

TEST_F(MTPDeviceOnPhone, DataOutPhasesArriveWhole) {
    open();
    // With the header, 499 and 500 make 511 and 512 bytes, and the next two make exactly 1 MiB and
    // one byte more. All sizes share one session, so an upload that ended wrongly would also upset
    // the one after it.
    for (std::uint64_t size :
         {std::uint64_t{0}, std::uint64_t{499}, std::uint64_t{500}, std::uint64_t{MiB - 12},
          std::uint64_t{MiB - 11}, std::uint64_t{2 * MiB + 100}}) {
        SCOPED_TRACE(std::to_string(size) + " bytes");
        std::vector<std::uint8_t> bytes = generated(size);
        std::uint32_t handle = upload("up" + std::to_string(size) + ".bin", bytes);
        EXPECT_TRUE(phone->bytes(handle) == bytes);
    }
    EXPECT_TRUE(phone->cancelledTransactions().empty());
}

TEST_F(MTPDeviceOnPhone, ACancelledUploadLeavesThePhoneReady) {
    open();
    std::stop_source stop;
    std::vector<std::uint8_t> bytes = generated(3 * MiB);
    // The stop is requested from within the progress callback, while the data is on its way. It
    // belongs to the outer call; the onQueue inside upload() passes an empty token.
    EXPECT_THROW(onQueue([&] { upload("cancelled.bin", bytes, [&](std::uint64_t) { stop.request_stop(); }); },
                         stop.get_token()),
                 MTPError);
    // The phone saw the cancel and both sides stay in step, so the next transaction works without
    // a reconnect.
    EXPECT_EQ(phone->cancelledTransactions().size(), 1u);
    EXPECT_FALSE(onQueue([this] { return device->diagnostics().needsReconnect; }));
    EXPECT_NO_THROW(fetch(MTPOp::getStorageIDs, {}));
}

TEST_F(MTPDeviceOnPhone, AMisnumberedResponseFaultsTheLinkUntilTheNextOperationReconnects) {
    open();
    phone->faults().misnumberResponses(1);
    // Opening used number 0 for OpenSession and 1 for GetDeviceInfo, so this transaction is 2 and
    // the phone answers with 1.
    EXPECT_EQ(mtpErrorOf([&] { fetch(MTPOp::getStorageIDs, {}); }),
              MTPError::protocolError("Response for transaction 1, expected 2"));
    EXPECT_THAT(phone->cancelledTransactions(), ElementsAre(2u));
    MTPDiagnostics faulted = onQueue([this] { return device->diagnostics(); });
    // The interface stays claimed while the session counts as lost, so the next operation has to
    // open one anew.
    EXPECT_TRUE(faulted.interfaceOpen);
    EXPECT_FALSE(faulted.sessionOpen);
    EXPECT_TRUE(faulted.needsReconnect);

    onQueue([this] { MTPDeviceProbe::ensureReady(*device); });
    EXPECT_TRUE(onQueue([this] { return device->diagnostics().sessionOpen; }));
    EXPECT_NO_THROW(fetch(MTPOp::getStorageIDs, {}));
}

TEST_F(MTPDeviceOnPhone, ALinkCutDuringADownload) {
    struct Case {
        PhoneLink::Cut cut;
        // After a time-out or a stall the phone is still attached and reopening works. An
        // unplugged phone cannot be reached, and the failed reconnect gives up the interface.
        bool reconnects;
    };
    for (const Case &c : {Case{PhoneLink::Cut::timeout, true}, Case{PhoneLink::Cut::stall, true},
                          Case{PhoneLink::Cut::unplug, false}}) {
        SCOPED_TRACE(static_cast<int>(c.cut));
        startOver();
        open();
        std::uint32_t handle =
            phone->addFile(internal, MTPRootHandle, "cut" + std::to_string(static_cast<int>(c.cut)),
                           std::make_shared<GeneratedContent>(2 * MiB));
        // 300,000 bytes is well inside the 2 MiB file, so the cut comes in the middle of the data.
        phone->link().cutAfter(PhoneLink::Direction::toHost, 300000, c.cut);
        EXPECT_THROW(fetch(MTPOp::getObject, {handle}), MTPError);
        EXPECT_TRUE(onQueue([this] { return device->diagnostics().needsReconnect; }));
        if (c.reconnects) {
            onQueue([this] { MTPDeviceProbe::ensureReady(*device); });
            EXPECT_TRUE(fetch(MTPOp::getObject, {handle}) == generated(2 * MiB));
        } else {
            EXPECT_THROW(onQueue([this] { MTPDeviceProbe::ensureReady(*device); }), MTPError);
            EXPECT_FALSE(onQueue([this] { return device->diagnostics().interfaceOpen; }));
        }
    }
}
