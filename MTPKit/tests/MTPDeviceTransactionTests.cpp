/*
 * Runs single MTPDevice transactions against a scripted link and checks both sides: what the
 * caller gets, and what reached the wire. A test queues the replies on link first, then runs the
 * operation, because a read that finds no scripted reply times out. Afterwards it examines
 * link->writes, link->cancels, the replies left in link->reads and the diagnostics. After open()
 * the next transaction has ID 2 and link->writes starts with that transaction's command, which
 * explains the 2 in the expected cancels and the index 0 used for the command. Table-driven tests
 * that need fresh counters or a healthy link call makeDevice() and open() for each case.
 */
#include "MTPKit/codec/MTPOp.h"
#include "MTPKit/codec/MTPResponseCode.h"
#include "MTPKit/codec/MTPWriter.h"
#include "MTPKit/runtime/CancellationError.h"
#include "MTPKit/runtime/MTPError.h"
#include "MTPKit/tests/AllocationPeak.h"
#include "MTPKit/tests/MTPErrorOf.h"
#include "MTPKit/tests/ScriptedDeviceTest.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

using namespace mtpkit;
using namespace mtpkit::test;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

constexpr std::size_t MiB = 1 << 20;
// A data container with this length does not say how long its payload is. The end then has to be
// found from the reads themselves: a read that is not full, or an empty one, ends the data.
constexpr std::uint32_t unknownLength = 0xFFFFFFFF;

using MTPDeviceTransactions = ScriptedDeviceTest;

// Takes the first vector by value, so the caller's copy stays unchanged while the bytes are
// appended.
std::vector<std::uint8_t> concat(std::vector<std::uint8_t> first, const std::vector<std::uint8_t> &second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// A sink that keeps everything it is handed.
struct Collected {
    std::vector<std::uint8_t> bytes;
    // The returned sink holds a pointer to this object, so the Collected must outlive the
    // transaction and must not be moved while the sink is in use.
    MTPDevice::Sink sink() {
        return
            [this](std::span<const std::uint8_t> run) { bytes.insert(bytes.end(), run.begin(), run.end()); };
    }
};

} // namespace

// Pins the ID sequence: 1 up to 0xFFFFFFFE, then 1 again. 0 is carried by OpenSession alone, and
// 0xFFFFFFFF is skipped. Starting from 0xFFFFFFFD, three operations carry 0xFFFFFFFE, 1 and 2.
TEST_F(MTPDeviceTransactions, TransactionIDsOnTheWire) {
    struct Case {
        const char *name;
        // The counter value to force before the operations run; when empty, the count continues
        // from where open() left it.
        std::optional<std::uint32_t> lastBefore;
        std::vector<std::uint16_t> ops;
        std::vector<std::uint32_t> expected;
    };
    const Case cases[] = {
        {"follow the session's GetDeviceInfo", {}, {MTPOp::getStorageIDs, MTPOp::getStorageIDs}, {2, 3}},
        {"OpenSession carries 0 and restarts the count",
         {},
         {MTPOp::openSession, MTPOp::getStorageIDs},
         {0, 1}},
        {"wrap after 0xFFFFFFFE",
         0xFFFFFFFD,
         {MTPOp::getStorageIDs, MTPOp::getStorageIDs, MTPOp::getStorageIDs},
         {0xFFFFFFFE, 1, 2}},
        {"0xFFFFFFFF is never used", 0xFFFFFFFF, {MTPOp::getStorageIDs}, {1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new device per case keeps a forced or restarted counter from leaking into the next
        // case.
        makeDevice();
        open();
        if (c.lastBefore)
            onQueue([&] { MTPDeviceProbe::setLastTransactionID(*device, *c.lastBefore); });
        std::vector<std::uint32_t> sent;
        for (std::uint16_t op : c.ops) {
            link->thenResponse(MTPResponseCode::ok);
            EXPECT_EQ(transact(op).code, MTPResponseCode::ok);
            sent.push_back(parseCommand(link->writes.back()).tid);
        }
        EXPECT_EQ(sent, c.expected);
        // The diagnostics report the ID last used, not the next one: after OpenSession and one
        // more operation that is 1.
        EXPECT_EQ(diagnostics().lastTransactionID, c.expected.back());
    }
}

// A command is a 12-byte header plus 4 bytes for each parameter, so 0, 1 and 5 parameters give 12,
// 16 and 32 bytes. The length field has to agree with the bytes actually written.
TEST_F(MTPDeviceTransactions, CommandContainers) {
    const std::pair<std::vector<std::uint32_t>, std::uint32_t> cases[] = {
        {{}, 12},
        {{1}, 16},
        {{0x10001, 0, 0xDC07, 0, 1}, 32},
    };
    open();
    for (const auto &[params, length] : cases) {
        link->thenResponse(MTPResponseCode::ok);
        transact(MTPOp::getObjectPropList, params);
        // Stops the test on a wrong size, before the container is parsed.
        ASSERT_EQ(link->writes.back().size(), length);
        Command command = parseCommand(link->writes.back());
        EXPECT_EQ(command.length, length);
        EXPECT_EQ(command.type, 1);
        EXPECT_EQ(command.code, MTPOp::getObjectPropList);
        EXPECT_EQ(command.params, params);
    }
}

// The 12-byte header and the payload form one stream that is cut into writes of at most 1 MiB. If
// the stream's total is a multiple of the packet size, a zero-length packet must follow, since
// otherwise no short packet marks the end. With 512-byte packets, 500 payload bytes make 512 and
// need the extra packet, while 499 make 511 and do not.
TEST_F(MTPDeviceTransactions, DataOutChunksAndZeroLengthPacket) {
    struct Case {
        std::size_t packetSize;
        std::size_t payload;
        std::vector<std::size_t> writes; // after the command; 0 is a zero-length packet
    };
    // The header takes its 12 bytes from the first chunk. A payload of 2 MiB + 100 gives a stream
    // of 2 MiB + 112, hence two full writes and one of 112. A payload of MiB - 11 spills a single
    // byte into a second write, and that short write needs no empty packet after it.
    const Case cases[] = {
        {512, 0, {12}},
        {512, 499, {511}},
        {512, 500, {512, 0}},
        {64, 52, {64, 0}},
        {64, 53, {65}},
        {512, MiB - 12, {MiB, 0}},
        {512, MiB - 11, {MiB, 1}},
        {512, 2 * MiB - 12, {MiB, MiB, 0}},
        {512, 2 * MiB + 100, {MiB, MiB, 112}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.payload) + " bytes in packets of " + std::to_string(c.packetSize));
        makeDevice();
        open();
        link->packetSize = c.packetSize;
        const std::vector<std::uint8_t> source = pattern(c.payload);
        std::size_t offset = 0;
        std::vector<std::uint64_t> progress;
        // A source that hands out at most 100,000 bytes per call, as a file read might.
        MTPDevice::Outgoing outgoing(
            c.payload,
            [&](std::span<std::uint8_t> into) -> std::int64_t {
                // The count is also bounded by what is left of the source, so the last call cannot
                // read past its end. As 100,000 is far below 1 MiB, a full write is possible only
                // if the device calls the source repeatedly until the chunk is filled.
                std::size_t count = std::min<std::size_t>({into.size(), source.size() - offset, 100000});
                std::memcpy(into.data(), source.data() + offset, count);
                offset += count;
                return static_cast<std::int64_t>(count);
            },
            [&](std::uint64_t sent) { progress.push_back(sent); });
        link->thenResponse(MTPResponseCode::ok);
        transact(MTPOp::sendObject, {}, &outgoing);

        // The loop below indexes link->writes by the expected list, so the counts must match
        // before it runs.
        ASSERT_EQ(link->writes.size(), 1 + c.writes.size());
        std::vector<std::uint8_t> payload;
        std::vector<std::uint64_t> expectedProgress;
        for (std::size_t i = 0; i < c.writes.size(); ++i) {
            const std::vector<std::uint8_t> &write = link->writes[1 + i];
            EXPECT_EQ(write.size(), c.writes[i]) << "write " << i;
            // A zero-length packet carries no payload and must not cause a progress report.
            if (write.empty())
                continue;
            // Only the first write starts with the header; its 12 bytes are dropped to rebuild the
            // payload alone.
            payload.insert(payload.end(), write.begin() + (i == 0 ? 12 : 0), write.end());
            // Progress is the running total of payload bytes, without the header: for 2 MiB + 100
            // bytes it is MiB - 12, then 2 MiB - 12, then 2 MiB + 100. An empty payload still
            // reports once, with 0, because its header is a write of its own.
            expectedProgress.push_back(payload.size());
        }
        EXPECT_TRUE(payload == source);
        EXPECT_EQ(progress, expectedProgress);
        Command header =
            parseCommand(std::vector<std::uint8_t>(link->writes[1].begin(), link->writes[1].begin() + 12));
        EXPECT_EQ(header.length, 12 + c.payload);
        EXPECT_EQ(header.type, 2);
        EXPECT_EQ(header.code, MTPOp::sendObject);
        // The data container repeats the ID of the command it belongs to.
        EXPECT_EQ(header.tid, parseCommand(link->writes[0]).tid);
    }
}

// The length field has 32 bits and counts the header, so it saturates instead of wrapping.
// 0xFFFFFFF2 + 12 still fits as 0xFFFFFFFE; 0xFFFFFFF3 + 12 is exactly 0xFFFFFFFF, and 5 GiB is
// announced with that same value.
TEST_F(MTPDeviceTransactions, DataOutLengthsBeyond32Bits) {
    const std::pair<std::uint64_t, std::uint32_t> cases[] = {
        {0xFFFFFFF2, 0xFFFFFFFE},
        {0xFFFFFFF3, 0xFFFFFFFF},
        {std::uint64_t{5} << 30, 0xFFFFFFFF},
    };
    for (const auto &[size, announced] : cases) {
        SCOPED_TRACE(size);
        makeDevice();
        open();
        // Only the first chunk is needed: the transfer is stopped after it.
        std::stop_source stop;
        // The source claims to have filled the buffer without touching it, because only the header
        // is examined. Requesting the stop from the progress callback lets exactly one data write
        // through.
        MTPDevice::Outgoing outgoing(
            size, [](std::span<std::uint8_t> into) { return static_cast<std::int64_t>(into.size()); },
            [&](std::uint64_t) { stop.request_stop(); });
        EXPECT_THROW(onQueue([&] { MTPDeviceProbe::transact(*device, MTPOp::sendObject, {}, &outgoing); },
                             stop.get_token()),
                     MTPError);
        // The command and one data write; the stop is honoured before a second chunk goes out.
        ASSERT_EQ(link->writes.size(), 2u);
        EXPECT_EQ(
            parseCommand(std::vector<std::uint8_t>(link->writes[1].begin(), link->writes[1].begin() + 12))
                .length,
            announced);
    }
}

// Pins the byte layout: length 15 (12 + 3), type 2, operation code and transaction ID 2, all
// little-endian, followed directly by the payload.
TEST_F(MTPDeviceTransactions, OutgoingBytesSendsTheWholeArray) {
    open();
    MTPDevice::Outgoing outgoing(std::vector<std::uint8_t>{1, 2, 3});
    link->thenResponse(MTPResponseCode::ok);
    transact(MTPOp::setObjectPropValue, {5, 0xDC07}, &outgoing);
    EXPECT_THAT(link->writes[1], ElementsAre(15, 0, 0, 0, 2, 0, 0x04, 0x98, 2, 0, 0, 0, 1, 2, 3));
}

// However the device splits its answer over reads, the sink must get the same payload and the
// caller the same response. The cases vary where reads end, whether the response shares a read
// with data, and whether the length is announced.
TEST_F(MTPDeviceTransactions, DataInPhases) {
    const std::vector<std::uint8_t> small = pattern(3000);
    const std::vector<std::uint8_t> large = pattern(3 * MiB + 100);
    // Builds the first read of a data phase: a header plus payload[from, to). The length argument
    // replaces the announced length when more data follows in later reads, as in 3012 for a
    // 3000-byte payload whose first read holds only 1000.
    auto data = [](const std::vector<std::uint8_t> &payload, std::size_t from, std::size_t to,
                   std::optional<std::uint32_t> length = std::nullopt) {
        // Capturing by value gives each scripted read its own copy of the payload, so it does not
        // depend on the caller's arguments when it runs. The transaction ID is passed in at read
        // time, as the device chooses it.
        return [=](std::uint32_t tid) {
            return container(2, MTPOp::getObject, tid,
                             std::vector<std::uint8_t>(payload.begin() + from, payload.begin() + to), length);
        };
    };
    // A continuation read is bare payload; only the first read of a data phase has a header.
    auto part = [](const std::vector<std::uint8_t> &payload, std::size_t from, std::size_t to) {
        return [=](std::uint32_t) {
            return std::vector<std::uint8_t>(payload.begin() + from, payload.begin() + to);
        };
    };
    auto response = [](std::uint32_t tid) { return responseContainer(MTPResponseCode::ok, tid, {42}); };
    // Appends the response container to a read, so the device has to split the bytes at the
    // announced data length and parse the surplus as the response.
    auto withResponse = [response](ScriptedLink::Read read) {
        return [=](std::uint32_t tid) { return concat(read(tid), response(tid)); };
    };
    // The largest payload the first read of an unannounced length can carry.
    const std::size_t firstFull = MiB - 12;

    struct Case {
        const char *name;
        std::vector<ScriptedLink::Read> reads;
        std::vector<std::uint8_t> expected;
    };
    // For an unannounced length, firstFull + 2 MiB is 3 MiB - 12. The large payload of 3 MiB + 100
    // therefore leaves 112 bytes, a short read that ends the phase; in the neighbouring case an
    // empty read ends it instead. Up to three empty reads before the data are tolerated here.
    const Case cases[] = {
        {"data and response in one read", {withResponse(data(small, 0, 3000))}, small},
        {"data over three reads",
         {data(small, 0, 1000, 3012), part(small, 1000, 2000), part(small, 2000, 3000), response},
         small},
        {"response in the surplus of the last data read",
         {data(small, 0, 1000, 3012), withResponse(part(small, 1000, 3000))},
         small},
        {"empty reads before the data",
         {part(small, 0, 0), part(small, 0, 0), part(small, 0, 0), data(small, 0, 3000), response},
         small},
        {"an empty data phase", {data(small, 0, 0), response}, {}},
        {"unannounced length: full reads, then an empty one",
         {data(large, 0, firstFull, unknownLength), part(large, firstFull, firstFull + MiB),
          part(large, firstFull + MiB, firstFull + 2 * MiB), part(large, 0, 0), response},
         std::vector<std::uint8_t>(large.begin(), large.begin() + firstFull + 2 * MiB)},
        {"unannounced length: full reads, then a short one",
         {data(large, 0, firstFull, unknownLength), part(large, firstFull, firstFull + MiB),
          part(large, firstFull + MiB, firstFull + 2 * MiB), part(large, firstFull + 2 * MiB, large.size()),
          response},
         large},
        {"unannounced length in one short read", {data(small, 0, 3000, unknownLength), response}, small},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        makeDevice();
        open();
        for (const ScriptedLink::Read &read : c.reads)
            link->then(read);
        link->thenResponse(MTPResponseCode::generalError); // must stay unread
        Collected received;
        MTPDevice::Response answer = transact(MTPOp::getObject, {9}, nullptr, received.sink());
        // The parameter 42 shows that the response was parsed from the right bytes, even when it
        // arrived behind data.
        EXPECT_EQ(answer, (MTPDevice::Response{MTPResponseCode::ok, 2, {42}}));
        EXPECT_EQ(received.bytes.size(), c.expected.size());
        EXPECT_TRUE(received.bytes == c.expected);
        // Only the generalError reply may remain; fewer would mean that the device read beyond the
        // response.
        EXPECT_EQ(link->reads.size(), 1u);
        EXPECT_THAT(link->cancels, IsEmpty());
    }
}

// A device that refuses an operation sends its response where data was expected. This is a valid
// end of the transaction: the sink gets nothing, and the link stays usable without a cancel.
TEST_F(MTPDeviceTransactions, AnAnswerWithoutDataIsTheResponse) {
    open();
    link->thenResponse(MTPResponseCode::accessDenied);
    Collected received;
    EXPECT_EQ(transact(MTPOp::getObjectInfo, {9}, nullptr, received.sink()).code,
              MTPResponseCode::accessDenied);
    EXPECT_THAT(received.bytes, IsEmpty());

    link->thenResponse(MTPResponseCode::accessDenied);
    // transact hands back a refusal as a response code, while fetch turns the same answer into an
    // MTPError.
    std::optional<MTPError> error =
        mtpErrorOf([&] { onQueue([&] { MTPDeviceProbe::fetch(*device, MTPOp::getObjectInfo, {9}); }); });
    EXPECT_EQ(error, MTPError::response(MTPOp::getObjectInfo, MTPResponseCode::accessDenied));
    MTPDiagnostics after = diagnostics();
    // Both refusals have run by now, yet a single record is expected.
    ASSERT_EQ(after.recentErrors.size(), 1u);
    EXPECT_EQ(after.recentErrors[0],
              (MTPDiagnostics::ErrorRecord{clock->now(), MTPOp::getObjectInfo, MTPResponseCode::accessDenied,
                                           "Access denied"}));
    EXPECT_FALSE(after.needsReconnect);
    EXPECT_THAT(link->cancels, IsEmpty());
}

// After any of these faults the position in the byte stream is no longer known. Each one must
// therefore cancel the transaction, close the session, ask for a reconnect and leave one record
// without a response code.
TEST_F(MTPDeviceTransactions, LinkAndProtocolFaults) {
    auto bytes = [](std::vector<std::uint8_t> b) { return [b](std::uint32_t) { return b; }; };
    auto empty = bytes({});
    auto ok = [](std::uint32_t tid) { return responseContainer(MTPResponseCode::ok, tid); };
    struct Case {
        bool dataIn;
        std::vector<ScriptedLink::Read> reads;
        MTPError expected;
    };
    // Four empty reads use up the patience for a reply, so the ok queued behind them does not
    // help. Length 8 is refused for being below the 12-byte header. Length 112 promises 100 bytes
    // but only 50 arrive before an empty read, whereas 62 is satisfied by its 50 bytes and the
    // fault lies in the 3-byte response after it. The case without reads runs into the link's
    // timeout.
    const Case cases[] = {
        {true, {bytes({1, 2, 3, 4, 5})}, MTPError::protocolError("Short container (5 bytes)")},
        {true, {empty, empty, empty, empty, ok}, MTPError::protocolError("Short container (0 bytes)")},
        {true,
         {[](std::uint32_t tid) { return container(4, 0x4002, tid, {}); }},
         MTPError::protocolError("Unexpected container type 4")},
        {true,
         {[](std::uint32_t tid) { return container(2, MTPOp::getObject, tid, {}, 8); }},
         MTPError::protocolError("Bad data length 8")},
        {true,
         {[](std::uint32_t tid) { return container(2, MTPOp::getObject, tid, pattern(50), 112); }, empty},
         MTPError::protocolError("Data phase ended early")},
        {true,
         {[](std::uint32_t tid) { return container(2, MTPOp::getObject, tid, pattern(50), 62); },
          bytes({3, 0, 0})},
         MTPError::protocolError("Dataset truncated")},
        {false, {empty, empty, empty, empty, ok}, MTPError::protocolError("No response from device")},
        {false,
         {[](std::uint32_t tid) { return container(2, MTPOp::getObject, tid, pattern(8)); }},
         MTPError::protocolError("Expected a response container, got type 2")},
        {false,
         {[](std::uint32_t tid) { return container(3, MTPResponseCode::ok, tid, {}, 11); }},
         MTPError::protocolError("Expected a response container, got type 3")},
        {false, {bytes({12, 0, 0, 0, 3, 0, 1, 0x20})}, MTPError::protocolError("Dataset truncated")},
        {false,
         {[](std::uint32_t tid) { return responseContainer(MTPResponseCode::ok, tid - 1); }},
         MTPError::protocolError("Response for transaction 1, expected 2")},
        {false, {}, MTPError::transport("Timed out waiting for the phone")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected.description());
        makeDevice();
        open();
        for (const ScriptedLink::Read &read : c.reads)
            link->then(read);
        Collected received;
        // A null sink means that no data phase is expected, so the first container must already be
        // the response; type 2 is then a fault.
        std::optional<MTPError> error = mtpErrorOf(
            [&] { transact(MTPOp::getObject, {9}, nullptr, c.dataIn ? received.sink() : nullptr); });
        EXPECT_EQ(error, c.expected);
        MTPDiagnostics after = diagnostics();
        EXPECT_TRUE(after.needsReconnect);
        EXPECT_FALSE(after.sessionOpen);
        ASSERT_EQ(after.recentErrors.size(), 1u);
        EXPECT_EQ(after.recentErrors[0],
                  (MTPDiagnostics::ErrorRecord{clock->now(), MTPOp::getObject, std::nullopt,
                                               c.expected.description()}));
        EXPECT_THAT(link->cancels, ElementsAre(2u));
    }
}

// The ID is taken before the command is written, so even a failed first write leads to a cancel
// for transaction 2.
TEST_F(MTPDeviceTransactions, AFailedCommandWriteMarksTheLink) {
    open();
    link->failingWrite = 0;
    EXPECT_EQ(mtpErrorOf([&] { transact(MTPOp::getStorageIDs); }),
              MTPError::transport("Timed out waiting for the phone"));
    EXPECT_TRUE(diagnostics().needsReconnect);
    EXPECT_THAT(link->cancels, ElementsAre(2u));
}

// The parameter count follows from the smaller of the announced length and the bytes that arrived:
// subtract the 12-byte header and divide by 4, rounding down. Length 16 allows one parameter
// although three arrived; 17 bytes under a length of 24 also give one, and 15 bytes give none.
TEST_F(MTPDeviceTransactions, ResponseParameters) {
    // Overwrites the length field in a copy, leaving the shared container intact for the other
    // cases.
    auto withLength = [](std::vector<std::uint8_t> bytes, std::uint32_t length) {
        std::memcpy(bytes.data(), &length, 4);
        return bytes;
    };
    const std::vector<std::uint8_t> three = responseContainer(MTPResponseCode::ok, 5, {1, 2, 3});
    struct Case {
        const char *name;
        std::vector<std::uint8_t> bytes;
        std::vector<std::uint32_t> params;
    };
    const Case cases[] = {
        {"as many as announced", three, {1, 2, 3}},
        {"none", responseContainer(MTPResponseCode::ok, 5), {}},
        {"the length allows fewer than arrived", withLength(three, 16), {1}},
        {"fewer arrived than the length allows",
         withLength(std::vector<std::uint8_t>(three.begin(), three.begin() + 17), 24),
         {1}},
        {"an unannounced length counts what arrived", withLength(three, 0xFFFFFFFF), {1, 2, 3}},
        {"a part of a parameter is dropped",
         withLength(std::vector<std::uint8_t>(three.begin(), three.begin() + 15), 15),
         {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MTPDevice::Response response = MTPDeviceProbe::parseResponse(c.bytes);
        EXPECT_EQ(response.code, MTPResponseCode::ok);
        EXPECT_EQ(response.transactionID, 5u);
        EXPECT_EQ(response.params, c.params);
    }
}

// The value is read as exactly 8 little-endian bytes, and a shorter dataset is an error rather
// than a smaller number.
TEST_F(MTPDeviceTransactions, FetchPropertyU64) {
    open();
    MTPWriter value;
    value.u64(0x123456789AULL);
    link->then(
        [&](std::uint32_t tid) { return container(2, MTPOp::getObjectPropValue, tid, value.bytes()); });
    link->thenResponse(MTPResponseCode::ok);
    EXPECT_EQ(onQueue([&] { return MTPDeviceProbe::fetchPropertyU64(*device, 77, 0xDC04); }),
              0x123456789AULL);
    EXPECT_EQ(parseCommand(link->writes[0]).params, (std::vector<std::uint32_t>{77, 0xDC04}));

    // Four bytes in a well-formed container with an ok response: the transfer succeeds, and it is
    // the decoding of the value that fails.
    link->then([&](std::uint32_t tid) { return container(2, MTPOp::getObjectPropValue, tid, pattern(4)); });
    link->thenResponse(MTPResponseCode::ok);
    EXPECT_EQ(mtpErrorOf([&] { onQueue([&] { MTPDeviceProbe::fetchPropertyU64(*device, 77, 0xDC04); }); }),
              MTPError::protocolError("Dataset truncated"));
}

// With no announced length and nothing but full reads, only the dataset limit can end the
// transfer. The test checks that it stops in time and that memory stays bounded on the way.
TEST_F(MTPDeviceTransactions, ADatasetOfUnstatedLengthThatNeverEndsIsRefused) {
    constexpr std::size_t limit = 4 * MiB;
    open();
    // The limit must be lowered before fetch starts; 4 MiB keeps the number of reads needed small.
    onQueue([&] { MTPDeviceProbe::setDatasetLimit(*device, limit); });
    link->then([&](std::uint32_t tid) {
        return container(2, MTPOp::getObjectPropList, tid, std::vector<std::uint8_t>(MiB - 12, 0x5A),
                         unknownLength);
    });
    // Each reply is built only when it is read, so queuing 300 of them does not allocate 300
    // buffers.
    for (int read = 0; read < 300; ++read)
        link->then([](std::uint32_t) { return std::vector<std::uint8_t>(MTPTransport::bufferSize, 0x5A); });
    std::optional<MTPError> error;
    {
        // Lives only around the fetch, so the bound covers the collected dataset together with its
        // growth and the read buffers.
        const AllocationPeak peak;
        error = mtpErrorOf([&] {
            onQueue([&] { MTPDeviceProbe::fetch(*device, MTPOp::getObjectPropList, {1, 0, 0xDC07}); });
        });
        EXPECT_LE(peak.bytes(), 3 * limit);
    }
    EXPECT_EQ(error, MTPError::protocolError("Dataset too large"));
    EXPECT_THAT(link->cancels, ElementsAre(2u));
    // The first read brings MiB - 12 bytes and later ones 1 MiB each. Four reads hold 4 MiB - 12,
    // still within the limit, and the fifth passes it. Of 301 queued replies 296 remain, which is
    // 300 - 4.
    EXPECT_EQ(link->reads.size(), 300u - limit / MiB) << "it stopped reading once the limit was passed";
}

// The caller gets the sink's own exception, not an MTPError, and the record keeps its text behind
// a prefix. Unlike a link fault, this one is settled by the cancel alone, without a reconnect.
TEST_F(MTPDeviceTransactions, ASinkFailureCancelsAndReachesTheCaller) {
    open();
    link->then([](std::uint32_t tid) { return container(2, MTPOp::getObject, tid, pattern(100)); });
    MTPDevice::Sink failing = [](std::span<const std::uint8_t>) {
        throw std::runtime_error("No space left on device");
    };
    EXPECT_THROW(transact(MTPOp::getObject, {9}, nullptr, failing), std::runtime_error);
    MTPDiagnostics after = diagnostics();
    ASSERT_EQ(after.recentErrors.size(), 1u);
    EXPECT_EQ(after.recentErrors[0].message, "Receiver failed: No space left on device");
    EXPECT_EQ(after.recentErrors[0].responseCode, std::nullopt);
    EXPECT_FALSE(after.needsReconnect);
    EXPECT_THAT(link->cancels, ElementsAre(2u));
}

// Cancelling is the caller's choice, not a failure: the device is told on the wire, but nothing is
// recorded and the link remains usable.
TEST_F(MTPDeviceTransactions, CancellationCancelsOnTheWireAndIsNotRecorded) {
    struct Case {
        const char *name;
        bool dataOut;
    };
    for (const Case &c : {Case{"during a data-out phase", true}, Case{"in a sink", false}}) {
        SCOPED_TRACE(c.name);
        makeDevice();
        open();
        // A stop_source cannot be reset once a stop was requested, so each case needs its own.
        std::stop_source stop;
        std::vector<std::uint8_t> source = pattern(3 * MiB);
        MTPDevice::Outgoing outgoing(
            source.size(),
            [&, offset = std::size_t{0}](std::span<std::uint8_t> into) mutable -> std::int64_t {
                std::memcpy(into.data(), source.data() + offset, into.size());
                offset += into.size();
                return static_cast<std::int64_t>(into.size());
            },
            [&](std::uint64_t) { stop.request_stop(); });
        MTPDevice::Sink sink = [&](std::span<const std::uint8_t>) {
            stop.request_stop();
            // Takes no token: it finds the one passed to onQueue below, so the sink has to run
            // within that call.
            throwIfCancelled();
        };
        link->then([](std::uint32_t tid) { return container(2, MTPOp::getObject, tid, pattern(100)); });
        std::optional<MTPError> error = mtpErrorOf([&] {
            onQueue(
                [&] {
                    if (c.dataOut)
                        MTPDeviceProbe::transact(*device, MTPOp::sendObject, {}, &outgoing);
                    else
                        MTPDeviceProbe::transact(*device, MTPOp::getObject, {9}, nullptr, sink);
                },
                stop.get_token());
        });
        EXPECT_EQ(error, MTPError::cancelled());
        EXPECT_THAT(link->cancels, ElementsAre(2u));
        MTPDiagnostics after = diagnostics();
        EXPECT_THAT(after.recentErrors, IsEmpty());
        EXPECT_FALSE(after.needsReconnect);
        if (c.dataOut)
            EXPECT_EQ(link->writes.size(), 2u) << "the command and the first chunk only";
    }
}

// The source delivers 100 of the 500 promised bytes and then returns 0, which means the end. The
// header has already committed to a length, so a shorter transfer cannot be passed off as
// complete.
TEST_F(MTPDeviceTransactions, ASourceThatEndsEarly) {
    open();
    // The counter is kept in the mutable lambda: the first call gives 100 bytes, later ones 0.
    MTPDevice::Outgoing outgoing(500, [calls = 0](std::span<std::uint8_t> into) mutable -> std::int64_t {
        if (calls++ > 0)
            return 0;
        std::fill(into.begin(), into.begin() + 100, 1);
        return 100;
    });
    EXPECT_EQ(mtpErrorOf([&] { transact(MTPOp::sendObject, {}, &outgoing); }),
              MTPError::protocolError("Source ended before 500 bytes were sent"));
    MTPDiagnostics after = diagnostics();
    ASSERT_EQ(after.recentErrors.size(), 1u);
    EXPECT_EQ(after.recentErrors[0].message, "Source ended early");
    EXPECT_THAT(link->cancels, ElementsAre(2u));
    // The chunk is filled completely before it is written, so the shortage is noticed while the
    // header and the 100 bytes are still in memory.
    EXPECT_EQ(link->writes.size(), 1u) << "nothing of the data phase was sent";
}

// Without open() the operation fails before any transport is made, and this is reported to the
// caller without leaving a record.
TEST_F(MTPDeviceTransactions, WithoutATransportNothingIsSent) {
    EXPECT_EQ(mtpErrorOf([&] { transact(MTPOp::getStorageIDs); }), MTPError::notConnected());
    EXPECT_THAT(diagnostics().recentErrors, IsEmpty());
    EXPECT_EQ(link->transportsMade, 0);
}
