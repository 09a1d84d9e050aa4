/*
 * Checks how ContainerFraming sorts scripted reads into payload and response. feedAll runs one
 * framing to its end and returns the joined payload, the response and the number of reads used.
 * Each case of the data phase ends with a spare response that must stay unread, so a framing that
 * stops too late fails on its count even when its bytes are right.
 */
#include "MTPKit/codec/MTPOp.h"
#include "MTPKit/codec/MTPResponseCode.h"
#include "MTPKit/codec/detail/ContainerFraming.h"
#include "MTPKit/tests/ProtocolErrorOf.h"
#include "MTPKit/tests/ScriptedLink.h"

#include <gtest/gtest.h>

using namespace mtpkit;
using namespace mtpkit::test;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Small reads stand in for the transport's 1 MiB, so that full reads are cheap to write.
constexpr std::size_t buffer = 64;

Bytes operator+(Bytes first, const Bytes &second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}
// Takes the half-open range from `from` up to `to`; the bounds are not checked, so both must lie
// within the bytes.
Bytes slice(const Bytes &bytes, std::size_t from, std::size_t to) {
    return {bytes.begin() + static_cast<std::ptrdiff_t>(from),
            bytes.begin() + static_cast<std::ptrdiff_t>(to)};
}

struct Outcome {
    Bytes payload;
    Bytes response;
    std::size_t readsTaken = 0;
};

// Each part is copied out before the next feed. Reads that run out before the framing finishes
// leave the response empty, and a protocol error passes through to the caller.
Outcome feedAll(bool dataExpected, const std::vector<Bytes> &reads) {
    ContainerFraming framing(dataExpected, buffer);
    Outcome outcome;
    for (const Bytes &read : reads) {
        if (framing.finished())
            break;
        const std::span<const std::uint8_t> part = framing.feed(read);
        outcome.payload.insert(outcome.payload.end(), part.begin(), part.end());
        ++outcome.readsTaken;
    }
    if (framing.finished())
        outcome.response.assign(framing.response().begin(), framing.response().end());
    return outcome;
}

} // namespace

TEST(ContainerFraming, SplitsTheReadsIntoPayloadAndResponse) {
    const Bytes payload = pattern(150);
    const Bytes ok = responseContainer(MTPResponseCode::ok, 2, {7, 8});
    const Bytes whole = container(2, MTPOp::getObject, 2, payload);
    const Bytes small = container(2, MTPOp::getObject, 2, slice(payload, 0, 40));
    // 12 header bytes and 46 of payload make 58, which leaves 6 bytes of the 64-byte read for the
    // start of the response.
    const Bytes fillsTheFirstRead = container(2, MTPOp::getObject, 2, slice(payload, 0, buffer - 12 - 6));
    // Header and 52 payload bytes fill the read exactly. With no length stated, only a later short
    // or empty read can mark the end of the data.
    const Bytes unstated = container(2, MTPOp::getObject, 2, slice(payload, 0, buffer - 12), 0xFFFFFFFF);
    struct Case {
        const char *name;
        std::vector<Bytes> reads;
        Bytes payload;
        std::size_t readsTaken;
    };
    // In the first case 162 bytes arrive as 60, 60 and 42: each piece is shorter than the buffer,
    // yet the data goes on because the header states its length.
    const Case cases[] = {
        {"data over reads, response in the last one's surplus",
         {slice(whole, 0, 60), slice(whole, 60, 120), slice(whole, 120, whole.size()) + ok, ok},
         payload,
         3},
        {"a response cut by a read the data filled is completed from the next",
         {fillsTheFirstRead + slice(ok, 0, 6), slice(ok, 6, 10), slice(ok, 10, ok.size()), ok},
         slice(payload, 0, buffer - 12 - 6),
         3},
        {"unstated length: full reads, then a short one, then the response",
         {unstated, slice(payload, 52, 116), slice(payload, 116, 150), {}, {}, {}, ok, ok},
         payload,
         7},
        {"unstated length ending in an empty read",
         {unstated, slice(payload, 52, 116), {}, ok, ok},
         slice(payload, 0, 116),
         4},
        {"up to three empty reads before the data and again before the response",
         {{}, {}, {}, small, {}, {}, {}, ok, ok},
         slice(payload, 0, 40),
         8},
        {"a response in place of the data", {{}, ok, ok}, {}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = feedAll(true, c.reads);
        EXPECT_EQ(outcome.payload, c.payload);
        EXPECT_EQ(outcome.response, ok);
        EXPECT_EQ(outcome.readsTaken, c.readsTaken);
    }
}

TEST(ContainerFraming, WithoutADataPhaseTheFirstReadWithBytesIsTheResponse) {
    const Bytes ok = responseContainer(MTPResponseCode::ok, 2);
    const Outcome outcome = feedAll(false, {{}, {}, {}, ok + Bytes{1, 2}, ok});
    EXPECT_EQ(outcome.response, (ok + Bytes{1, 2}));
    EXPECT_EQ(outcome.readsTaken, 4u);
    // Three empty reads are put up with, as above; the fourth in a row raises the error.
    EXPECT_EQ(protocolErrorOf([] { feedAll(false, {{}, {}, {}, {}}); }), "No response from device");
}
