#pragma once

#include "MTPKit/codec/Date.h"
#include "MTPKit/files/PartialIdentity.h"
#include "MTPKit/files/PartialRecord.h"
#include "MTPKit/files/detail/ChunkPool.h"
#include "MTPKit/runtime/detail/SerialQueuePool.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <sys/uio.h>
#include <vector>

namespace mtpkit {

// Writes one download into its partial file on a queue of its own, so the phone never
// waits for the disk unless 32 chunks are already waiting, and at the end puts the file
// in place as the target, but only while the name still holds the very file written.
// Keeps the download's PartialRecord current with the file's identity.
//
// Each received byte is copied at most once, into a chunk buffer that is written from
// there and then used again; a piece that arrives in a buffer the writer may keep is
// written from that buffer. The queue ("Corvane.Writer") is lent from those of earlier
// writers when the first chunk is queued. A file that never fills a chunk (most photos'
// thumbnails, documents) is written and placed on the caller's thread at the end: the
// hops to a queue and back would cost more than the work.
//
// Held by std::shared_ptr (make_shared): queued work keeps the writer alive. Calling
// order, from one thread at a time: the constructor, any number of write(), then either
// finish() or thenRename() (flush() before it is allowed), then completed().
class BackgroundWriter : public std::enable_shared_from_this<BackgroundWriter> {
public:
    struct OpenMode {
        enum class Kind {
            create, // a new file; the name must not exist
            append  // an existing file that must still have exactly `expecting`
        };
        Kind kind;
        PartialIdentity expecting;

        static OpenMode create() { return {Kind::create, {}}; }
        static OpenMode append(PartialIdentity expecting) { return {Kind::append, expecting}; }

        bool operator==(const OpenMode &) const = default;
    };

    // Receives the outcome of the placement: null when the target is in place.
    using Completion = std::function<void(std::exception_ptr outcome)>;

    static constexpr std::size_t chunkSize = 0x100000;
    static constexpr std::ptrdiff_t maxQueuedChunks = 32;
    // The most chunk buffers one download holds at once: those queued, the one being
    // filled, and the spare its transport's read buffer is traded for.
    static constexpr std::size_t maxHeldBuffers = maxQueuedChunks + 2;
    // How many chunks must be written before a caller waiting for room is woken.
    static constexpr std::ptrdiff_t roomToWake = 8;
    // The most chunks written in one call: as much as a plain copy writes at once, and no
    // more than frees the room that wakes the caller, so it is woken while the queue still
    // has chunks to write.
    static constexpr std::size_t maxChunksPerWrite = roomToWake;
    // How long a wait for the disk lasts before the caller's stop token is looked at again.
    static constexpr std::chrono::milliseconds waitSlice{250};

    // Opens the partial file and records its identity. Throws MTPError::partialChanged
    // when a file to append to is gone or is no longer the expected one, and a
    // std::filesystem::filesystem_error with the path otherwise (EEXIST when a new file
    // would replace a name that exists).
    //
    // With `syncEachChunk`, every chunk is on the disk before the identity that counts it
    // is recorded, so the record never claims bytes that a drive pulled out right then
    // would lose, and a placed file is on the disk under its new name (its folder is
    // synced after the rename; a failure of that sync is the placement's outcome). It costs the disk's cache:
    // for drives that can go away, not for the computer's own disks.
    BackgroundWriter(const std::filesystem::path &path, OpenMode mode, std::shared_ptr<PartialRecord> record,
                     bool syncEachChunk = false);
    BackgroundWriter(const BackgroundWriter &) = delete;
    BackgroundWriter &operator=(const BackgroundWriter &) = delete;

    // Takes one received piece. Throws the first write failure once it is known; every
    // later call throws it again. Blocks while 32 chunks wait for the disk, until the
    // current stop token is stopped: then throws CancellationError.
    void write(std::span<const std::uint8_t> bytes);
    // As write(), for a piece that lies in `holder`, a buffer of chunkSize bytes: the
    // writer keeps that buffer instead of copying the piece, and leaves an idle one of the
    // same size in its place. The holder keeps its buffer while the piece waits for room,
    // and when the piece is refused.
    void writeHeld(ChunkPool::Buffer &holder, std::span<const std::uint8_t> piece);
    // Hands the buffered bytes to the queue. For the download, which flushes before it
    // queues the placement. Waits for room as write() does.
    void flush();
    // Writes everything, records the file's identity and closes it, leaving the partial
    // file for a later resume. Throws the first write failure, else a close failure.
    // When the current stop token is stopped while the disk does not answer, throws
    // CancellationError instead: the chunks the disk has not taken are dropped, and the
    // queue records the file's identity and closes it once the disk answers.
    void finish();
    // Queues what is buffered and the placement behind the writes, and returns at once;
    // waits for room as flush() does. A file of which nothing was queued yet is written
    // and placed here instead, unless every chunk is synced (a drive's sync must not hold
    // up the phone). The target is created only from the very file written, of
    // `expectedSize` bytes when one is given, and an existing target is replaced only
    // when `replace` is true.
    void thenRename(const std::filesystem::path &partial, const std::filesystem::path &target, bool replace,
                    std::optional<Date> modified, std::optional<std::uint64_t> expectedSize);
    // The chunk buffers of every writer. It keeps as many idle buffers as one download
    // holds at once, so a download that follows another makes no buffer afresh (each
    // costs the faults of a megabyte of new pages). The spare a download trades for its
    // transport's buffer is taken from here and given back when it is no longer needed.
    static ChunkPool &chunkBuffers();
    // Calls `resume` with the placement's outcome: at once on this thread when the
    // placement has run, else on the writer's queue when it has. One caller at a time.
    void completed(Completion resume);

private:
    // Bytes to write: those of `bytes` from `begin` to `end`.
    struct Chunk {
        ChunkPool::Buffer bytes;
        std::size_t begin = 0;
        std::size_t end = 0;
    };

    bool takeRoom();
    void freeRoom(std::ptrdiff_t chunks);
    void queueBuffer();
    void queueChunk(Chunk chunk);
    SerialQueue &writerQueue();
    void writeBuffered();
    bool drained();
    void abandonWhenStopped();
    void writeWaitingChunks();
    void writeOut(std::span<iovec> pieces);
    void recordFailure(int code);
    std::exception_ptr recordedFailure() const;
    bool isAbandoned() const;
    std::optional<PartialIdentity> settleIdentity();
    int closeFile();
    std::exception_ptr place(const std::filesystem::path &partial, const std::filesystem::path &target,
                             bool replace, std::optional<Date> modified,
                             std::optional<std::uint64_t> expectedSize);
    void settle(std::exception_ptr outcome);

    int fd = -1;
    // Whether the file's volume keeps inode numbers, learnt once when the file is opened.
    bool lastingInodes = true;
    // How many more chunks may be queued.
    std::ptrdiff_t room = maxQueuedChunks;
    std::mutex roomLock;
    std::condition_variable roomFreed;
    mutable std::mutex lock;
    std::exception_ptr failure;
    // A stopped finish() gave up on the disk: chunks not yet written are dropped.
    bool abandoned = false;
    // Chunks queued and not yet taken by the writer's queue, in order.
    std::deque<Chunk> waitingChunks;
    // The chunk being filled, and how many of its bytes are; it holds no storage until
    // bytes arrive.
    ChunkPool::Buffer buffer;
    std::size_t filled = 0;
    std::shared_ptr<PartialRecord> record;
    const bool syncEachChunk;
    std::optional<std::exception_ptr> renamed;
    Completion waiting;
    // Every queued job holds the writer: nothing of its own is left queued when the
    // queue is given back at its end. None until the first job is queued.
    SerialQueuePool::Lease queue;
};

} // namespace mtpkit
