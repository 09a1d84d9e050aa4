#include "MTPKit/device/MTPDevice.h"

#include "MTPKit/codec/MTPOp.h"
#include "MTPKit/codec/MTPResponseCode.h"
#include "MTPKit/runtime/MTPError.h"

#include <utility>

namespace mtpkit {

namespace {

constexpr std::uint32_t sessionID = 1;
constexpr Seconds sessionTimeout{30};
constexpr Seconds closeTimeout{2};

bool isLinkFailure(const MTPError &error) {
    return error.kind() == MTPError::Kind::transport || error.kind() == MTPError::Kind::protocolError;
}

// The waits before the retries of a phone that refuses OpenSession, and whether the
// phone is reset before each: a busy phone often only needs a moment, a stuck one more.
struct Rung {
    bool reset;
    Seconds wait;
};
constexpr Rung openRetryLadder[] = {{false, Seconds(0.5)}, {true, Seconds(1.0)}, {true, Seconds(1.5)}};

} // namespace

MTPDeviceInfo MTPDevice::open() {
    if (!transport)
        transport = transportFactory(activity_);
    try {
        return startSession();
    } catch (...) {
        // Without a session and the phone's description the link is of no use: it stays
        // marked, so the next operation reconnects instead of running without a session.
        needsReconnect = true;
        throw;
    }
}

MTPDeviceInfo MTPDevice::startSession() {
    std::uint16_t code;
    try {
        code = openSession();
    } catch (const MTPError &error) {
        if (!isLinkFailure(error))
            throw;
        transport->resetDevice();
        code = openSession();
    }

    for (const Rung &rung : openRetryLadder) {
        if (code == MTPResponseCode::ok || code == MTPResponseCode::sessionAlreadyOpen)
            break;
        if (rung.reset)
            transport->resetDevice();
        clock->sleep(rung.wait);
        code = openSession();
    }
    if (code == MTPResponseCode::sessionAlreadyOpen)
        code = openSessionAfterAlreadyOpen();
    if (code != MTPResponseCode::ok) {
        recordError(MTPOp::openSession, code, MTPResponseCode::describe(code));
        throw MTPError::response(MTPOp::openSession, code);
    }

    std::vector<std::uint8_t> data = fetch(MTPOp::getDeviceInfo, {}, sessionTimeout);
    MTPDeviceInfo info = MTPDeviceInfo::decode(data);
    setDeviceInfo(info);
    return info;
}

std::uint16_t MTPDevice::openSession() {
    needsReconnect = false;
    return transact(MTPOp::openSession, {sessionID}, nullptr, {}, sessionTimeout).code;
}

// The phone kept a session from an earlier connection: close it and open ours. A second
// "already open" means the phone holds a session we may use.
std::uint16_t MTPDevice::openSessionAfterAlreadyOpen() {
    try {
        transact(MTPOp::closeSession, {}, nullptr, {}, sessionTimeout);
    } catch (const MTPError &) {
        // Whatever the phone made of it, OpenSession tells; a link that failed here stays
        // marked for reconnection.
    }
    std::uint16_t code = transact(MTPOp::openSession, {sessionID}, nullptr, {}, sessionTimeout).code;
    return code == MTPResponseCode::sessionAlreadyOpen ? MTPResponseCode::ok : code;
}

void MTPDevice::close() {
    if (!transport)
        return;
    if (!needsReconnect) {
        try {
            transact(MTPOp::closeSession, {}, nullptr, {}, closeTimeout);
        } catch (const MTPError &) {
            // The interface is given up anyway.
        }
    }
    transport->close();
    transport.reset();
}

void MTPDevice::ensureReady() {
    if (!transport)
        throw MTPError::notConnected();
    if (!needsReconnect)
        return;
    transport->close();
    transport.reset();
    open();
}

} // namespace mtpkit
