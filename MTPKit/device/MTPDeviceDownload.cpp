#include "MTPKit/device/MTPDevice.h"

#include "MTPKit/codec/MTPOp.h"
#include "MTPKit/codec/MTPResponseCode.h"
#include "MTPKit/runtime/CancellationError.h"
#include "MTPKit/runtime/MTPError.h"

#include <utility>

namespace mtpkit {

namespace {

constexpr Seconds partialReadTimeout{30};
constexpr Seconds getObjectTimeout{60};
// A listed size the phone could only give as "4 GiB or more".
constexpr std::uint64_t unknownSize = 0xFFFFFFFF;

void countPiece(std::span<const std::uint8_t> piece, const MTPDevice::Progress &progress,
                std::uint64_t &count) {
    count += piece.size();
    if (progress)
        progress(count);
}

// Hands each received piece on, in order, and counts it. Cancellation is checked before
// every piece, so a cancelled task stops the transfer on the wire.
MTPDevice::Sink countingSink(const MTPDevice::Sink &sink, const MTPDevice::Progress &progress,
                             std::uint64_t &count) {
    return [&sink, &progress, &count](std::span<const std::uint8_t> piece) {
        throwIfCancelled();
        sink(piece);
        countPiece(piece, progress, count);
    };
}

// countingSink() for the pieces kept in their buffers.
MTPDevice::Keeper countingKeeper(const MTPDevice::Keeper &keep, const MTPDevice::Progress &progress,
                                 std::uint64_t &count) {
    if (!keep)
        return {};
    return [&keep, &progress, &count](ChunkPool::Buffer &holder, std::span<const std::uint8_t> piece) {
        throwIfCancelled();
        keep(holder, piece);
        countPiece(piece, progress, count);
    };
}

// A partial file is continued only while it is still the file that was left.
BackgroundWriter::OpenMode openMode(std::uint64_t from, const std::optional<PartialIdentity> &resume) {
    if (from != 0 && (!resume || resume->size != from))
        throw MTPError::partialChanged();
    return resume ? BackgroundWriter::OpenMode::append(*resume) : BackgroundWriter::OpenMode::create();
}

} // namespace

std::uint64_t MTPDevice::readPartial(std::uint32_t handle, std::uint64_t offset, std::uint32_t length,
                                     const Sink &sink, const Progress &progress) {
    ensureReady();
    return readRange(handle, offset, length, sink, progress);
}

std::uint64_t MTPDevice::readRange(std::uint32_t handle, std::uint64_t offset, std::uint32_t length,
                                   const Sink &sink, const Progress &progress, const Keeper &keep) {
    const std::optional<bool> listsPartialObject64 = lists(MTPOp::getPartialObject64);
    if (!listsPartialObject64)
        throw MTPError::notConnected();
    std::uint16_t op;
    std::vector<std::uint32_t> params;
    if (*listsPartialObject64) {
        op = MTPOp::getPartialObject64;
        params = {handle, static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(offset >> 32),
                  length};
    } else if (lists(MTPOp::getPartialObject).value_or(false) && offset + length <= 0xFFFFFFFF) {
        op = MTPOp::getPartialObject;
        params = {handle, static_cast<std::uint32_t>(offset), length};
    } else {
        throw MTPError::response(MTPOp::getPartialObject, MTPResponseCode::operationNotSupported);
    }
    std::uint64_t count = 0;
    requireOK(op, transact(op, params, nullptr, countingSink(sink, progress, count), partialReadTimeout,
                           countingKeeper(keep, progress, count)));
    return count;
}

std::uint64_t MTPDevice::download(std::uint32_t handle, const Sink &sink, const Progress &progress) {
    ensureReady();
    std::uint64_t count = 0;
    requireOK(MTPOp::getObject, transact(MTPOp::getObject, {handle}, nullptr,
                                         countingSink(sink, progress, count), getObjectTimeout));
    return count;
}

std::shared_ptr<BackgroundWriter>
MTPDevice::downloadFile(std::uint32_t handle, std::uint64_t size, std::uint64_t from,
                        const std::filesystem::path &partial, const std::filesystem::path &target,
                        bool replace, std::optional<Date> modified, std::uint32_t chunk,
                        std::optional<PartialIdentity> resume, std::shared_ptr<PartialRecord> record,
                        const Progress &progress, bool syncEachChunk) {
    ensureReady();
    auto writer =
        std::make_shared<BackgroundWriter>(partial, openMode(from, resume), std::move(record), syncEachChunk);
    const Sink toWriter = [&writer](std::span<const std::uint8_t> piece) { writer->write(piece); };
    // The transport's buffers are the writer's chunk buffers: what arrives is written from
    // where it arrived.
    static_assert(BackgroundWriter::chunkSize == MTPTransport::bufferSize);
    const Keeper toWriterUncopied = [&writer](ChunkPool::Buffer &holder,
                                              std::span<const std::uint8_t> piece) {
        writer->writeHeld(holder, piece);
    };
    try {
        // A resumed download can only continue by ranges: the whole object appended to
        // what is there would be a wrong file.
        if (from != 0 || (size != 0 && supportsPartialRead())) {
            readInChunks(handle, size, from, chunk, toWriter, toWriterUncopied, progress);
        } else {
            const std::uint64_t count = download(handle, toWriter, progress);
            if (size != unknownSize && count != size)
                throw MTPError::incomplete(count, size);
        }
        writer->thenRename(partial, target, replace, modified,
                           size == unknownSize ? std::nullopt : std::optional<std::uint64_t>(size));
    } catch (...) {
        // Everything received stays in the partial file for a later resume; the error
        // that stopped the download is the one to tell.
        try {
            writer->finish();
        } catch (...) {
        }
        throw;
    }
    return writer;
}

// An object listed as 0xFFFFFFFF bytes holds at least that many and maybe far more: it
// ends where the phone has no more bytes to give, not at 4 GiB.
void MTPDevice::readInChunks(std::uint32_t handle, std::uint64_t size, std::uint64_t from,
                             std::uint32_t chunk, const Sink &sink, const Keeper &keep,
                             const Progress &progress) {
    const bool sizeKnown = size != unknownSize;
    std::uint64_t position = from;
    while (!sizeKnown || position < size) {
        ensureReady();
        const Progress ofWholeFile = [&progress, start = position](std::uint64_t count) {
            if (progress)
                progress(start + count);
        };
        const std::uint64_t received = readRange(handle, position, chunk, sink, ofWholeFile, keep);
        if (received == 0) {
            if (!sizeKnown && position >= unknownSize)
                return;
            throw MTPError::incomplete(position, size);
        }
        position += received;
    }
}

} // namespace mtpkit
