#pragma once

#include "MTPKit/codec/Date.h"
#include "MTPKit/device/MTPTransport.h"
#include "MTPKit/runtime/Clock.h"
#include "testsupport/phone/ObjectContent.h"
#include "testsupport/phone/PhoneFaults.h"
#include "testsupport/phone/PhoneIdentity.h"
#include "testsupport/phone/PhoneLink.h"
#include "testsupport/phone/PhoneObject.h"
#include "testsupport/phone/PhoneStorage.h"
#include "testsupport/phone/ReceivedCommand.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace mtpkit {
class MTPWriter;
}

namespace mtpkit::sim {

// An Android phone's MTP responder, for tests (in process, through LoopbackTransport) and
// for the virtual phone tool (over the phone sockets). It answers as Android does:
//
// - GetDeviceInfo and OpenSession are answered before a session is open; every other
//   operation then gets "Session not open" (0x2003). OpenSession while a session is open
//   answers "Session already open" (0x201E) with the open session's ID as its parameter.
//   Claiming the interface again (a new transport) keeps the session; unplugging and a
//   device reset drop it.
// - The internal storage has the ID 0x00010001 and an SD card 0x00020001. A locked phone
//   lists no storage and finds no object until it is unlocked.
// - Handles start at 1, grow and are never used twice. Objects at the root of a storage
//   report the parent 0. GetObjectHandles (and GetNumObjects) take 0xFFFFFFFF for the
//   root and 0 for every object of the storage. GetObjectPropList with the handle 0 lists
//   the root objects of every storage, with 0xFFFFFFFF (or 0 and the depth 0xFFFFFFFF)
//   every object; for an object it lists the object, with depth 1 its children too, and
//   refuses deeper queries.
// - A storage served from a folder shows the folder as it is now, as the phone's file
//   observer keeps its object list: what another program added, removed or renamed there
//   appears or goes at the next GetObjectHandles or GetObjectPropList of its folder, an
//   object gone from disk is an invalid handle at once, objects still there keep their
//   handles (a renamed one is a new object), and dates are the files' own. A SendObject
//   gives the file the modification date its SendObjectInfo announced.
// - ObjectInfo gives the size 0xFFFFFFFF for an object of 4 GiB or more; the ObjectSize
//   property is a UInt64. Partial reads answer with the number of bytes sent, fewer than
//   asked at the end of the file.
// - A JPEG with a thumbnail in its EXIF data reports it in ObjectInfo (ThumbFormat
//   0x3801 and its size) and GetThumb sends exactly those bytes; a JPEG without one, and
//   any other file, reports no thumbnail and GetThumb answers "No thumbnail present".
// - Names are compared ignoring (ASCII) case, as on a phone's shared storage. A new object
//   or a new name that clashes with one in the same folder is refused with "General
//   error" (0x2002): the phone never replaces an object. So is a name that is empty, ".",
//   "..", longer than 255 bytes or holds "/" or NUL.
// - SendObjectInfo takes 0xFFFFFFFF for the root and answers the parent 0 for it, as the
//   new object's ObjectInfo reports it; a parent it finds no object for, 0 included, is
//   an "Invalid object handle" (0x2009), one that is not a folder an "Invalid parent
//   object" (0x201A).
// - A new object exists from SendObjectInfo on; its SendObject writes into it, and an
//   interrupted SendObject leaves what arrived. Deleting a folder deletes what it holds.
// - Every operation listed in its DeviceInfo is answered, GetNumObjects, the battery
//   level's GetDevicePropDesc (read-only, from 0 to 100 in steps of 1, a UInt8 unless
//   a test gives the level as another type),
//   GetObjectPropsSupported and GetObjectPropDesc (for every property it serves)
//   included; an operation not listed is answered "Operation not supported".
// - A write to the host whose length is a multiple of 512 is followed by a zero-length
//   packet; a bulk-out transfer ends with a message that is not a multiple of 512 bytes
//   long, so a data phase of such a length needs the host's zero-length packet.
//
// All members are safe to call from any thread.
class SimulatedPhone {
public:
    explicit SimulatedPhone(PhoneIdentity identity = {}, std::shared_ptr<Clock> clock = Clock::system());
    ~SimulatedPhone();
    SimulatedPhone(const SimulatedPhone &) = delete;
    SimulatedPhone &operator=(const SimulatedPhone &) = delete;

    const PhoneIdentity &identity() const { return identity_; }

    // Makes in-process transports to this phone (LoopbackTransport); the phone must
    // outlive every device made with it.
    MTPTransportFactory transportFactory();

    // --- What is on the phone ---

    // A storage with a folder takes in the folder's files and folders (symbolic links
    // are left out), writes every change into it and follows what others change there.
    void addStorage(PhoneStorage storage);
    // `parent` is MTPRootHandle (or 0) for the root of the storage.
    std::uint32_t addFolder(std::uint32_t storage, std::uint32_t parent, std::string name,
                            std::optional<Date> modified = std::nullopt);
    std::uint32_t addFile(std::uint32_t storage, std::uint32_t parent, std::string name,
                          std::shared_ptr<ObjectContent> content,
                          std::optional<Date> modified = std::nullopt);
    std::uint32_t addFile(std::uint32_t storage, std::uint32_t parent, std::string name,
                          std::string_view text, std::optional<Date> modified = std::nullopt);
    // Changes a file's bytes, and its date when one is given; a transfer already under way
    // keeps reading the old ones.
    void replaceContent(std::uint32_t handle, std::shared_ptr<ObjectContent> content,
                        std::optional<Date> modified = std::nullopt);
    // Takes a date away from an object of a storage in memory, as phones that keep none for
    // some files send an empty one.
    void clearDate(std::uint32_t handle);
    // Gives any object a thumbnail, in place of the one a JPEG's EXIF data holds.
    void setThumbnail(std::uint32_t handle, std::vector<std::uint8_t> bytes);
    // Removes an object (a folder with everything in it) as if deleted on the phone.
    void remove(std::uint32_t handle);
    // Renames an object as if renamed on the phone; it keeps its handle.
    void rename(std::uint32_t handle, std::string name);

    // What the phone holds now; a folder-backed storage takes in what changed on disk at
    // the host's next listing, not here.
    std::optional<PhoneObject> object(std::uint32_t handle) const;
    // The object at a path of names joined by "/" below a storage's root (exact names).
    std::optional<std::uint32_t> find(std::uint32_t storage, std::string_view path) const;
    // The handles in a folder (MTPRootHandle or 0 for the root), oldest first.
    std::vector<std::uint32_t> children(std::uint32_t storage, std::uint32_t parent) const;
    // A file's bytes.
    std::vector<std::uint8_t> bytes(std::uint32_t handle) const;

    void setLocked(bool locked);
    void setBatteryLevel(std::uint8_t percent);
    // The level as a value of another unsigned MTP data type (UInt16 0x0004, UInt32
    // 0x0006), as some phones send it; its description then names that type.
    void setBatteryValue(std::uint16_t dataType, std::uint32_t value);
    bool sessionOpen() const;

    // --- Faults and records for tests ---

    PhoneFaults &faults() { return faults_; }
    PhoneLink &link() { return link_; }
    // Makes the file that an upload to a storage in memory writes into (given the new
    // file's name), in place of a MemoryContent: a CheckedContent takes uploads of any
    // size without keeping them. It runs with the phone locked and must not call it.
    void makeUploadsWith(std::function<std::shared_ptr<WritableContent>(const std::string &)> factory);
    // Called with every command before the phone handles it, outside the phone's lock, so
    // it may change the phone (delete an object, change one under a download).
    void onCommand(std::function<void(const ReceivedCommand &)> hook);
    std::vector<ReceivedCommand> commands() const;
    std::vector<std::uint32_t> cancelledTransactions() const;
    // How many objects the phone has described: one for each object whose name a property
    // list or an ObjectInfo carried, so a listing reads each of its objects once.
    std::uint64_t objectsRead() const;
    int resets() const;

    // --- Plugging ---

    // A transport claims the phone's interface; throws MTPError::transport while the phone
    // is unplugged. Returns the connection's number.
    std::uint64_t connect();
    // True while `connection` is the phone's current connection and it is plugged in.
    bool isConnected(std::uint64_t connection) const;
    // Every transport loses the phone; connecting fails until plugIn().
    void unplug();
    // Plugged in again: a fresh start without a session.
    void plugIn();

    // --- The phone's end of the pipes (for transports) ---

    // One bulk-out message from the host; an empty one is a zero-length packet.
    void receive(std::span<const std::uint8_t> message);
    struct Outgoing {
        std::size_t count = 0;
        bool endsWrite = false;
    };
    // Copies the next bytes of the phone's current write to the host into `into`; empty
    // when the phone has nothing to send.
    std::optional<Outgoing> takeOutgoing(std::span<std::uint8_t> into);
    bool hasOutgoing() const;
    // The class requests: Cancel (its 6 data bytes), Device Reset, Get Device Status.
    // Cancel and reset also free a pipe that a link fault stopped.
    void cancelRequest(std::span<const std::uint8_t> data);
    void resetRequest();
    std::vector<std::uint8_t> deviceStatus() const;

private:
    struct Entry;
    struct Storage;
    struct DataPhase;
    struct Write;

    // Everything below runs with `lock` held.
    Storage *findStorage(std::uint32_t id);
    const Storage *findStorage(std::uint32_t id) const;
    Entry *findEntry(std::uint32_t handle);
    const Entry *findEntry(std::uint32_t handle) const;
    // What the host may see: nothing while the phone is locked, and no object that is no
    // longer on disk (which is forgotten here).
    Storage *visibleStorage(std::uint32_t id);
    Entry *visibleEntry(std::uint32_t handle);
    std::vector<std::uint32_t> &siblings(Storage &storage, std::uint32_t parent);
    const std::vector<std::uint32_t> *childList(std::uint32_t storage, std::uint32_t parent) const;
    std::filesystem::path pathOf(const Entry &entry) const;
    bool isFolderBacked(const Entry &entry) const;
    bool isOnDisk(const Entry &entry) const;
    std::optional<Date> modifiedOf(const Entry &entry) const;
    std::vector<std::uint8_t> thumbnailOf(const Entry &entry) const;
    bool nameTaken(const std::vector<std::uint32_t> &list, std::string_view name,
                   std::uint32_t except = 0) const;
    std::uint64_t usedBytes(const Storage &storage) const;
    std::uint64_t freeSpace(const Storage &storage) const;
    std::uint32_t create(Storage &storage, std::uint32_t parent, std::string name, std::uint16_t format,
                         std::optional<Date> modified, std::shared_ptr<ObjectContent> content);
    std::uint32_t takeIn(Storage &storage, std::uint32_t parent, std::string name, bool isFolder);
    std::uint32_t adopt(Storage &storage, Entry entry);
    void erase(std::uint32_t handle);
    void forget(std::uint32_t handle);
    // Brings a folder's objects (0 for the root) in line with the folder on disk; a tree
    // also every folder below it.
    void reflectFolder(Storage &storage, std::uint32_t parent);
    void reflectTree(Storage &storage, std::uint32_t parent);
    void rename(Entry &entry, std::string name);
    void keepAnnouncedDate(std::uint32_t handle);
    void dropTransaction();

    static bool hasDataOut(std::uint16_t operation);
    void handle(const ReceivedCommand &command);
    void feedDataPhase(std::span<const std::uint8_t> message);
    void finishDataPhase();
    void queue(Write write);
    void answer(const ReceivedCommand &command, std::optional<Write> data, std::uint16_t code,
                std::vector<std::uint32_t> parameters);
    void respond(const ReceivedCommand &command, std::uint16_t code,
                 std::vector<std::uint32_t> parameters = {});
    Write dataHeader(const ReceivedCommand &command, std::uint64_t payload) const;
    void sendData(const ReceivedCommand &command, std::vector<std::uint8_t> payload,
                  std::vector<std::uint32_t> parameters = {});
    void sendContent(const ReceivedCommand &command, const Entry &entry, std::uint64_t offset,
                     std::uint64_t length, std::vector<std::uint32_t> parameters);
    // Where in `write`, counted from its start, the phone stops sending; none when it does
    // not stop in it.
    std::optional<std::uint64_t> stopWithin(const Write &write) const;
    void appendProperty(MTPWriter &writer, const Entry &entry, std::uint16_t property) const;

    void getDeviceInfo(const ReceivedCommand &command);
    void openSession(const ReceivedCommand &command);
    void getStorageIDs(const ReceivedCommand &command);
    void getStorageInfo(const ReceivedCommand &command);
    std::uint16_t listedHandles(const ReceivedCommand &command, std::vector<std::uint32_t> &handles);
    void getNumObjects(const ReceivedCommand &command);
    void getObjectHandles(const ReceivedCommand &command);
    void getObjectInfo(const ReceivedCommand &command);
    void getObject(const ReceivedCommand &command);
    void getPartialObject(const ReceivedCommand &command, std::uint64_t offset, std::uint32_t length);
    void getThumb(const ReceivedCommand &command);
    void deleteObject(const ReceivedCommand &command);
    bool servesDeviceProperty(std::uint32_t property) const;
    void getDevicePropDesc(const ReceivedCommand &command);
    void getDevicePropValue(const ReceivedCommand &command);
    // The battery level, or a value of its range, in the level's data type.
    void writeBatteryValue(MTPWriter &writer, std::uint32_t value) const;
    void getObjectPropsSupported(const ReceivedCommand &command);
    void getObjectPropDesc(const ReceivedCommand &command);
    void getObjectPropValue(const ReceivedCommand &command);
    void getObjectPropList(const ReceivedCommand &command);
    std::uint16_t sendObjectInfo(const ReceivedCommand &command, std::span<const std::uint8_t> dataset,
                                 std::vector<std::uint32_t> &parameters);
    std::uint16_t sendObject(std::uint32_t handle, std::uint64_t receivedBytes);
    std::uint16_t setObjectPropValue(const ReceivedCommand &command, std::span<const std::uint8_t> value);

    const PhoneIdentity identity_;
    const std::shared_ptr<Clock> clock_;
    PhoneFaults faults_;
    PhoneLink link_;

    mutable std::mutex lock;
    std::vector<Storage> storages;
    std::unordered_map<std::uint32_t, Entry> entries;
    std::uint32_t nextHandle = 1;
    bool locked = false;
    std::uint16_t batteryType = 0x0002; // UInt8
    std::uint32_t battery = 80;
    std::uint32_t session = 0; // the open session's ID; 0 while none is open
    bool pluggedIn = true;
    std::uint64_t connection = 0;

    // The bulk-out transfer under way while no data phase is: a command, up to 1 KiB of it.
    std::vector<std::uint8_t> commandBytes;
    std::uint64_t commandTransfer = 0;
    std::unique_ptr<DataPhase> dataPhase;
    // The file announced by the last SendObjectInfo, waiting for its SendObject.
    std::uint32_t pendingHandle = 0;
    std::shared_ptr<WritableContent> pendingContent;
    std::uint64_t pendingSize = 0;
    std::deque<Write> outbox;

    std::function<std::shared_ptr<WritableContent>(const std::string &)> uploadContent;
    std::function<void(const ReceivedCommand &)> hook;
    std::vector<ReceivedCommand> received;
    std::vector<std::uint32_t> cancelled;
    int resetCount = 0;
    std::uint64_t described = 0;
};

} // namespace mtpkit::sim
