/*
 * Drives the opening, closing and reconnecting of an MTPDevice against a link whose answers are
 * scripted in order, then compares the operations written, the waits, the resets and the
 * diagnostics. Opening is a ladder of OpenSession attempts followed by GetDeviceInfo. A fault in a
 * later transaction marks the link, and ensureReady() then replaces the transport and climbs the
 * ladder again. Answers are queued before the call that consumes them, and the recorded writes are
 * cleared where only later ones matter. One test uses the simulated phone instead, because there a
 * reset really ends the session.
 */
#include "MTPKit/codec/MTPOp.h"
#include "MTPKit/codec/MTPResponseCode.h"
#include "MTPKit/runtime/MTPError.h"
#include "MTPKit/tests/DatasetBytes.h"
#include "MTPKit/tests/MTPErrorOf.h"
#include "MTPKit/tests/PhoneDeviceTest.h"
#include "MTPKit/tests/ScriptedDeviceTest.h"

#include <gmock/gmock.h>

#include <string>

using namespace mtpkit;
using namespace mtpkit::test;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

using MTPDeviceSession = ScriptedDeviceTest;

constexpr std::uint16_t busy = MTPResponseCode::deviceBusy;
constexpr std::uint16_t alreadyOpen = MTPResponseCode::sessionAlreadyOpen;
constexpr std::uint16_t ok = MTPResponseCode::ok;

// Reads each write as a command, so it suits only exchanges that send no data phase: a dataset
// going out would be a write of its own.
std::vector<std::uint16_t> opsOnTheWire(const ScriptedLink &link) {
    std::vector<std::uint16_t> ops;
    for (const std::vector<std::uint8_t> &write : link.writes)
        ops.push_back(parseCommand(write).code);
    return ops;
}

} // namespace

TEST_F(MTPDeviceSession, OpeningLadder) {
    using Read = std::function<void(ScriptedLink &)>;
    // The code is captured by value because the returned function runs later, when the case's
    // script is played.
    auto answer = [](std::uint16_t code) { return Read([code](ScriptedLink &l) { l.thenResponse(code); }); };
    const Read timeOut = [](ScriptedLink &l) { l.thenTimeOut(); };
    // A data container with the right transaction number, where OpenSession expects a response.
    const Read garbage = [](ScriptedLink &l) {
        l.then([](std::uint32_t tid) { return container(2, 0, tid, {}); });
    };
    // Takes two reads, the data and then the response, because GetDeviceInfo has a data phase.
    const Read deviceInfo = [](ScriptedLink &l) {
        l.then([](std::uint32_t tid) {
            return container(2, MTPOp::getDeviceInfo, tid, datasets::deviceInfo({.operations = {}}));
        });
        l.thenResponse(MTPResponseCode::ok);
    };
    constexpr std::uint16_t open = MTPOp::openSession, close = MTPOp::closeSession,
                            info = MTPOp::getDeviceInfo;
    struct Case {
        const char *name;
        // Queued in full before open() runs, with one entry for each operation listed in `ops`.
        std::vector<Read> script;
        std::vector<std::uint16_t> ops;
        std::vector<double> sleeps;
        int resets;
        std::optional<MTPError> error;
    };
    // The cases fix these rules. A refusal is retried after 0.5, 1.0 and 1.5 seconds, four
    // attempts in all, with two resets by the end. A session already open is closed and opened
    // again without a wait; a second "already open" then counts as success, and another refusal
    // ends the opening. A missing or garbled answer to the first OpenSession costs one reset and
    // starts the ladder over, but a time-out after a busy answer ends it.
    const Case cases[] = {
        {"opens at once", {answer(ok), deviceInfo}, {open, info}, {}, 0, {}},
        {"busy once", {answer(busy), answer(ok), deviceInfo}, {open, open, info}, {0.5}, 0, {}},
        {"busy until the last rung",
         {answer(busy), answer(busy), answer(busy), answer(ok), deviceInfo},
         {open, open, open, open, info},
         {0.5, 1.0, 1.5},
         2,
         {}},
        {"always busy",
         {answer(busy), answer(busy), answer(busy), answer(busy)},
         {open, open, open, open},
         {0.5, 1.0, 1.5},
         2,
         MTPError::response(open, busy)},
        {"always refused",
         {answer(0x2002), answer(0x2002), answer(0x2002), answer(0x2002)},
         {open, open, open, open},
         {0.5, 1.0, 1.5},
         2,
         MTPError::response(open, 0x2002)},
        {"already open",
         {answer(alreadyOpen), answer(ok), answer(ok), deviceInfo},
         {open, close, open, info},
         {},
         0,
         {}},
        {"already open twice",
         {answer(alreadyOpen), answer(ok), answer(alreadyOpen), deviceInfo},
         {open, close, open, info},
         {},
         0,
         {}},
        {"already open, whatever CloseSession answers",
         {answer(alreadyOpen), answer(0x2003), answer(ok), deviceInfo},
         {open, close, open, info},
         {},
         0,
         {}},
        {"already open after busy",
         {answer(busy), answer(alreadyOpen), answer(ok), answer(ok), deviceInfo},
         {open, open, close, open, info},
         {0.5},
         0,
         {}},
        {"already open, then refused",
         {answer(alreadyOpen), answer(ok), answer(0x2002)},
         {open, close, open},
         {},
         0,
         MTPError::response(open, 0x2002)},
        {"first OpenSession times out", {timeOut, answer(ok), deviceInfo}, {open, open, info}, {}, 1, {}},
        {"first OpenSession answered with garbage",
         {garbage, answer(ok), deviceInfo},
         {open, open, info},
         {},
         1,
         {}},
        {"both OpenSessions time out",
         {timeOut, timeOut},
         {open, open},
         {},
         1,
         MTPError::transport("Timed out waiting for the phone")},
        {"a time-out, then busy",
         {timeOut, answer(busy), answer(ok), deviceInfo},
         {open, open, open, info},
         {0.5},
         1,
         {}},
        {"busy, then a time-out ends the ladder",
         {answer(busy), timeOut},
         {open, open},
         {0.5},
         0,
         MTPError::transport("Timed out waiting for the phone")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        makeDevice();
        for (const Read &read : c.script)
            read(*link);
        std::optional<MTPError> error = mtpErrorOf([&] { onQueue([&] { device->open(); }); });
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(opsOnTheWire(*link), c.ops);
        for (const std::vector<std::uint8_t> &write : link->writes) {
            Command command = parseCommand(write);
            // OpenSession is sent outside a session, so its transaction number is 0 on each
            // attempt; the parameter is the number of the session to open.
            if (command.code == open) {
                EXPECT_EQ(command.tid, 0u);
                EXPECT_EQ(command.params, std::vector<std::uint32_t>{1});
            }
        }
        std::vector<double> sleeps;
        for (Seconds sleep : clock->sleeps())
            sleeps.push_back(sleep.count());
        EXPECT_EQ(sleeps, c.sleeps);
        EXPECT_EQ(link->resets, c.resets);
        // Resets and retries work on the transport already made and do not ask for a second one.
        EXPECT_EQ(link->transportsMade, 1);
        MTPDiagnostics after = diagnostics();
        EXPECT_TRUE(after.interfaceOpen) << "a failed open keeps the transport";
        EXPECT_EQ(after.sessionOpen, !c.error);
        EXPECT_EQ(device->deviceInfo().has_value(), !c.error);
        // Even four busy answers leave a single record, for the error that ended the opening.
        if (c.error && c.error->kind() == MTPError::Kind::response) {
            std::uint16_t code = *c.error->responseCode();
            EXPECT_THAT(after.recentErrors, ElementsAre(MTPDiagnostics::ErrorRecord{
                                                clock->now(), open, code, MTPResponseCode::describe(code)}));
        }
    }
}

TEST_F(MTPDeviceSession, AFailedCloseInsideTheLadderLeavesTheLinkMarked) {
    // The script is a session already open, no answer to CloseSession, then a second OpenSession
    // and device information that go well. open() returns without an error, yet the time-out keeps
    // the link marked, so the session does not count as open and a reconnect is still due.
    link->thenResponse(alreadyOpen);
    link->thenTimeOut();
    link->thenResponse(ok);
    link->then([](std::uint32_t tid) {
        return container(2, MTPOp::getDeviceInfo, tid, datasets::deviceInfo({.operations = {}}));
    });
    link->thenResponse(ok);
    onQueue([this] { device->open(); });
    MTPDiagnostics after = diagnostics();
    EXPECT_TRUE(after.needsReconnect);
    EXPECT_FALSE(after.sessionOpen);
    EXPECT_EQ(after.recentErrors.size(), 1u);
}

TEST_F(MTPDeviceSession, OpenReadsTheDeviceInfo) {
    EXPECT_EQ(device->queue().label(), "Corvane.MTP.7");
    EXPECT_EQ(diagnostics(), MTPDiagnostics{});

    // GetObject is listed twice but counted once, which gives 3 supported operations.
    link->thenOpens({MTPOp::getDeviceInfo, MTPOp::getObject, MTPOp::getPartialObject64, MTPOp::getObject});
    MTPDeviceInfo info = onQueue([this] { return device->open(); });
    EXPECT_EQ(info.model, datasets::DeviceInfoFields{}.model);
    EXPECT_EQ(device->deviceInfo(), info);
    MTPDiagnostics after = diagnostics();
    EXPECT_TRUE(after.interfaceOpen);
    EXPECT_TRUE(after.sessionOpen);
    EXPECT_FALSE(after.needsReconnect);
    // OpenSession had number 0 and GetDeviceInfo 1.
    EXPECT_EQ(after.lastTransactionID, 1u);
    EXPECT_EQ(after.mtpExtension, "microsoft.com: 1.0;");
    EXPECT_EQ(after.supportedOperations, 3);
    EXPECT_TRUE(after.supportsPartialRead);
    EXPECT_THAT(after.recentErrors, IsEmpty());
}

TEST_F(MTPDeviceSession, SupportsPartialRead) {
    EXPECT_FALSE(device->supportsPartialRead()) << "without device information";
    // Either operation is enough on its own, the 32-bit GetPartialObject as well as the 64-bit
    // one.
    const std::pair<std::vector<std::uint16_t>, bool> cases[] = {
        {{}, false},
        {{MTPOp::getObject, MTPOp::getThumb}, false},
        {{MTPOp::getPartialObject64}, true},
        {{MTPOp::getPartialObject}, true},
    };
    for (const auto &[operations, supported] : cases) {
        makeDevice();
        open(operations);
        EXPECT_EQ(device->supportsPartialRead(), supported);
    }
}

TEST_F(MTPDeviceSession, ATransportThatCannotBeMadeReachesTheCallerUnchanged) {
    const MTPError inUse = MTPError::deviceInUse(USBOwner{"Photo Tool", 4242});
    // Makes the creation of the transport fail with this error. That comes before any transaction,
    // so nothing is recorded and no interface is held.
    link->unplugged = inUse;
    EXPECT_EQ(mtpErrorOf([&] { onQueue([&] { device->open(); }); }), inUse);
    MTPDiagnostics after = diagnostics();
    EXPECT_FALSE(after.interfaceOpen);
    EXPECT_THAT(after.recentErrors, IsEmpty());
}

TEST_F(MTPDeviceSession, Closing) {
    struct Case {
        const char *name;
        std::function<void(MTPDeviceSession &)> arrange;
        // Holds what close() alone writes: the fixture's open() leaves the list of writes empty,
        // and the faulted case clears it by hand.
        std::vector<std::uint16_t> ops;
        int closes;
    };
    const Case cases[] = {
        {"an open session is ended first",
         [](MTPDeviceSession &t) {
             t.open();
             t.link->thenResponse(ok);
         },
         {MTPOp::closeSession},
         1},
        {"an unanswered CloseSession does not keep the phone",
         [](MTPDeviceSession &t) { t.open(); },
         {MTPOp::closeSession},
         1},
        {"a faulted link is only given up",
         [](MTPDeviceSession &t) {
             // The time-out faults the link, and CloseSession is then not tried on it; the
             // interface is released without another word to the phone.
             t.open();
             t.link->thenTimeOut();
             EXPECT_THROW(t.transact(MTPOp::getStorageIDs), MTPError);
             t.link->writes.clear();
         },
         {},
         1},
        {"a closed device does nothing", [](MTPDeviceSession &) {}, {}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        makeDevice();
        c.arrange(*this);
        onQueue([this] { device->close(); });
        EXPECT_EQ(opsOnTheWire(*link), c.ops);
        EXPECT_EQ(link->closes, c.closes);
        EXPECT_FALSE(diagnostics().interfaceOpen);
        onQueue([this] { device->close(); });
        EXPECT_EQ(link->closes, c.closes) << "a second close does nothing";
    }
}

TEST_F(MTPDeviceSession, CloseKeepsWhatTheSessionLearned) {
    open({MTPOp::getPartialObject});
    link->thenResponse(ok);
    onQueue([this] { device->close(); });
    MTPDiagnostics after = diagnostics();
    EXPECT_TRUE(device->deviceInfo().has_value());
    EXPECT_TRUE(device->supportsPartialRead());
    // CloseSession took number 2, after 0 and 1 for the opening. Closing ends the session but
    // leaves the count and the device information readable.
    EXPECT_EQ(after.lastTransactionID, 2u);
    EXPECT_FALSE(after.sessionOpen);
}

TEST_F(MTPDeviceSession, ReadinessReconnectsAFaultedLink) {
    auto ensureReady = [this] { onQueue([this] { MTPDeviceProbe::ensureReady(*device); }); };
    // Readiness repairs a faulted link but does not open a device that was never opened.
    EXPECT_EQ(mtpErrorOf(ensureReady), MTPError::notConnected());

    open();
    ensureReady();
    EXPECT_THAT(link->writes, IsEmpty()) << "a healthy link is used as it is";

    link->thenTimeOut();
    EXPECT_THROW(transact(MTPOp::getStorageIDs), MTPError);
    link->writes.clear();
    link->thenOpens();
    ensureReady();
    EXPECT_EQ(link->closes, 1);
    EXPECT_EQ(link->transportsMade, 2);
    EXPECT_EQ(opsOnTheWire(*link), (std::vector<std::uint16_t>{MTPOp::openSession, MTPOp::getDeviceInfo}));
    MTPDiagnostics after = diagnostics();
    EXPECT_TRUE(after.sessionOpen);
    // Numbering starts over with the new session, so GetDeviceInfo is 1 again.
    EXPECT_EQ(after.lastTransactionID, 1u);
}

TEST_F(MTPDeviceSession, ReadinessFailsWithTheReopeningsError) {
    open();
    link->thenTimeOut();
    EXPECT_THROW(transact(MTPOp::getStorageIDs), MTPError);
    // Set after the fault, so the first opening works and only the replacement transport cannot be
    // made.
    link->unplugged = MTPError::transport("No such device (it may have been disconnected)");
    EXPECT_EQ(mtpErrorOf([&] { onQueue([this] { MTPDeviceProbe::ensureReady(*device); }); }),
              *link->unplugged);
    EXPECT_FALSE(diagnostics().interfaceOpen);
    EXPECT_EQ(link->closes, 1);
    // The failed attempt gave up the interface, so the device now counts as closed and this call
    // does not try again.
    EXPECT_EQ(mtpErrorOf([&] { onQueue([this] { MTPDeviceProbe::ensureReady(*device); }); }),
              MTPError::notConnected());
}

TEST_F(MTPDeviceSession, AFailedReopeningKeepsTheLinkFaulted) {
    open();
    link->thenTimeOut();
    EXPECT_THROW(transact(MTPOp::getStorageIDs), MTPError);
    // Four busy answers use up the whole ladder. Unlike a transport that cannot be made, this
    // leaves the interface held and the link marked, so a later call can try again.
    for (int i = 0; i < 4; ++i)
        link->thenResponse(busy);
    EXPECT_EQ(mtpErrorOf([&] { onQueue([this] { MTPDeviceProbe::ensureReady(*device); }); }),
              MTPError::response(MTPOp::openSession, busy));
    MTPDiagnostics after = diagnostics();
    EXPECT_TRUE(after.interfaceOpen);
    EXPECT_TRUE(after.needsReconnect) << "no session was opened";
    EXPECT_FALSE(after.sessionOpen);

    link->writes.clear();
    link->thenOpens();
    onQueue([this] { MTPDeviceProbe::ensureReady(*device); });
    // The first opening, the failed reconnect and this one make three.
    EXPECT_EQ(link->transportsMade, 3) << "the next call reconnects";
    EXPECT_EQ(opsOnTheWire(*link), (std::vector<std::uint16_t>{MTPOp::openSession, MTPOp::getDeviceInfo}));
    EXPECT_TRUE(diagnostics().sessionOpen);
}

using SessionOnPhone = PhoneDeviceTest;

// The phone's resets in the opening ladder end its session, so a device that went on
// without reconnecting would be answered "Session not open" from then on.
TEST_F(SessionOnPhone, APhoneBusyWhileReconnectingRecoversAtTheNextCall) {
    auto storages = [this] { return onQueue([this] { return device->storages(); }); };
    // One misnumbered response faults the link. The four busy answers then meet the reconnect
    // begun by the second storages() call, and the third call reconnects again with no fault left
    // in its way.
    phone.faults().misnumberResponses(1);
    EXPECT_THROW(storages(), MTPError);
    phone.faults().answer(MTPOp::openSession, busy, 4);
    EXPECT_EQ(mtpErrorOf(storages), MTPError::response(MTPOp::openSession, busy));
    EXPECT_FALSE(phone.sessionOpen());
    EXPECT_EQ(storages().size(), 2u);
    EXPECT_TRUE(phone.sessionOpen());
}

TEST_F(MTPDeviceSession, TheErrorRingKeepsTheNewestTwenty) {
    open();
    // A refusal does not fault the link, so all 25 go through one session. The clock moves on each
    // time so that the records have different dates.
    for (std::uint16_t i = 1; i <= 25; ++i) {
        clock->advance(Seconds(1));
        link->thenResponse(0xA000 + i);
        EXPECT_THROW(onQueue([this] { MTPDeviceProbe::fetch(*device, MTPOp::getStorageIDs, {}); }), MTPError);
    }
    std::vector<MTPDiagnostics::ErrorRecord> ring = diagnostics().recentErrors;
    ASSERT_EQ(ring.size(), 20u);
    // The codes sent run from 0xA001 to 0xA019. The five oldest are pushed out, so slot 0 holds
    // 0xA006 and slot 19 holds 0xA019.
    for (std::size_t i = 0; i < ring.size(); ++i) {
        EXPECT_EQ(ring[i].responseCode, 0xA000 + 6 + i);
        EXPECT_EQ(ring[i].message, MTPResponseCode::describe(static_cast<std::uint16_t>(0xA000 + 6 + i)));
        if (i > 0)
            EXPECT_LT(ring[i - 1].date, ring[i].date);
    }
}

TEST_F(MTPDeviceSession, ReleasingTheDeviceGivesUpTheInterface) {
    open();
    // close() was not called; the interface is released when the last reference to the device
    // goes.
    device.reset();
    EXPECT_EQ(link->closes, 1);
}
