#include "MTPKit/files/BackgroundWriter.h"

#include "MTPKit/files/PartialFile.h"
#include "MTPKit/runtime/CancellationError.h"
#include "MTPKit/runtime/MTPError.h"
#include "MTPKit/runtime/POSIXError.h"
#include "MTPKit/runtime/StopScope.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <stop_token>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <utility>

namespace mtpkit {

namespace {

// A few idle threads are enough for files downloaded one after another; downloads that
// run at the same time each still get a queue of their own.
constexpr std::size_t idleWriterQueues = 4;

SerialQueuePool &writerQueues() {
    static SerialQueuePool *const pool = new SerialQueuePool("Corvane.Writer", idleWriterQueues);
    return *pool;
}

// Errors of opening a file to append to that mean its name no longer holds it: gone, a
// link, a folder, a device or fifo, or a folder on the way that became something else.
bool meansPartialChanged(int error) {
    return error == ENOENT || error == ELOOP || error == EISDIR || error == ENXIO || error == ENOTDIR;
}

int openPartial(const std::filesystem::path &path, BackgroundWriter::OpenMode::Kind kind) {
    if (kind == BackgroundWriter::OpenMode::Kind::create)
        return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    return ::open(path.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
}

// Whether the partial file's name still holds the file that was written. An empty file
// may have been given another inode by then (file systems number empty files by their
// place), and any empty file is as good as the empty file written.
bool holdsWrittenFile(const std::filesystem::path &partial, const std::optional<PartialIdentity> &written) {
    if (!written)
        return false;
    // Only a file on the written file's volume can be it, and that volume is known.
    const std::optional<PartialIdentity> now = PartialFile::identity(partial, written->hasLastingInode());
    if (!now || now->device != written->device)
        return false;
    if (written->size != 0)
        return now->inode == written->inode;
    return now->size == 0;
}

bool nameExists(const std::filesystem::path &path) {
    struct stat status;
    return ::lstat(path.c_str(), &status) == 0;
}

// rename(2) replaces a file or a link at the target but never a folder (EISDIR).
void replaceTarget(const std::filesystem::path &partial, const std::filesystem::path &target) {
    if (::rename(partial.c_str(), target.c_str()) != 0)
        throw posixError(errno);
}

void moveIntoPlace(const std::filesystem::path &partial, const std::filesystem::path &target, bool replace) {
    if (replace && nameExists(target))
        return replaceTarget(partial, target);
    try {
        PartialFile::moveWithoutReplacing(partial, target);
    } catch (const std::system_error &error) {
        // The target appeared meanwhile.
        if (!replace || error.code() != std::errc::file_exists)
            throw;
        replaceTarget(partial, target);
    }
}

// The folder's entries on the disk, the target's new name among them: until then a drive
// pulled out may come back with the file under its old name.
int syncFolderOf(const std::filesystem::path &target) {
    const int folder = PartialFile::openFolder(target.parent_path());
    if (folder < 0)
        return errno;
    const int result = ::fsync(folder) == 0 ? 0 : errno;
    ::close(folder);
    return result;
}

// Best effort: the file is in place and complete without it.
void setModificationDate(const std::filesystem::path &target, Date date) {
    const auto sinceEpoch = date.time_since_epoch();
    const auto seconds = std::chrono::floor<std::chrono::seconds>(sinceEpoch);
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch - seconds);
    const struct timespec times[2] = {{0, UTIME_OMIT}, {seconds.count(), nanoseconds.count()}};
    ::utimensat(AT_FDCWD, target.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

} // namespace

// Kept for the whole process: writers may end after static objects do.
ChunkPool &BackgroundWriter::chunkBuffers() {
    static ChunkPool *const pool = new ChunkPool(chunkSize, maxHeldBuffers);
    return *pool;
}

BackgroundWriter::BackgroundWriter(const std::filesystem::path &path, OpenMode mode,
                                   std::shared_ptr<PartialRecord> record, bool syncEachChunk)
    : record(std::move(record)), syncEachChunk(syncEachChunk) {
    const bool appending = mode.kind == OpenMode::Kind::append;
    fd = openPartial(path, mode.kind);
    if (fd < 0) {
        const int error = errno;
        if (appending && meansPartialChanged(error))
            throw MTPError::partialChanged();
        throw posixError(error, path);
    }
    const std::optional<PartialIdentity> identity = PartialFile::identity(fd);
    if (!identity || (appending && *identity != mode.expecting)) {
        closeFile();
        if (appending)
            throw MTPError::partialChanged();
        throw posixError(EIO, path);
    }
    lastingInodes = identity->hasLastingInode();
    if (this->record)
        this->record->setIdentity(identity);
}

void BackgroundWriter::write(std::span<const std::uint8_t> bytes) {
    if (std::exception_ptr failed = recordedFailure())
        std::rethrow_exception(failed);
    while (!bytes.empty()) {
        if (buffer.empty())
            buffer = chunkBuffers().take();
        const std::size_t taken = std::min(bytes.size(), chunkSize - filled);
        std::memcpy(buffer.data() + filled, bytes.data(), taken);
        filled += taken;
        bytes = bytes.subspan(taken);
        if (filled == chunkSize)
            flush();
    }
}

void BackgroundWriter::writeHeld(ChunkPool::Buffer &holder, std::span<const std::uint8_t> piece) {
    if (std::exception_ptr failed = recordedFailure())
        std::rethrow_exception(failed);
    std::size_t begin = static_cast<std::size_t>(piece.data() - holder.data());
    const std::size_t end = begin + piece.size();
    // Bytes still buffered go first: in front of the piece when they fit there (the
    // header of a data container leaves room for the end of the container before), else
    // as a chunk of their own.
    if (filled != 0 && filled <= begin) {
        begin -= filled;
        std::memcpy(holder.data() + begin, buffer.data(), filled);
        filled = 0;
    }
    flush();
    if (!takeRoom())
        throw CancellationError();
    // Only now is the holder given its idle buffer: while the piece waits for room, the
    // download holds no buffer beyond its queue, the one being filled and the holder's.
    // A buffer emptied into the piece serves, else one from the pool.
    ChunkPool::Buffer idle = buffer.empty() ? chunkBuffers().take() : std::exchange(buffer, {});
    queueChunk({std::exchange(holder, std::move(idle)), begin, end});
}

void BackgroundWriter::flush() {
    if (filled == 0)
        return;
    if (!takeRoom())
        throw CancellationError();
    queueBuffer();
}

void BackgroundWriter::finish() {
    if (filled != 0) {
        // Stopped while the queue is full, the file ends before these bytes; a resume
        // fetches them again.
        if (takeRoom())
            queueBuffer();
        else
            chunkBuffers().giveBack(std::exchange(buffer, {}));
        filled = 0;
    }
    if (!drained()) {
        abandonWhenStopped();
        throw CancellationError();
    }
    settleIdentity();
    const int closeError = closeFile();
    if (std::exception_ptr failed = recordedFailure())
        std::rethrow_exception(failed);
    if (closeError != 0)
        throw posixError(closeError);
}

void BackgroundWriter::thenRename(const std::filesystem::path &partial, const std::filesystem::path &target,
                                  bool replace, std::optional<Date> modified,
                                  std::optional<std::uint64_t> expectedSize) {
    if (!queue && !syncEachChunk) {
        writeBuffered();
        settle(place(partial, target, replace, modified, expectedSize));
        return;
    }
    flush();
    writerQueue().post([self = shared_from_this(), partial, target, replace, modified, expectedSize] {
        self->settle(self->place(partial, target, replace, modified, expectedSize));
    });
}

void BackgroundWriter::completed(Completion resume) {
    std::optional<std::exception_ptr> outcome;
    {
        std::lock_guard guard(lock);
        if (renamed)
            outcome = renamed;
        else
            waiting = std::move(resume);
    }
    if (outcome)
        resume(*outcome);
}

// Waits while the queue is full, in slices between which it looks at the current stop
// token: a disk that hangs must not hold a cancelled download for ever. False when it
// was stopped first.
bool BackgroundWriter::takeRoom() {
    const std::stop_token stop = currentStop();
    std::unique_lock guard(roomLock);
    while (room <= 0) {
        if (stop.stop_requested())
            return false;
        roomFreed.wait_for(guard, waitSlice);
    }
    --room;
    return true;
}

// A caller waits only while the queue is full, and is woken once a few chunks are
// written rather than after each one: one wake-up of the phone's thread per batch.
void BackgroundWriter::freeRoom(std::ptrdiff_t chunks) {
    bool wake;
    {
        std::lock_guard guard(roomLock);
        wake = room < roomToWake && room + chunks >= roomToWake;
        room += chunks;
    }
    if (wake)
        roomFreed.notify_one();
}

void BackgroundWriter::queueBuffer() { queueChunk({std::exchange(buffer, {}), 0, std::exchange(filled, 0)}); }

// Each queued chunk posts a job, and the job writes the chunks waiting by then, up to
// maxChunksPerWrite: a disk slower than the phone takes what piled up in a few large
// calls instead of a call per chunk.
void BackgroundWriter::queueChunk(Chunk chunk) {
    {
        std::lock_guard guard(lock);
        waitingChunks.push_back(std::move(chunk));
    }
    writerQueue().post([self = shared_from_this()] { self->writeWaitingChunks(); });
}

SerialQueue &BackgroundWriter::writerQueue() {
    if (!queue)
        queue = writerQueues().lend();
    return *queue;
}

// The bytes buffered, written here. The placement that follows records the identity.
void BackgroundWriter::writeBuffered() {
    if (filled == 0)
        return;
    iovec bytes{buffer.data(), std::exchange(filled, 0)};
    writeOut({&bytes, 1});
    chunkBuffers().giveBack(std::exchange(buffer, {}));
}

// Whether every queued chunk has been written, waiting in slices as takeRoom() does.
bool BackgroundWriter::drained() {
    if (!queue)
        return true;
    const std::stop_token stop = currentStop();
    std::future<void> done = queue->submit([] {});
    while (done.wait_for(waitSlice) != std::future_status::ready)
        if (stop.stop_requested())
            return false;
    return true;
}

// The download was stopped while the disk does not answer. What the disk has not taken
// yet is dropped: a write landing after the download has ended could mix with a resumed
// download of the same partial file, which fetches those bytes again anyway. The queue
// records the file's identity and closes it once the disk answers.
void BackgroundWriter::abandonWhenStopped() {
    {
        std::lock_guard guard(lock);
        abandoned = true;
    }
    writerQueue().post([self = shared_from_this()] {
        self->settleIdentity();
        self->closeFile();
    });
}

void BackgroundWriter::writeWaitingChunks() {
    std::vector<Chunk> chunks;
    {
        std::lock_guard guard(lock);
        while (!waitingChunks.empty() && chunks.size() < maxChunksPerWrite) {
            chunks.push_back(std::move(waitingChunks.front()));
            waitingChunks.pop_front();
        }
    }
    if (chunks.empty())
        return;
    // However the chunks end, their buffers and their places in the queue are given back.
    struct GiveBack {
        BackgroundWriter &writer;
        std::vector<Chunk> &chunks;
        ~GiveBack() {
            for (Chunk &chunk : chunks)
                chunkBuffers().giveBack(std::move(chunk.bytes));
            writer.freeRoom(static_cast<std::ptrdiff_t>(chunks.size()));
        }
    } giveBack{*this, chunks};

    // After a failure the file must not go on past a gap: later chunks are dropped.
    if (recordedFailure() || isAbandoned())
        return;
    std::vector<iovec> pieces;
    for (Chunk &chunk : chunks)
        pieces.push_back({chunk.bytes.data() + chunk.begin, chunk.end - chunk.begin});
    writeOut(pieces);
    // Bytes the disk may not hold are a failure like a refused write: the file must not
    // count them.
    if (syncEachChunk && !recordedFailure() && ::fdatasync(fd) != 0)
        recordFailure(errno);
    settleIdentity();
}

// Writes all of `pieces`, in order, or records the failure that stopped it. A write that
// takes only part of them is continued from where it stopped.
void BackgroundWriter::writeOut(std::span<iovec> pieces) {
    while (!pieces.empty() && pieces.front().iov_len == 0)
        pieces = pieces.subspan(1);
    while (!pieces.empty()) {
        const ssize_t written =
            ::writev(fd, pieces.data(), static_cast<int>(std::min<std::size_t>(pieces.size(), IOV_MAX)));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            recordFailure(written < 0 ? errno : 0);
            return;
        }
        auto left = static_cast<std::size_t>(written);
        while (!pieces.empty() && left >= pieces.front().iov_len) {
            left -= pieces.front().iov_len;
            pieces = pieces.subspan(1);
        }
        if (left != 0) {
            pieces.front().iov_base = static_cast<std::uint8_t *>(pieces.front().iov_base) + left;
            pieces.front().iov_len -= left;
        }
    }
}

void BackgroundWriter::recordFailure(int code) {
    std::lock_guard guard(lock);
    if (!failure)
        failure = std::make_exception_ptr(posixError(code));
}

std::exception_ptr BackgroundWriter::recordedFailure() const {
    std::lock_guard guard(lock);
    return failure;
}

bool BackgroundWriter::isAbandoned() const {
    std::lock_guard guard(lock);
    return abandoned;
}

std::optional<PartialIdentity> BackgroundWriter::settleIdentity() {
    const std::optional<PartialIdentity> identity = PartialFile::settledIdentity(fd, lastingInodes);
    if (record && identity)
        record->setIdentity(identity);
    return identity;
}

int BackgroundWriter::closeFile() {
    const int result = ::close(std::exchange(fd, -1));
    return result == 0 ? 0 : errno;
}

std::exception_ptr BackgroundWriter::place(const std::filesystem::path &partial,
                                           const std::filesystem::path &target, bool replace,
                                           std::optional<Date> modified,
                                           std::optional<std::uint64_t> expectedSize) {
    const std::optional<PartialIdentity> written = settleIdentity();
    const int closeError = closeFile();
    if (std::exception_ptr failed = recordedFailure())
        return failed;
    if (closeError != 0)
        return std::make_exception_ptr(posixError(closeError));
    const std::uint64_t size = written ? written->size : 0;
    if (expectedSize && size != *expectedSize)
        return std::make_exception_ptr(MTPError::incomplete(size, *expectedSize));
    if (!holdsWrittenFile(partial, written))
        return std::make_exception_ptr(MTPError::partialChanged());
    try {
        moveIntoPlace(partial, target, replace);
    } catch (...) {
        return std::current_exception();
    }
    if (modified)
        setModificationDate(target, *modified);
    if (syncEachChunk) {
        if (const int error = syncFolderOf(target); error != 0)
            return std::make_exception_ptr(posixError(error, target.parent_path()));
    }
    return nullptr;
}

void BackgroundWriter::settle(std::exception_ptr outcome) {
    Completion resume;
    {
        std::lock_guard guard(lock);
        renamed = outcome;
        resume = std::move(waiting);
    }
    if (resume)
        resume(outcome);
}

} // namespace mtpkit
