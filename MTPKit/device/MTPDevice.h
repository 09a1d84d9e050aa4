#pragma once

#include "MTPKit/codec/Date.h"
#include "MTPKit/codec/MTPNewObjectInfo.h"
#include "MTPKit/codec/MTPObject.h"
#include "MTPKit/codec/MTPStorage.h"
#include "MTPKit/codec/detail/MTPDeviceInfo.h"
#include "MTPKit/device/LinkActivity.h"
#include "MTPKit/device/MTPTransport.h"
#include "MTPKit/device/detail/MTPDiagnostics.h"
#include "MTPKit/files/BackgroundWriter.h"
#include "MTPKit/files/PartialIdentity.h"
#include "MTPKit/files/PartialRecord.h"
#include "MTPKit/files/detail/PartialObjects.h"
#include "MTPKit/runtime/Clock.h"
#include "MTPKit/runtime/MTPError.h"
#include "MTPKit/runtime/SerialQueue.h"
#include "MTPKit/usb/USBOwner.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <variant>
#include <vector>

namespace mtpkit {

// The one object through which the application talks to one phone's MTP interface.
// Held by std::shared_ptr. Its work runs on its own serial queue, so one phone's
// transactions never interleave while different phones run in parallel: every member
// not marked thread-safe must be called on queue() (queue().runSync or submit). The
// current stop token of that job cancels a running transaction.
class MTPDevice {
public:
    // The answer of one transaction, whatever its code.
    struct Response {
        std::uint16_t code = 0;
        std::uint32_t transactionID = 0;
        std::vector<std::uint32_t> params;

        bool operator==(const Response &) const = default;
    };

    // A data phase sent to the phone. `fill` writes the next bytes into the range it is
    // given and returns how many it wrote: at least 1 while data remains, 0 or less when
    // the source ended. `progress`, when set, gets the payload bytes sent so far after
    // each chunk.
    struct Outgoing {
        using Fill = std::function<std::int64_t(std::span<std::uint8_t>)>;
        using Progress = std::function<void(std::uint64_t)>;

        Outgoing(std::uint64_t size, Fill fill, Progress progress = {});
        // A small data phase held in memory (a dataset, a new name).
        explicit Outgoing(std::vector<std::uint8_t> bytes);

        std::uint64_t size;
        Fill fill;
        Progress progress;
    };

    // Consumes one run of data-phase bytes before returning; the range lives in the
    // transport's buffer and is reused by the next read.
    using Sink = std::function<void(std::span<const std::uint8_t>)>;
    // Takes a run of data-phase bytes together with `holder`, the buffer they lie in, which
    // the transport gave up: it keeps that buffer instead of copying them and leaves in
    // `holder` one of the same length, also when it throws.
    using Keeper = std::function<void(ChunkPool::Buffer &holder, std::span<const std::uint8_t>)>;
    // Told the running count of bytes moved.
    using Progress = Outgoing::Progress;
    using OwnerLookup = std::function<std::optional<USBOwner>()>;

    // `id` names the queue; `factory` makes the transport whenever the link is opened;
    // `ownerLookup` backs currentOwner().
    MTPDevice(std::uint64_t id, MTPTransportFactory factory, OwnerLookup ownerLookup = {},
              std::shared_ptr<Clock> clock = Clock::system());
    ~MTPDevice();
    MTPDevice(const MTPDevice &) = delete;
    MTPDevice &operator=(const MTPDevice &) = delete;

    SerialQueue &queue() { return queue_; }

    // Opens the transport when there is none and an MTP session, and reads the phone's
    // DeviceInfo, which it keeps.
    MTPDeviceInfo open();
    // Ends the session and gives up the interface. Never throws.
    void close();
    MTPDiagnostics diagnostics() const;

    // Thread-safe.
    std::optional<MTPDeviceInfo> deviceInfo() const;
    LinkActivity &activity() const { return *activity_; }
    bool supportsPartialRead() const;
    // The other process that holds the phone's interface now, if any. Thread-safe.
    std::optional<USBOwner> currentOwner() const;

    // The two ways of listing a folder timed against each other: `single` seconds for the
    // listing itself (`counts` objects), and one query of every property at once.
    struct ListingTimes {
        struct AllProperties {
            double seconds;
            int count;

            bool operator==(const AllProperties &) const = default;
        };

        double single = 0;
        int counts = 0;
        // The error of that one query when it failed.
        std::variant<AllProperties, std::exception_ptr> all;
    };

    // Storages and objects. Every usable storage, in the phone's order.
    std::vector<MTPStorage> storages();
    MTPStorage storageInfo(std::uint32_t storage);
    // The battery percentage, or empty when the phone does not offer it or sends a value
    // beyond 0 to 100.
    std::optional<int> batteryLevel();
    MTPObject objectInfo(std::uint32_t handle);
    // The objects of a folder; `parent` is MTPRootHandle for the storage's root.
    std::vector<MTPObject> children(std::uint32_t storage, std::uint32_t parent);
    ListingTimes listingTimes(std::uint32_t storage, std::uint32_t parent);
    // The phone's thumbnail of an object. One longer than `limit` bytes is given up part-way
    // (the transaction cancelled, the link kept) and throws AnswerTooLarge.
    std::vector<std::uint8_t> thumbnail(std::uint32_t handle, std::size_t limit);
    std::uint32_t createFolder(std::uint32_t storage, std::uint32_t parent, const std::string &name);
    // Sends a new file of exactly `size` bytes taken from `fill`; `created` is called once
    // the object exists on the phone. Returns the new object's handle.
    std::uint32_t upload(std::uint32_t storage, std::uint32_t parent, const std::string &name,
                         std::uint64_t size, std::optional<Date> modified, Outgoing::Fill fill,
                         Progress progress = {}, std::function<void()> created = {});
    void deleteObject(std::uint32_t handle);
    void rename(std::uint32_t handle, const std::string &to);

    // Reading. Each received piece goes to `sink` in order; `progress` gets the running
    // count. Returns the number of bytes received.
    std::uint64_t readPartial(std::uint32_t handle, std::uint64_t offset, std::uint32_t length,
                              const Sink &sink, const Progress &progress = {});
    std::uint64_t download(std::uint32_t handle, const Sink &sink, const Progress &progress = {});
    // Copies an object of `size` bytes as listed (0xFFFFFFFF when the phone could not tell
    // more) into `partial`, from byte `from` on, in reads of `chunk` bytes, and queues its
    // placement at `target`. `resume` is the identity `partial` must still have to be
    // continued; `record` is kept current with its identity; `progress` gets the bytes of
    // the file present so far. When it returns every byte was handed to the returned
    // writer, whose completed() tells the outcome of the placement; when it throws the
    // partial file was left closed with everything received, for a later resume.
    // `syncEachChunk` puts every written chunk on the disk before its identity is
    // recorded (for a drive that can be pulled out: see BackgroundWriter).
    std::shared_ptr<BackgroundWriter> downloadFile(std::uint32_t handle, std::uint64_t size,
                                                   std::uint64_t from, const std::filesystem::path &partial,
                                                   const std::filesystem::path &target, bool replace,
                                                   std::optional<Date> modified, std::uint32_t chunk,
                                                   std::optional<PartialIdentity> resume,
                                                   std::shared_ptr<PartialRecord> record,
                                                   const Progress &progress = {}, bool syncEachChunk = false);

private:
    friend struct MTPDeviceProbe;

    // Whether folder listings use property lists; learned from the first listings and kept
    // for the life of the device. Property lists are trusted (perProperty) once one has
    // named a child; they are given up (unsupported) when the phone does not offer them,
    // refuses a query, or leaves out children that its handles name.
    enum class PropListMode { unknown, perProperty, unsupported };

    // Session.
    void ensureReady();
    // The opening ladder on the transport, then the phone's DeviceInfo.
    MTPDeviceInfo startSession();
    std::uint16_t openSession();
    std::uint16_t openSessionAfterAlreadyOpen();
    void recordError(std::uint16_t operation, std::optional<std::uint16_t> code, std::string message);
    void setDeviceInfo(MTPDeviceInfo info);
    // Whether the phone's DeviceInfo lists `op`; none while there is no DeviceInfo. Reads
    // it in place: a copy of it costs more than a small file's transaction.
    std::optional<bool> lists(std::uint16_t op) const;

    // Transactions.
    // A data phase longer than datasetLimit is a protocol error; one longer than `answerLimit`,
    // when given, is abandoned with AnswerTooLarge.
    std::vector<std::uint8_t> fetch(std::uint16_t op, const std::vector<std::uint32_t> &params,
                                    Seconds timeout, std::optional<std::size_t> answerLimit = std::nullopt);
    std::uint64_t fetchPropertyU64(std::uint32_t handle, std::uint16_t property);
    // The response when it is OK; any other answer is recorded and thrown.
    Response requireOK(std::uint16_t op, Response response);
    // With `keep`, long runs of data-phase bytes go to it instead of `receive` where the
    // transport can give its buffer away.
    Response transact(std::uint16_t op, const std::vector<std::uint32_t> &params, Outgoing *send,
                      const Sink &receive, Seconds timeout, const Keeper &keep = {});
    std::uint32_t takeTransactionID(std::uint16_t op);
    void sendCommand(MTPTransport &transport, std::uint16_t op, std::uint32_t tid,
                     const std::vector<std::uint32_t> &params);
    void sendData(MTPTransport &transport, std::uint16_t op, std::uint32_t tid, Outgoing &outgoing);
    // Reads the answer to a command: the data phase when `receive` is given, then the
    // response.
    Response receiveAnswer(MTPTransport &transport, const Sink &receive, const Keeper &keep, Seconds timeout);
    // Trades the transport's read buffer, holding the last read, for spareIn.
    bool takeInBuffer(MTPTransport &transport);
    // Its protocol errors reach transact(), which marks the link for reconnection.
    static Response parseResponse(std::span<const std::uint8_t> bytes);

    // Listing.
    std::optional<std::vector<MTPObject>> childrenViaPropList(std::uint32_t storage, std::uint32_t parent);
    std::vector<std::uint32_t> objectHandles(std::uint32_t storage, std::uint32_t parent);
    // The handles at the root of `storage`; none when the phone refuses to list them.
    std::optional<std::unordered_set<std::uint32_t>> rootHandles(std::uint32_t storage);
    std::vector<MTPObject> objectsOf(const std::vector<std::uint32_t> &handles);
    // The handles of a folder whose property lists named nothing, when the phone names some.
    std::optional<std::vector<std::uint32_t>> handlesMissedByPropLists(std::uint32_t storage,
                                                                       std::uint32_t parent);
    void resolveLargeSize(MTPObject &object);

    // Changing objects.
    std::uint32_t createObject(const MTPNewObjectInfo &info, std::uint32_t parent);
    // The error of a new object the phone did not name.
    MTPError unnamedNewObject();
    // An operation without a data phase from the phone; any answer but OK is thrown.
    Response perform(std::uint16_t op, const std::vector<std::uint32_t> &params, Outgoing *send,
                     Seconds timeout);

    // Reading.
    std::uint64_t readRange(std::uint32_t handle, std::uint64_t offset, std::uint32_t length,
                            const Sink &sink, const Progress &progress, const Keeper &keep = {});
    void readInChunks(std::uint32_t handle, std::uint64_t size, std::uint64_t from, std::uint32_t chunk,
                      const Sink &sink, const Keeper &keep, const Progress &progress);

    const MTPTransportFactory transportFactory;
    const OwnerLookup ownerLookup;
    const std::shared_ptr<Clock> clock;
    const std::shared_ptr<LinkActivity> activity_;

    std::unique_ptr<MTPTransport> transport;
    // Given to the transport for its read buffer when a run of bytes is kept from it; a
    // buffer of the writers' pool, given back when the device ends.
    ChunkPool::Buffer spareIn;
    // The most a dataset kept in memory may hold. A data phase of unstated length ends only
    // when the phone says so, so a phone that never does would otherwise fill all memory;
    // the largest real answer (a property of every object of a huge folder) is far below.
    std::size_t datasetLimit = std::size_t{256} << 20;
    std::uint32_t transactionID = 0;
    bool needsReconnect = false;
    PropListMode propListMode = PropListMode::unknown;
    // The property lists of the folder being listed; empty between listings.
    PartialObjects propLists;
    std::vector<MTPDiagnostics::ErrorRecord> recentErrors;

    // Guards deviceInfo_, which is read from other threads.
    mutable std::mutex infoLock;
    std::optional<MTPDeviceInfo> deviceInfo_;

    // Last, so that it is destroyed first: jobs still queued run while the rest is alive.
    SerialQueue queue_;
};

} // namespace mtpkit
