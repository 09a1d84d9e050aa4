/*
 * Runs one request to the phone from start to end: a command container goes out, an optional data
 * phase travels either way, and a response container comes back. transact() is the centre; it
 * numbers the request, sends it, collects the answer and turns failures into a cancelled transfer,
 * a recorded error or a mark for reconnection. fetch() and requireOK() sit on top for callers that
 * want bytes or an OK answer. The link must already have a session, except for the session
 * operations themselves, and the out buffer is shared, so command and data go strictly one after
 * the other.
 */
#include "MTPKit/device/MTPDevice.h"

#include "MTPKit/codec/MTPOp.h"
#include "MTPKit/codec/MTPReader.h"
#include "MTPKit/codec/MTPResponseCode.h"
#include "MTPKit/codec/MTPWriter.h"
#include "MTPKit/codec/detail/ContainerFraming.h"
#include "MTPKit/codec/detail/MTPContainer.h"
#include "MTPKit/runtime/AnswerTooLarge.h"
#include "MTPKit/runtime/CancellationError.h"
#include "MTPKit/runtime/MTPError.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>

namespace mtpkit {

namespace {

using namespace MTPContainer;

constexpr Seconds commandTimeout{10};
// Applies to each buffer written, not to the whole payload, so a large upload may run far longer
// than this.
constexpr Seconds dataOutTimeout{30};
constexpr Seconds propertyTimeout{30};
// Runs of data this long or longer are kept in the buffer they arrived in; copying the
// shorter ones (the end of a container) into a buffer being filled costs less than
// writing them on their own.
constexpr std::size_t keptRunLength = MTPTransport::bufferSize / 2;

// fill() stopped before the announced size was sent.
struct SourceEndedEarly {
    std::uint64_t expected;
};

// The 12 bytes every container starts with; a command's parameters follow.
MTPWriter containerHeader(std::uint32_t length, std::uint16_t type, std::uint16_t code, std::uint32_t tid) {
    MTPWriter writer;
    // The length counts these 12 bytes too: a command without parameters announces 12.
    writer.u32(length);
    writer.u16(type);
    writer.u16(code);
    writer.u32(tid);
    return writer;
}

// An exception_ptr can only be looked into by throwing it again; what does not derive from
// std::exception carries no text to report.
std::string errorText(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &known) {
        return known.what();
    } catch (...) {
        return "Unknown error";
    }
}

} // namespace

// Collects the data phase in memory and gives it out only if the response is OK; bytes that came
// before a refusal are dropped. Both size checks throw from inside the receiver, so transact()
// handles them while the transfer is still running.
std::vector<std::uint8_t> MTPDevice::fetch(std::uint16_t op, const std::vector<std::uint32_t> &params,
                                           Seconds timeout, std::optional<std::size_t> answerLimit) {
    std::vector<std::uint8_t> data;
    Response response = transact(
        op, params, nullptr,
        [this, &data, answerLimit](std::span<const std::uint8_t> bytes) {
            // Checked before the piece is added, so data never exceeds the limit and the
            // subtraction cannot wrap. With a limit of 100 and 60 bytes held, a piece of 50 is
            // refused because only 40 fit.
            if (answerLimit && bytes.size() > *answerLimit - data.size())
                throw AnswerTooLarge(*answerLimit);
            if (bytes.size() > datasetLimit - data.size())
                throw MTPError::protocolError("Dataset too large");
            data.insert(data.end(), bytes.begin(), bytes.end());
        },
        timeout);
    requireOK(op, std::move(response));
    return data;
}

// transact() returns a refusal as an ordinary response; here it becomes an error. The link is not
// marked for reconnection, since a phone that answers with a refusal is still in step.
MTPDevice::Response MTPDevice::requireOK(std::uint16_t op, Response response) {
    if (response.code != MTPResponseCode::ok) {
        recordError(op, response.code, MTPResponseCode::describe(response.code));
        throw MTPError::response(op, response.code);
    }
    return response;
}

std::uint64_t MTPDevice::fetchPropertyU64(std::uint32_t handle, std::uint16_t property) {
    std::vector<std::uint8_t> data = fetch(MTPOp::getObjectPropValue, {handle, property}, propertyTimeout);
    return MTPReader(data).u64();
}

// The response is returned whatever its code, which lets startSession() react to a refused
// OpenSession without an exception. needsReconnect is not checked here: ensureReady() does that
// before an operation begins.
MTPDevice::Response MTPDevice::transact(std::uint16_t op, const std::vector<std::uint32_t> &params,
                                        Outgoing *send, const Sink &receive, Seconds timeout,
                                        const Keeper &keep) {
    if (!transport)
        throw MTPError::notConnected();
    MTPTransport &link = *transport;
    std::uint32_t tid = takeTransactionID(op);
    try {
        sendCommand(link, op, tid, params);
        if (send)
            sendData(link, op, tid, *send);
        Response response = receiveAnswer(link, receive, keep, timeout);
        // OpenSession is answered before the phone knows our numbering. A mismatch, like
        // every protocol error here, marks the link for reconnection below.
        if (response.transactionID != tid && op != MTPOp::openSession)
            throw MTPError::protocolError("Response for transaction " +
                                          std::to_string(response.transactionID) + ", expected " +
                                          std::to_string(tid));
        return response;
    } catch (const SourceEndedEarly &ended) {
        // The phone still waits for the rest of the announced bytes, so the transaction is
        // cancelled. The error thrown below leaves through this handler and does not reach the
        // MTPError one, so it does not set needsReconnect, and upload() can still ask for the
        // unfinished object to be deleted.
        link.cancelTransaction(tid);
        recordError(op, std::nullopt, "Source ended early");
        throw MTPError::protocolError("Source ended before " + std::to_string(ended.expected) +
                                      " bytes were sent");
    } catch (const CancellationError &) {
        link.cancelTransaction(tid);
        throw MTPError::cancelled();
    } catch (const MTPError &error) {
        switch (error.kind()) {
        case MTPError::Kind::cancelled:
            link.cancelTransaction(tid);
            throw;
        case MTPError::Kind::notConnected:
            throw;
        case MTPError::Kind::transport:
        case MTPError::Kind::protocolError:
            // Marked before the cancel is tried, so the next ensureReady() reconnects however that
            // call ends.
            needsReconnect = true;
            recordError(op, std::nullopt, error.description());
            link.cancelTransaction(tid);
            throw;
        default:
            recordError(op, std::nullopt, error.description());
            throw;
        }
    } catch (...) {
        // Failures raised by the sink, keeper, fill or progress callbacks end up here, such as a
        // failed file write. The caller gets the original exception, not an MTPError.
        link.cancelTransaction(tid);
        recordError(op, std::nullopt, "Receiver failed: " + errorText(std::current_exception()));
        throw;
    }
}

// OpenSession always carries 0 and restarts the numbering; 0 and 0xFFFFFFFF are never
// used inside a session.
std::uint32_t MTPDevice::takeTransactionID(std::uint16_t op) {
    if (op == MTPOp::openSession)
        transactionID = 0;
    else
        transactionID = transactionID < 0xFFFFFFFE ? transactionID + 1 : 1;
    return transactionID;
}

void MTPDevice::sendCommand(MTPTransport &link, std::uint16_t op, std::uint32_t tid,
                            const std::vector<std::uint32_t> &params) {
    // Each parameter adds 4 bytes, so three of them make a container of 24.
    MTPWriter writer =
        containerHeader(static_cast<std::uint32_t>(headerSize + 4 * params.size()), commandType, op, tid);
    for (std::uint32_t param : params)
        writer.u32(param);
    const std::vector<std::uint8_t> &command = writer.bytes();
    std::memcpy(link.outBuffer().data(), command.data(), command.size());
    link.writeOutBuffer(command.size(), commandTimeout);
}

void MTPDevice::sendData(MTPTransport &link, std::uint16_t op, std::uint32_t tid, Outgoing &outgoing) {
    std::span<std::uint8_t> out = link.outBuffer();
    // A payload of 4 GiB or more cannot be announced; the phone is told "unknown length".
    std::uint32_t length =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(outgoing.size + headerSize, unknownLength));
    const std::vector<std::uint8_t> header = containerHeader(length, dataType, op, tid).bytes();
    std::memcpy(out.data(), header.data(), header.size());

    // The header shares the first buffer with the payload, which therefore starts at byte 12;
    // later buffers are payload from byte 0. The loop body runs at least once, so an empty payload
    // still sends its header.
    std::uint64_t sent = 0;
    std::size_t start = headerSize;
    do {
        throwIfCancelled();
        std::size_t chunk =
            static_cast<std::size_t>(std::min<std::uint64_t>(out.size() - start, outgoing.size - sent));
        std::size_t filled = 0;
        // fill() may give less than asked and is called until the chunk is full, because a short
        // write in mid-transfer could look like the end of the data.
        while (filled < chunk) {
            std::int64_t wrote = outgoing.fill(out.subspan(start + filled, chunk - filled));
            if (wrote <= 0)
                throw SourceEndedEarly{outgoing.size};
            // A count larger than the room offered is cut to that room, so filled cannot pass
            // chunk.
            filled += std::min(static_cast<std::size_t>(wrote), chunk - filled);
        }
        link.writeOutBuffer(start + chunk, dataOutTimeout);
        sent += chunk;
        if (outgoing.progress)
            outgoing.progress(sent);
        start = 0;
    } while (sent < outgoing.size);

    // A transfer that ends exactly on a packet boundary is only seen as ended by the
    // phone when a zero-length packet follows.
    if ((headerSize + outgoing.size) % link.outPacketSize() == 0)
        link.writeZeroLengthPacket();
}

// The data phase, when there is one, goes to `receive` straight from the transport's
// buffer, one read at a time, or to `keep` with the buffer itself.
MTPDevice::Response MTPDevice::receiveAnswer(MTPTransport &link, const Sink &receive, const Keeper &keep,
                                             Seconds timeout) {
    ContainerFraming incoming(static_cast<bool>(receive), link.inBuffer().size());
    while (!incoming.finished()) {
        // The timeout covers one read, so a long transfer goes on as long as pieces keep arriving.
        const std::size_t count = link.read(timeout);
        const std::span<const std::uint8_t> payload = incoming.feed(link.inBuffer().first(count));
        if (payload.empty())
            continue;
        // The size is tested first, so short runs do not cost a buffer exchange. After the
        // exchange spareIn holds the memory payload points into; when no exchange happens the
        // bytes go through receive instead.
        if (keep && payload.size() >= keptRunLength && takeInBuffer(link)) {
            keep(spareIn, payload);
        } else {
            receive(payload);
        }
    }
    return parseResponse(incoming.response());
}

bool MTPDevice::takeInBuffer(MTPTransport &link) {
    // A new buffer is taken from the pool only if the keeper emptied the last one; otherwise the
    // same spare serves again.
    if (spareIn.empty())
        spareIn = BackgroundWriter::chunkBuffers().take();
    return link.exchangeInBuffer(spareIn);
}

MTPDevice::Response MTPDevice::parseResponse(std::span<const std::uint8_t> bytes) {
    MTPReader reader(bytes);
    std::uint32_t length = reader.u32();
    std::uint16_t type = reader.u16();
    // A length below the header size would make the subtraction for the parameter count wrap
    // around.
    if (type != responseType || length < headerSize)
        throw MTPError::protocolError("Expected a response container, got type " + std::to_string(type));
    Response response;
    response.code = reader.u16();
    response.transactionID = reader.u32();
    // The smaller of what arrived and what was announced counts: 24 bytes received with a length
    // of 20 give min(3, 2) = 2 parameters. A trailing part of fewer than 4 bytes is ignored.
    std::size_t count = std::min<std::size_t>((bytes.size() - headerSize) / 4, (length - headerSize) / 4);
    response.params.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        response.params.push_back(reader.u32());
    return response;
}

} // namespace mtpkit
