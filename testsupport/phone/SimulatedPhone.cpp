/*
 * Plays the phone's side of MTP: it keeps storages and objects, takes in command and data
 * transfers, and queues answers for the host to collect. receive gathers a transfer until a short
 * packet and gives a command to handle, which answers at once or opens a data phase that
 * finishDataPhase answers later. Answers go through answer and queue into `outbox`, and
 * takeOutgoing drains it, reading file bytes as they are sent. A folder-backed storage is compared
 * with the disk before listings and changes. One lock guards the state; it is released around the
 * command hook and held answers.
 */
#include "testsupport/phone/SimulatedPhone.h"

#include "MTPKit/codec/MTPDate.h"
#include "MTPKit/codec/MTPObjectFormat.h"
#include "MTPKit/codec/MTPOp.h"
#include "MTPKit/codec/MTPReader.h"
#include "MTPKit/codec/MTPResponseCode.h"
#include "MTPKit/codec/MTPRootHandle.h"
#include "MTPKit/codec/MTPWriter.h"
#include "MTPKit/runtime/MTPError.h"
#include "testsupport/phone/ContainerHeader.h"
#include "testsupport/phone/ExifThumbnail.h"
#include "testsupport/phone/FileContent.h"
#include "testsupport/phone/LoopbackTransport.h"
#include "testsupport/phone/MemoryContent.h"
#include "testsupport/phone/PhoneOp.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace mtpkit::sim {

namespace {

namespace Code = MTPResponseCode;

// Response codes the system itself never compares against.
constexpr std::uint16_t incompleteTransfer = 0x2007;
constexpr std::uint16_t invalidStorageID = 0x2008;
constexpr std::uint16_t devicePropNotSupported = 0x200A;
constexpr std::uint16_t storeReadOnly = 0x200E;
constexpr std::uint16_t noThumbnailPresent = 0x2010;
constexpr std::uint16_t noValidObjectInfo = 0x2015;
constexpr std::uint16_t invalidParentObject = 0x201A;
constexpr std::uint16_t invalidParameter = 0x201D;
constexpr std::uint16_t parameterNotSupported = 0x2006;
constexpr std::uint16_t invalidObjectPropCode = 0xA801;
constexpr std::uint16_t invalidObjectPropValue = 0xA803;
constexpr std::uint16_t invalidDataset = 0xA806;
constexpr std::uint16_t groupUnsupported = 0xA807;
constexpr std::uint16_t depthUnsupported = 0xA808;

// Data type codes, sent ahead of property values so that the host knows their width.
constexpr std::uint16_t typeUInt8 = 0x0002;
constexpr std::uint16_t typeUInt16 = 0x0004;
constexpr std::uint16_t typeUInt32 = 0x0006;
constexpr std::uint16_t typeUInt64 = 0x0008;
constexpr std::uint16_t typeString = 0xFFFF;

// Both wildcards have the same value: one stands in the property parameter of GetObjectPropList,
// the other in its handle parameter.
constexpr std::uint32_t allProperties = 0xFFFFFFFF;
constexpr std::uint32_t allObjects = 0xFFFFFFFF;
constexpr std::uint16_t propObjectFileName = 0xDC07;

// Property descriptions: whether the host may set it, and the form of its values.
constexpr std::uint8_t readOnly = 0;
constexpr std::uint8_t readWrite = 1;
constexpr std::uint8_t noForm = 0x00;
constexpr std::uint8_t rangeForm = 0x01;
constexpr std::uint8_t dateTimeForm = 0x03;

// The object properties the phone serves, with their data types; only the file name can
// be set (a rename).
struct Property {
    std::uint16_t code;
    std::uint16_t type;
    // The defaults let a row of the table give just the code and type of a plain read-only
    // property.
    std::uint8_t access = readOnly;
    std::uint8_t form = noForm;
};
// The order here is the order in which the host gets the codes and, in a full property list, each
// object's values.
constexpr Property properties[] = {
    {0xDC01, typeUInt32},                         // StorageID
    {0xDC02, typeUInt16},                         // ObjectFormat
    {0xDC03, typeUInt16},                         // ProtectionStatus
    {0xDC04, typeUInt64},                         // ObjectSize
    {0xDC07, typeString, readWrite},              // ObjectFileName
    {0xDC08, typeString, readOnly, dateTimeForm}, // DateCreated
    {0xDC09, typeString, readOnly, dateTimeForm}, // DateModified
    {0xDC0B, typeUInt32},                         // ParentObject
    {0xDC44, typeString},                         // Name
};

// Takes the full 32-bit parameter: cut to 16 bits, 0x1DC07 would pass for 0xDC07.
const Property *findProperty(std::uint32_t code) {
    for (const Property &property : properties)
        if (property.code == code)
            return &property;
    return nullptr;
}

// Commands are at most 32 bytes; a longer transfer while idle is not a command.
constexpr std::size_t maxCommandTransfer = 1024;
// Datasets and names a host sends are small; a larger one is refused, not stored.
constexpr std::size_t maxDataset = 64 * 1024;

// Folds the letters A to Z and compares the other bytes as they are: "A.JPG" equals "a.jpg", but
// accented letters differ by case.
bool sameIgnoringCase(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

// A name the phone's file system takes: one path component, never a way out of its folder.
bool isValidName(std::string_view name) {
    // The limit counts bytes, not characters: 128 two-byte UTF-8 letters make 256 and are refused.
    return !name.empty() && name != "." && name != ".." && name.size() <= 255 &&
           name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// A parameter the host left out reads as 0, so callers need no check of their own.
std::uint32_t parameter(const ReceivedCommand &command, std::size_t index) {
    return index < command.parameters.size() ? command.parameters[index] : 0;
}

// The folder a command lists or makes an object in (the root as MTPRootHandle), if any.
std::optional<std::uint32_t> folderOf(const ReceivedCommand &command) {
    auto folder = [](std::uint32_t handle) { return handle == 0 ? MTPRootHandle : handle; };
    switch (command.operation) {
    case MTPOp::getObjectHandles:
    case PhoneOp::getNumObjects:
        // A parent of 0 asks for objects at every depth, not for one folder, so a fault tied to a
        // folder does not apply.
        return parameter(command, 2) == 0 ? std::nullopt : std::optional(folder(parameter(command, 2)));
    case MTPOp::getObjectPropList:
        // Only a query of depth 1 lists a folder; handle 0 at that depth is the root.
        return parameter(command, 4) == 1 ? std::optional(folder(parameter(command, 0))) : std::nullopt;
    case MTPOp::sendObjectInfo:
        return folder(parameter(command, 1));
    default:
        return std::nullopt;
    }
}

std::string dateText(const std::optional<Date> &date) {
    return date ? MTPDate::format(*date) : std::string();
}

std::string extensionOf(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    // Takes what follows the last dot: "a.tar.gz" gives "gz" and "name." gives an empty text.
    return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot + 1));
}

// Has to be called before anything else can change errno.
[[noreturn]] void failWithErrno(const char *what) {
    throw std::system_error(errno, std::generic_category(), what);
}

void writeNewFile(const std::filesystem::path &path, const ObjectContent *content) {
    // O_EXCL makes the call fail on a name already in use, so a file that is there is not
    // overwritten.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        failWithErrno("open");
    ::close(fd);
    // Without content the file stays empty, as an upload starts out before its bytes arrive.
    if (!content)
        return;
    FileContent file(path);
    std::vector<std::uint8_t> piece(1 << 20);
    // Copies in steps of 1 MiB, so a large file is not held in memory whole: 2.5 MiB goes as 1, 1
    // and 0.5.
    for (std::uint64_t offset = 0; offset < content->size(); offset += piece.size()) {
        const auto count =
            static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), content->size() - offset));
        content->read(offset, std::span(piece).first(count));
        file.append(std::span(piece).first(count));
    }
}

// A file or folder on disk: what a folder-backed storage serves (symbolic links and
// special files are left out).
struct DiskItem {
    std::string name;
    bool isFolder = false;
};

std::optional<DiskItem> diskItem(const std::filesystem::path &path) {
    struct stat facts {};
    // lstat looks at a link itself, not at its target, which is how links are left out.
    if (::lstat(path.c_str(), &facts) != 0 || !(S_ISDIR(facts.st_mode) || S_ISREG(facts.st_mode)))
        return std::nullopt;
    return DiskItem{path.filename().string(), S_ISDIR(facts.st_mode)};
}

// What a folder holds now, sorted by name; a folder that cannot be read holds nothing, and
// an item that goes while it is read is left out.
std::vector<DiskItem> itemsIn(const std::filesystem::path &folder) {
    std::vector<DiskItem> items;
    std::error_code error;
    // The calls that take an error code end the loop on a failed read instead of throwing, and
    // what was found so far is kept.
    for (std::filesystem::directory_iterator item(folder, error), end; !error && item != end;
         item.increment(error))
        if (std::optional<DiskItem> found = diskItem(item->path()))
            items.push_back(std::move(*found));
    // reflectFolder searches this list by halves, so it has to be sorted by the same plain
    // comparison of names.
    std::ranges::sort(items, {}, &DiskItem::name);
    return items;
}

std::optional<Date> modificationTime(const std::filesystem::path &path) {
    struct stat facts {};
    if (::lstat(path.c_str(), &facts) != 0)
        return std::nullopt;
    // Takes whole seconds; a fraction kept by the file system is dropped.
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::seconds(facts.st_mtim.tv_sec)));
}

void setModificationTime(const std::filesystem::path &path, Date date) {
    // Rounds down, also before 1970: half a second before the epoch becomes -1, not 0.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(date.time_since_epoch()).count();
    // The first entry is the access time, which UTIME_OMIT leaves as it is.
    const timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(seconds), 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// Writes a zero of the type's own width, or an empty string. The width matters because the host
// reads the fields that follow straight after it.
void appendDefaultValue(MTPWriter &writer, std::uint16_t type) {
    switch (type) {
    case typeUInt16:
        return writer.u16(0);
    case typeUInt32:
        return writer.u32(0);
    case typeUInt64:
        return writer.u64(0);
    default:
        return writer.string("");
    }
}

} // namespace

// An object as the phone keeps it. Its place is stored twice, in `parent` and in the list of the
// folder or storage above it, and adopt and forget keep the two in step.
struct SimulatedPhone::Entry {
    std::uint32_t handle = 0;
    std::uint32_t storageID = 0;
    // 0 stands for the root of the storage; MTPRootHandle is turned into 0 before it gets here.
    std::uint32_t parent = 0;
    std::string name;
    std::uint16_t format = 0;
    // In a folder-backed storage this holds just a date that was given for the object; modifiedOf
    // reports the one on disk.
    std::optional<Date> modified;
    std::shared_ptr<ObjectContent> content; // files
    std::vector<std::uint32_t> children;    // folders
    // Bytes set here win over a thumbnail inside the file; see thumbnailOf.
    std::vector<std::uint8_t> thumbnail;

    bool isFolder() const { return format == MTPObjectFormat::association; }
    // A folder has no content and counts as 0 bytes.
    std::uint64_t size() const { return content ? content->size() : 0; }
};

struct SimulatedPhone::Storage {
    PhoneStorage spec;
    // The handles at the top level, in the order they were added.
    std::vector<std::uint32_t> roots;
};

// A data-out phase under way: what the host announced and where its bytes go.
struct SimulatedPhone::DataPhase {
    // The command is kept because the answer, sent after the data, needs its transaction ID and
    // parameters.
    ReceivedCommand command;
    // Decided before the data arrived (a scripted answer, no session, no object to fill).
    std::optional<std::uint16_t> answer;
    // The container header of the transfer, checked when the transfer ends.
    std::vector<std::uint8_t> header;
    std::uint64_t received = 0; // payload bytes, all of them
    // Holds a dataset or property value. File bytes go to `sink` instead, so the size limit on
    // this buffer does not touch uploads.
    std::vector<std::uint8_t> payload;
    bool tooLarge = false;
    // Remembered rather than answered at once: the host is still sending and hears the result when
    // its transfer ends.
    bool writeFailed = false;
    std::shared_ptr<WritableContent> sink;
};

// One write of the phone to the host: leading bytes, a range of a file read when it is
// sent, and trailing bytes.
struct SimulatedPhone::Write {
    std::vector<std::uint8_t> head;
    // Shared with the object, so an answer already queued can be sent to its end after the object
    // is deleted.
    std::shared_ptr<const ObjectContent> content;
    std::string contentName; // the file the content is of
    std::uint64_t offset = 0;
    std::uint64_t contentLength = 0;
    std::vector<std::uint8_t> tail;
    // Counts through head, content and tail as one run of bytes, so a write can be collected in
    // pieces of whatever size.
    std::uint64_t sent = 0;

    std::uint64_t length() const { return head.size() + contentLength + tail.size(); }
};

// The link reads clock_, not the argument that was moved from, so clock_ has to be initialised
// before link_.
SimulatedPhone::SimulatedPhone(PhoneIdentity identity, std::shared_ptr<Clock> clock)
    : identity_(std::move(identity)), clock_(std::move(clock)), link_(clock_) {}

// Defined here because the nested types are complete only in this source file.
SimulatedPhone::~SimulatedPhone() = default;

MTPTransportFactory SimulatedPhone::transportFactory() {
    // The factory and its transports hold a plain reference to this phone, so the phone has to
    // outlive them.
    return [this](std::shared_ptr<LinkActivity> activity) -> std::unique_ptr<MTPTransport> {
        return std::make_unique<LoopbackTransport>(*this, std::move(activity));
    };
}

// --- What is on the phone ---

void SimulatedPhone::addStorage(PhoneStorage spec) {
    std::lock_guard guard(lock);
    storages.push_back({std::move(spec), {}});
    // Objects already in the folder get their handles now, so tests can find them before a host
    // lists anything.
    reflectTree(storages.back(), 0);
}

std::uint32_t SimulatedPhone::addFolder(std::uint32_t storage, std::uint32_t parent, std::string name,
                                        std::optional<Date> modified) {
    std::lock_guard guard(lock);
    Storage *into = findStorage(storage);
    if (!into)
        throw std::invalid_argument("no such storage");
    // A folder-backed storage makes the folder on disk here, and a failure there is thrown to the
    // caller.
    return create(*into, parent == MTPRootHandle ? 0 : parent, std::move(name), MTPObjectFormat::association,
                  modified ? modified : clock_->now(), nullptr);
}

std::uint32_t SimulatedPhone::addFile(std::uint32_t storage, std::uint32_t parent, std::string name,
                                      std::shared_ptr<ObjectContent> content, std::optional<Date> modified) {
    std::lock_guard guard(lock);
    Storage *into = findStorage(storage);
    if (!into)
        throw std::invalid_argument("no such storage");
    // Worked out before the name is moved into the call below.
    const std::uint16_t format = MTPObjectFormat::forExtension(extensionOf(name));
    return create(*into, parent == MTPRootHandle ? 0 : parent, std::move(name), format,
                  modified ? modified : clock_->now(), std::move(content));
}

std::uint32_t SimulatedPhone::addFile(std::uint32_t storage, std::uint32_t parent, std::string name,
                                      std::string_view text, std::optional<Date> modified) {
    return addFile(storage, parent, std::move(name), std::make_shared<MemoryContent>(text), modified);
}

// Swaps the bytes behind an object that keeps its handle and name. The date stays unless one is
// given, so a test can change a file without its date showing it.
void SimulatedPhone::replaceContent(std::uint32_t handle, std::shared_ptr<ObjectContent> content,
                                    std::optional<Date> modified) {
    std::lock_guard guard(lock);
    Entry *entry = findEntry(handle);
    if (!entry)
        return;
    entry->content = std::move(content);
    if (modified)
        entry->modified = modified;
}

// Matters for storages in memory; in a folder-backed one the date is read from the disk.
void SimulatedPhone::clearDate(std::uint32_t handle) {
    std::lock_guard guard(lock);
    if (Entry *entry = findEntry(handle))
        entry->modified.reset();
}

void SimulatedPhone::setThumbnail(std::uint32_t handle, std::vector<std::uint8_t> bytes) {
    std::lock_guard guard(lock);
    if (Entry *entry = findEntry(handle))
        entry->thumbnail = std::move(bytes);
}

void SimulatedPhone::remove(std::uint32_t handle) {
    std::lock_guard guard(lock);
    // erase expects a handle that exists, so an unknown one is filtered out here.
    if (findEntry(handle))
        erase(handle);
}

void SimulatedPhone::rename(std::uint32_t handle, std::string name) {
    std::lock_guard guard(lock);
    if (Entry *entry = findEntry(handle))
        rename(*entry, std::move(name));
}

std::optional<PhoneObject> SimulatedPhone::object(std::uint32_t handle) const {
    std::lock_guard guard(lock);
    const Entry *entry = findEntry(handle);
    if (!entry)
        return std::nullopt;
    return PhoneObject{entry->handle, entry->storageID, entry->parent,     entry->name,
                       entry->format, entry->size(),    modifiedOf(*entry)};
}

// Walks the path from the root one name at a time, matching case exactly, and does not look at the
// disk for new files. "/DCIM//a.jpg" finds "a.jpg" in "DCIM", since empty parts are skipped.
std::optional<std::uint32_t> SimulatedPhone::find(std::uint32_t storage, std::string_view path) const {
    std::lock_guard guard(lock);
    std::uint32_t current = 0;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view name = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
        if (name.empty())
            continue;
        const std::vector<std::uint32_t> *list = childList(storage, current);
        if (!list)
            return std::nullopt;
        const auto match =
            std::ranges::find_if(*list, [&](std::uint32_t h) { return entries.at(h).name == name; });
        if (match == list->end())
            return std::nullopt;
        current = *match;
    }
    // An empty path, or one of slashes alone, ends at the root, which has no handle to give.
    if (current == 0)
        return std::nullopt;
    return current;
}

std::vector<std::uint32_t> SimulatedPhone::children(std::uint32_t storage, std::uint32_t parent) const {
    std::lock_guard guard(lock);
    const std::vector<std::uint32_t> *list = childList(storage, parent == MTPRootHandle ? 0 : parent);
    // Returns a copy, since the list may change once the lock is released.
    return list ? *list : std::vector<std::uint32_t>();
}

std::vector<std::uint8_t> SimulatedPhone::bytes(std::uint32_t handle) const {
    std::lock_guard guard(lock);
    const Entry *entry = findEntry(handle);
    if (!entry || !entry->content)
        return {};
    // Loads the whole file into memory, which suits tests with small files better than large
    // uploads.
    std::vector<std::uint8_t> all(static_cast<std::size_t>(entry->content->size()));
    entry->content->read(0, all);
    return all;
}

void SimulatedPhone::setLocked(bool value) {
    std::lock_guard guard(lock);
    locked = value;
}

void SimulatedPhone::setBatteryLevel(std::uint8_t percent) { setBatteryValue(typeUInt8, percent); }

// The type is free to choose, so a test can send the level in a width the host does not expect;
// writeBatteryValue picks the width from it.
void SimulatedPhone::setBatteryValue(std::uint16_t dataType, std::uint32_t value) {
    std::lock_guard guard(lock);
    batteryType = dataType;
    battery = value;
}

bool SimulatedPhone::sessionOpen() const {
    std::lock_guard guard(lock);
    return session != 0;
}

// The factory supplies the content of files uploaded to a storage in memory; in a folder-backed
// storage the file on disk takes the bytes.
void SimulatedPhone::makeUploadsWith(
    std::function<std::shared_ptr<WritableContent>(const std::string &)> factory) {
    std::lock_guard guard(lock);
    uploadContent = std::move(factory);
}

// The callback runs on the thread that delivers the command, before the command is handled and
// without the lock, so it may call the phone's own methods.
void SimulatedPhone::onCommand(std::function<void(const ReceivedCommand &)> callback) {
    std::lock_guard guard(lock);
    hook = std::move(callback);
}

std::vector<ReceivedCommand> SimulatedPhone::commands() const {
    std::lock_guard guard(lock);
    return received;
}

std::vector<std::uint32_t> SimulatedPhone::cancelledTransactions() const {
    std::lock_guard guard(lock);
    return cancelled;
}

std::uint64_t SimulatedPhone::objectsRead() const {
    std::lock_guard guard(lock);
    return described;
}

int SimulatedPhone::resets() const {
    std::lock_guard guard(lock);
    return resetCount;
}

// --- Plugging ---

std::uint64_t SimulatedPhone::connect() {
    std::lock_guard guard(lock);
    if (!pluggedIn)
        throw MTPError::transport(LoopbackTransport::noDevice);
    // Each connection gets a new number, so a transport with an older one stops counting as
    // connected.
    return ++connection;
}

bool SimulatedPhone::isConnected(std::uint64_t number) const {
    std::lock_guard guard(lock);
    return pluggedIn && number == connection;
}

void SimulatedPhone::unplug() {
    std::lock_guard guard(lock);
    pluggedIn = false;
    // Keeps an old transport disconnected after the phone is plugged in again: if it holds 3,
    // unplugging moves the number to 4 and the next connect gives 5.
    ++connection;
    session = 0;
    dropTransaction();
}

// Does not make a connection by itself: the host still has to call connect for a number.
void SimulatedPhone::plugIn() {
    std::lock_guard guard(lock);
    pluggedIn = true;
    session = 0;
    dropTransaction();
}

// --- Lookups (lock held) ---

SimulatedPhone::Storage *SimulatedPhone::findStorage(std::uint32_t id) {
    const auto found = std::ranges::find_if(storages, [id](const Storage &s) { return s.spec.id == id; });
    return found == storages.end() ? nullptr : &*found;
}

const SimulatedPhone::Storage *SimulatedPhone::findStorage(std::uint32_t id) const {
    // Shares the lookup with the version above, which changes nothing, so the cast does no harm to
    // a const phone.
    return const_cast<SimulatedPhone *>(this)->findStorage(id);
}

SimulatedPhone::Entry *SimulatedPhone::findEntry(std::uint32_t handle) {
    const auto found = entries.find(handle);
    return found == entries.end() ? nullptr : &found->second;
}

const SimulatedPhone::Entry *SimulatedPhone::findEntry(std::uint32_t handle) const {
    return const_cast<SimulatedPhone *>(this)->findEntry(handle);
}

// Expects a parent that is known and throws std::out_of_range otherwise; callers check first. The
// result is the live list, so changes to it change the folder.
std::vector<std::uint32_t> &SimulatedPhone::siblings(Storage &storage, std::uint32_t parent) {
    return parent == 0 ? storage.roots : entries.at(parent).children;
}

// The forgiving counterpart of siblings: an unknown storage, a file, or a folder in another
// storage gives null instead of throwing.
const std::vector<std::uint32_t> *SimulatedPhone::childList(std::uint32_t storage,
                                                            std::uint32_t parent) const {
    if (parent == 0) {
        const Storage *found = findStorage(storage);
        return found ? &found->roots : nullptr;
    }
    const Entry *entry = findEntry(parent);
    return entry && entry->isFolder() && entry->storageID == storage ? &entry->children : nullptr;
}

// A locked phone hides its storages from the host, while the test's own lookups still see them.
SimulatedPhone::Storage *SimulatedPhone::visibleStorage(std::uint32_t id) {
    return locked ? nullptr : findStorage(id);
}

// Finds an object for a host's request and checks it against the disk first. One that was deleted
// or replaced by the other kind is dropped from the list, with everything below it, and is then
// unknown to the host.
SimulatedPhone::Entry *SimulatedPhone::visibleEntry(std::uint32_t handle) {
    Entry *entry = locked ? nullptr : findEntry(handle);
    if (entry && !isOnDisk(*entry)) {
        forget(handle);
        return nullptr;
    }
    return entry;
}

// Builds the path from the names up to the root, so it follows renames without a stored path. For
// "a.jpg" in "Camera" in "DCIM" the names are gathered in that order and joined in reverse. The
// storage has to have a folder.
std::filesystem::path SimulatedPhone::pathOf(const Entry &entry) const {
    std::vector<const std::string *> names;
    for (const Entry *at = &entry; at; at = at->parent ? findEntry(at->parent) : nullptr)
        names.push_back(&at->name);
    std::filesystem::path path = *findStorage(entry.storageID)->spec.folder;
    for (auto name = names.rbegin(); name != names.rend(); ++name)
        path /= **name;
    return path;
}

bool SimulatedPhone::isFolderBacked(const Entry &entry) const {
    return findStorage(entry.storageID)->spec.folder.has_value();
}

bool SimulatedPhone::isOnDisk(const Entry &entry) const {
    if (!isFolderBacked(entry))
        return true;
    const std::optional<DiskItem> item = diskItem(pathOf(entry));
    // A folder where a file used to be counts as gone, since a handle does not change its kind.
    return item && item->isFolder == entry.isFolder();
}

std::optional<Date> SimulatedPhone::modifiedOf(const Entry &entry) const {
    // The disk is asked each time, so a change made by another program shows at once.
    return isFolderBacked(entry) ? modificationTime(pathOf(entry)) : entry.modified;
}

std::vector<std::uint8_t> SimulatedPhone::thumbnailOf(const Entry &entry) const {
    // Looks inside the file just for a JPEG without a thumbnail of its own; other objects give
    // what was set, which may be empty.
    if (!entry.thumbnail.empty() || entry.format != MTPObjectFormat::jpeg || !entry.content)
        return entry.thumbnail;
    return ExifThumbnail::of(*entry.content);
}

// `except` leaves one object out, so a rename from "a.txt" to "A.txt" does not clash with itself.
bool SimulatedPhone::nameTaken(const std::vector<std::uint32_t> &list, std::string_view name,
                               std::uint32_t except) const {
    return std::ranges::any_of(
        list, [&](std::uint32_t h) { return h != except && sameIgnoringCase(entries.at(h).name, name); });
}

std::uint64_t SimulatedPhone::usedBytes(const Storage &storage) const {
    std::uint64_t used = 0;
    // Adds up the sizes the contents have now, so an upload under way counts with the bytes it has
    // so far.
    for (const auto &[handle, entry] : entries)
        if (entry.storageID == storage.spec.id)
            used += entry.size();
    return used;
}

std::uint64_t SimulatedPhone::freeSpace(const Storage &storage) const {
    if (storage.spec.folder) {
        struct statvfs facts {};
        // With no figures from the file system the storage counts as full, and uploads that
        // announce a size above 0 are refused.
        if (::statvfs(storage.spec.folder->c_str(), &facts) != 0)
            return 0;
        return static_cast<std::uint64_t>(facts.f_bavail) * facts.f_frsize;
    }
    const std::uint64_t used = usedBytes(storage);
    // The values are unsigned: without the comparison, 12 bytes used of a capacity of 10 would
    // wrap to a huge number.
    return storage.spec.capacity > used ? storage.spec.capacity - used : 0;
}

// --- Changes (lock held) ---

std::uint32_t SimulatedPhone::create(Storage &storage, std::uint32_t parent, std::string name,
                                     std::uint16_t format, std::optional<Date> modified,
                                     std::shared_ptr<ObjectContent> content) {
    // Makes an object in memory or on disk. The disk comes first and the object is listed by adopt
    // afterwards, so a failed mkdir or open leaves no handle without a file.
    Entry entry;
    entry.storageID = storage.spec.id;
    entry.parent = parent;
    entry.name = std::move(name);
    entry.format = format;
    entry.modified = modified;
    if (storage.spec.folder) {
        const std::filesystem::path path =
            (parent ? pathOf(entries.at(parent)) : *storage.spec.folder) / entry.name;
        if (entry.isFolder()) {
            if (::mkdir(path.c_str(), 0755) != 0)
                failWithErrno("mkdir");
        } else {
            writeNewFile(path, content.get());
            // On disk the given content was only the source of the copy; from here on the object
            // reads the file itself.
            entry.content = std::make_shared<FileContent>(path);
        }
    } else if (!entry.isFolder()) {
        // A file without content gets an empty one in memory, which an upload then fills.
        entry.content = content ? std::move(content) : std::make_shared<MemoryContent>();
    }
    return adopt(storage, std::move(entry));
}

// An object another program put into a folder-backed storage.
std::uint32_t SimulatedPhone::takeIn(Storage &storage, std::uint32_t parent, std::string name,
                                     bool isFolder) {
    Entry entry;
    entry.storageID = storage.spec.id;
    entry.parent = parent;
    entry.name = std::move(name);
    if (isFolder) {
        entry.format = MTPObjectFormat::association;
    } else {
        entry.format = MTPObjectFormat::forExtension(extensionOf(entry.name));
        // pathOf needs just the name, parent and storage, so it works before the object has a
        // handle.
        entry.content = std::make_shared<FileContent>(pathOf(entry));
    }
    return adopt(storage, std::move(entry));
}

// Gives a new object the next handle, never one used before, and places it in its folder.
std::uint32_t SimulatedPhone::adopt(Storage &storage, Entry entry) {
    entry.handle = nextHandle++;
    // An unknown parent throws here, before the object is added to the entries.
    siblings(storage, entry.parent).push_back(entry.handle);
    const std::uint32_t handle = entry.handle;
    entries.emplace(handle, std::move(entry));
    return handle;
}

void SimulatedPhone::erase(std::uint32_t handle) {
    const Entry &entry = entries.at(handle);
    if (isFolderBacked(entry)) {
        std::error_code ignored;
        // The path has to be worked out while the object is still listed. If the removal fails,
        // the next look at the folder takes the leftover in under a new handle.
        std::filesystem::remove_all(pathOf(entry), ignored);
    }
    forget(handle);
}

// Drops an object and everything below it from the phone's list, leaving the disk alone.
void SimulatedPhone::forget(std::uint32_t handle) {
    const Entry &entry = entries.at(handle);
    // Has to happen while the entry still exists, because its storage and parent lead to the list
    // that holds it.
    std::erase(siblings(*findStorage(entry.storageID), entry.parent), handle);
    std::vector<std::uint32_t> doomed{handle};
    while (!doomed.empty()) {
        const std::uint32_t next = doomed.back();
        doomed.pop_back();
        // A copy, because erasing the entry destroys its list of children.
        const std::vector<std::uint32_t> below = entries.at(next).children;
        doomed.insert(doomed.end(), below.begin(), below.end());
        entries.erase(next);
    }
}

// Matches objects to what is on disk by exact name and kind: a file whose bytes changed
// keeps its handle, a renamed one is gone and a new one appears, and new handles are
// never handles used before.
void SimulatedPhone::reflectFolder(Storage &storage, std::uint32_t parent) {
    if (!storage.spec.folder)
        return;
    const std::vector<DiskItem> onDisk = itemsIn(parent ? pathOf(entries.at(parent)) : *storage.spec.folder);
    std::vector<bool> known(onDisk.size(), false);
    // Walks a copy, since forget takes handles out of the live list.
    for (const std::uint32_t handle : std::vector(siblings(storage, parent))) {
        const Entry &entry = entries.at(handle);
        const auto item = std::ranges::lower_bound(onDisk, entry.name, {}, &DiskItem::name);
        // A file replaced by a folder of the same name fails the match on kind: the old handle
        // goes, and the folder is taken in below with a new one.
        if (item == onDisk.end() || item->name != entry.name || item->isFolder != entry.isFolder())
            forget(handle);
        else
            known[static_cast<std::size_t>(item - onDisk.begin())] = true;
    }
    // What no object matched is new. With "a" and "b" on disk and "a" known, just "b" is taken in,
    // and the handles come out in name order.
    for (std::size_t i = 0; i < onDisk.size(); ++i)
        if (!known[i])
            takeIn(storage, parent, onDisk[i].name, onDisk[i].isFolder);
}

void SimulatedPhone::reflectTree(Storage &storage, std::uint32_t parent) {
    // The level itself comes first, so the loop below also goes into folders that were just found.
    reflectFolder(storage, parent);
    for (const std::uint32_t child : std::vector(siblings(storage, parent)))
        if (entries.at(child).isFolder())
            reflectTree(storage, child);
}

void SimulatedPhone::rename(Entry &entry, std::string name) {
    // In memory the name is stored in one place, so nothing below the object needs a change.
    if (!findStorage(entry.storageID)->spec.folder) {
        entry.name = std::move(name);
        return;
    }
    const std::filesystem::path from = pathOf(entry);
    const std::filesystem::path to = from.parent_path() / name;
    // RENAME_NOREPLACE makes the kernel refuse a target that exists, also one created after the
    // check for name clashes.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0)
        failWithErrno("rename");
    // Changed after the disk agreed, so a failed rename leaves the old name. The loop below needs
    // the new one, as pathOf reads it.
    entry.name = std::move(name);
    // Every file below a renamed folder lives at a new path now.
    std::vector<std::uint32_t> moved{entry.handle};
    while (!moved.empty()) {
        Entry &next = entries.at(moved.back());
        moved.pop_back();
        // Folders have no content and are passed over here; their children are still added below.
        if (auto file = std::dynamic_pointer_cast<FileContent>(next.content))
            file->moved(pathOf(next));
        moved.insert(moved.end(), next.children.begin(), next.children.end());
    }
}

// Android sets the date a host announced once the file's bytes are in.
void SimulatedPhone::keepAnnouncedDate(std::uint32_t handle) {
    const Entry *entry = findEntry(handle);
    // Writing the bytes set the file's time to now, so the announced date has to be put back.
    // Without an announced date the file keeps the time of writing.
    if (entry && entry->modified && isFolderBacked(*entry))
        setModificationTime(pathOf(*entry), *entry->modified);
}

// Forgets what is on its way in either direction. The session stays, and so does an object made by
// SendObjectInfo; its upload is no longer pending, so a SendObject after this is refused.
void SimulatedPhone::dropTransaction() {
    outbox.clear();
    dataPhase.reset();
    commandBytes.clear();
    commandTransfer = 0;
    pendingHandle = 0;
    pendingContent.reset();
}

// --- The pipes ---

void SimulatedPhone::receive(std::span<const std::uint8_t> message) {
    std::unique_lock guard(lock);
    // A message of 512 bytes leaves the transfer open, while one of 100 or 0 ends it; 1024 bytes
    // of data therefore need an empty message after them.
    const bool endsTransfer = message.empty() || message.size() % PhoneLink::packetSize != 0;
    if (dataPhase) {
        feedDataPhase(message);
        if (endsTransfer) {
            // Copied first, because finishDataPhase takes the data phase away.
            const std::uint16_t operation = dataPhase->command.operation;
            finishDataPhase();
            guard.unlock();
            // The answer is queued by now. The lock is released so that a cancel or unplug can get
            // in during the hold.
            faults_.holdAnswer(operation);
        }
        return;
    }
    // Counts bytes that are not stored as well, so an overlong transfer cannot pass for a command
    // through its first 1024 bytes.
    commandTransfer += message.size();
    const std::size_t room = maxCommandTransfer - std::min(maxCommandTransfer, commandBytes.size());
    commandBytes.insert(commandBytes.end(), message.begin(),
                        message.begin() + std::min(room, message.size()));
    if (!endsTransfer)
        return;
    // Taken out and reset in one step, so the next transfer starts empty even when this one is
    // dropped.
    const std::vector<std::uint8_t> bytes = std::exchange(commandBytes, {});
    const std::uint64_t total = std::exchange(commandTransfer, 0);
    const std::optional<ContainerHeader> header = ContainerHeader::decode(bytes);
    // A zero-length packet while idle, or anything that is not one whole command, is
    // dropped, as a phone drops what it cannot read.
    if (!header || header->type != ContainerHeader::command || header->length != total ||
        total > ContainerHeader::size + 5 * 4 || total % 4 != 0)
        return;
    // The length is known to be a multiple of 4 that matches the header, so the reads below stay
    // inside it: 24 bytes are the 12 of the header and 3 parameters.
    ReceivedCommand command{header->code, header->transactionID, {}};
    MTPReader reader(std::span(bytes).subspan(ContainerHeader::size));
    for (std::uint64_t i = ContainerHeader::size; i < total; i += 4)
        command.parameters.push_back(reader.u32());
    // Recorded before it is handled, so refused commands show up in commands() too.
    received.push_back(command);
    if (hook) {
        // A copy, because the callback may set another hook while it runs.
        const auto callback = hook;
        guard.unlock();
        callback(command);
        guard.lock();
    }
    // The callback may have changed the phone or unplugged it, so nothing about the objects is
    // looked up before this point.
    handle(command);
    // With a data phase open the answer is still to come, and receive holds it when the data ends.
    if (!dataPhase) {
        guard.unlock();
        faults_.holdAnswer(command.operation);
    }
}

// Fills `into` from the write at the front of the queue and stays within that write, so the caller
// can tell where a transfer ends.
std::optional<SimulatedPhone::Outgoing> SimulatedPhone::takeOutgoing(std::span<std::uint8_t> into) {
    std::lock_guard guard(lock);
    if (outbox.empty() || faults_.sendingStopped())
        return std::nullopt;
    Write &write = outbox.front();
    const std::uint64_t length = write.length();
    const std::optional<std::uint64_t> stop = stopWithin(write);
    // The stop point was reached without another byte to send, as with a stop at the file's first
    // byte.
    if (stop && *stop == write.sent) {
        faults_.stopSending();
        return std::nullopt;
    }
    // The write ends early at the stop point, if it has one.
    const std::uint64_t end = stop.value_or(length);
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), end - write.sent));
    std::size_t done = 0;
    // Each turn copies from one of the three parts. With a 12-byte head, 1000 bytes of content and
    // room for 512, the first call gives 12 + 500 and the next one the other 500.
    while (done < count) {
        const std::uint64_t at = write.sent + done;
        std::size_t piece = 0;
        if (at < write.head.size()) {
            piece = static_cast<std::size_t>(std::min<std::uint64_t>(count - done, write.head.size() - at));
            std::copy_n(write.head.begin() + static_cast<std::ptrdiff_t>(at), piece, into.begin() + done);
        } else if (at < write.head.size() + write.contentLength) {
            const std::uint64_t within = at - write.head.size();
            piece =
                static_cast<std::size_t>(std::min<std::uint64_t>(count - done, write.contentLength - within));
            // The file is read at this moment, so a large answer takes up no memory while it waits
            // in the queue.
            write.content->read(write.offset + within, into.subspan(done, piece));
        } else {
            const std::uint64_t within = at - write.head.size() - write.contentLength;
            piece =
                static_cast<std::size_t>(std::min<std::uint64_t>(count - done, write.tail.size() - within));
            std::copy_n(write.tail.begin() + static_cast<std::ptrdiff_t>(within), piece, into.begin() + done);
        }
        done += piece;
    }
    write.sent += count;
    // Compares with an optional: without a stop point it is never equal.
    if (write.sent == stop)
        faults_.stopSending();
    // Worked out before pop_front, which destroys the write. An empty write gives 0 bytes and ends
    // at once, which makes the zero-length packet.
    const Outgoing out{count, write.sent == length};
    if (out.endsWrite)
        outbox.pop_front();
    return out;
}

// Turns a stop position in the file into one in this write. For a stop at 5000, a read of 4096
// bytes from offset 4096 behind a 12-byte head stops after 12 + 904 = 916 bytes.
std::optional<std::uint64_t> SimulatedPhone::stopWithin(const Write &write) const {
    if (!write.content)
        return std::nullopt;
    const std::optional<std::uint64_t> stop = faults_.sendingStopsInside(write.contentName);
    // Both ends belong to the range, so a stop right at the end of the content still takes effect,
    // before the tail.
    if (!stop || *stop < write.offset || *stop > write.offset + write.contentLength)
        return std::nullopt;
    // At the file's first byte nothing of the answer goes, its header neither.
    return *stop == 0 ? 0 : write.head.size() + (*stop - write.offset);
}

bool SimulatedPhone::hasOutgoing() const {
    std::lock_guard guard(lock);
    // Stays true when a fault has stopped the sending, since the queue is left as it is.
    return !outbox.empty();
}

void SimulatedPhone::cancelRequest(std::span<const std::uint8_t> data) {
    // The request carries a 2-byte code and a 4-byte transaction ID; less than that is ignored.
    if (data.size() < 6)
        return;
    MTPReader reader(data);
    const std::uint16_t code = reader.u16();
    const std::uint32_t transactionID = reader.u32();
    if (code != 0x4001) // the cancellation code
        return;
    {
        std::lock_guard guard(lock);
        // The ID is recorded for the test, but the current transaction is dropped whichever number
        // the host named.
        cancelled.push_back(transactionID);
        dropTransaction();
    }
    // The phone's lock is released by now. PhoneLink::toHost takes its own lock first and the
    // phone's second, so calling it with the phone's lock held could deadlock.
    link_.clearHalt();
}

void SimulatedPhone::resetRequest() {
    {
        std::lock_guard guard(lock);
        ++resetCount;
        // Unlike a cancel, a reset also ends the session, so the host has to open a new one.
        session = 0;
        dropTransaction();
    }
    link_.clearHalt();
}

std::vector<std::uint8_t> SimulatedPhone::deviceStatus() const {
    MTPWriter writer;
    // The first field is the length of this block itself: two fields of 2 bytes.
    writer.u16(4);
    writer.u16(Code::ok);
    return std::move(writer).bytes();
}

// --- Answers (lock held) ---

void SimulatedPhone::queue(Write write) {
    // Measured before the move. 1024 bytes get an empty write after them and 1000 do not; an empty
    // write has length 0 and brings no further one.
    const std::uint64_t length = write.length();
    outbox.push_back(std::move(write));
    // A host read ends only with a short packet: a write that fills its last packet
    // exactly is closed with a zero-length packet.
    if (length > 0 && length % PhoneLink::packetSize == 0)
        outbox.push_back(Write{});
}

// The one place that pairs a response with its data. The data has to be queued first, as the host
// reads it before the response.
void SimulatedPhone::answer(const ReceivedCommand &command, std::optional<Write> data, std::uint16_t code,
                            std::vector<std::uint32_t> parameters) {
    // The fault gives the response the number of the transaction before, so the host can be tested
    // on a mismatch.
    const std::uint32_t transactionID =
        faults_.misnumberNextResponse() ? command.transactionID - 1 : command.transactionID;
    std::vector<std::uint8_t> response =
        ContainerHeader::withParameters(ContainerHeader::response, code, transactionID, parameters);
    // As the tail of the data, the response reaches the host without a transfer boundary between
    // the two.
    if (data && faults_.responseWithData()) {
        data->tail = std::move(response);
        queue(std::move(*data));
        return;
    }
    if (data)
        queue(std::move(*data));
    Write write;
    write.head = std::move(response);
    queue(std::move(write));
}

void SimulatedPhone::respond(const ReceivedCommand &command, std::uint16_t code,
                             std::vector<std::uint32_t> parameters) {
    answer(command, std::nullopt, code, std::move(parameters));
}

SimulatedPhone::Write SimulatedPhone::dataHeader(const ReceivedCommand &command,
                                                 std::uint64_t payload) const {
    // The length field has 32 bits and covers the header too, so the data of a 5 GiB file is
    // announced as of unknown length.
    const std::uint64_t total = ContainerHeader::size + payload;
    const std::uint32_t length = faults_.unknownDataLength() || total > ContainerHeader::unknownLength
                                     ? ContainerHeader::unknownLength
                                     : static_cast<std::uint32_t>(total);
    Write write;
    ContainerHeader{length, ContainerHeader::data, command.operation, command.transactionID}.appendTo(
        write.head);
    return write;
}

void SimulatedPhone::sendData(const ReceivedCommand &command, std::vector<std::uint8_t> payload,
                              std::vector<std::uint32_t> parameters) {
    Write write = dataHeader(command, payload.size());
    // The payload travels as part of the head and no content is set, so faults that stop inside a
    // file leave it alone.
    write.head.insert(write.head.end(), payload.begin(), payload.end());
    answer(command, std::move(write), Code::ok, std::move(parameters));
}

void SimulatedPhone::sendContent(const ReceivedCommand &command, const Entry &entry, std::uint64_t offset,
                                 std::uint64_t length, std::vector<std::uint32_t> parameters) {
    Write write = dataHeader(command, length);
    // Nothing is read yet: the write keeps a share of the content, and the name lets a fault pick
    // the file it stops in.
    write.content = entry.content;
    write.contentName = entry.name;
    write.offset = offset;
    write.contentLength = length;
    answer(command, std::move(write), Code::ok, std::move(parameters));
}

// Names the operations after which the host sends data; for these the phone waits with its answer.
bool SimulatedPhone::hasDataOut(std::uint16_t operation) {
    return operation == MTPOp::sendObjectInfo || operation == MTPOp::sendObject ||
           operation == MTPOp::setObjectPropValue;
}

void SimulatedPhone::handle(const ReceivedCommand &command) {
    const std::uint16_t op = command.operation;
    // An answer decided before the operation looks at anything. The order counts: an unsupported
    // operation stays unsupported even when an answer is scripted, and a scripted answer goes out
    // even without a session.
    std::optional<std::uint16_t> early;
    if (!identity_.supports(op))
        early = Code::operationNotSupported;
    else if (const std::optional<std::uint16_t> scripted = faults_.scriptedAnswer(op))
        early = scripted;
    else if (const std::optional<std::uint32_t> folder = folderOf(command);
             folder && faults_.answerIn(*folder))
        early = faults_.answerIn(*folder);
    else if (!session && op != MTPOp::getDeviceInfo && op != MTPOp::openSession)
        early = Code::sessionNotOpen;

    // The host sends its data even when the command is going to be refused. The phase takes that
    // data in, or the phone would read it as a command.
    if (hasDataOut(op) && identity_.supports(op)) {
        dataPhase = std::make_unique<DataPhase>();
        dataPhase->command = command;
        dataPhase->answer = early;
        if (!early && op == MTPOp::sendObject) {
            // Set by the last successful SendObjectInfo for a file; without one there is nowhere
            // to put the bytes.
            if (pendingContent)
                dataPhase->sink = pendingContent;
            else
                dataPhase->answer = noValidObjectInfo;
        }
        return;
    }
    // Reached just through a fault, since openSession gives this answer by itself when a session
    // is really open.
    if (early && op == MTPOp::openSession && *early == Code::sessionAlreadyOpen) {
        // Saying that a session is open opens one, the one asked for unless one is open.
        if (session == 0)
            session = std::max(parameter(command, 0), 1u);
        return respond(command, *early, {session});
    }
    if (early)
        return respond(command, *early);
    switch (op) {
    case MTPOp::getDeviceInfo:
        return getDeviceInfo(command);
    case MTPOp::openSession:
        return openSession(command);
    case MTPOp::closeSession:
        session = 0;
        return respond(command, Code::ok);
    case MTPOp::getStorageIDs:
        return getStorageIDs(command);
    case MTPOp::getStorageInfo:
        return getStorageInfo(command);
    case PhoneOp::getNumObjects:
        return getNumObjects(command);
    case MTPOp::getObjectHandles:
        return getObjectHandles(command);
    case MTPOp::getObjectInfo:
        return getObjectInfo(command);
    case MTPOp::getObject:
        return getObject(command);
    case MTPOp::getPartialObject:
        return getPartialObject(command, parameter(command, 1), parameter(command, 2));
    // The offset comes in two halves, the low one first: 0 and 1 make 4 GiB. That moves the length
    // to the fourth parameter.
    case MTPOp::getPartialObject64:
        return getPartialObject(
            command, parameter(command, 1) | (static_cast<std::uint64_t>(parameter(command, 2)) << 32),
            parameter(command, 3));
    case MTPOp::getThumb:
        return getThumb(command);
    case MTPOp::deleteObject:
        return deleteObject(command);
    case PhoneOp::getDevicePropDesc:
        return getDevicePropDesc(command);
    case MTPOp::getDevicePropValue:
        return getDevicePropValue(command);
    case PhoneOp::getObjectPropsSupported:
        return getObjectPropsSupported(command);
    case PhoneOp::getObjectPropDesc:
        return getObjectPropDesc(command);
    case MTPOp::getObjectPropValue:
        return getObjectPropValue(command);
    case MTPOp::getObjectPropList:
        return getObjectPropList(command);
    // For a code listed in the identity that no case serves.
    default:
        return respond(command, Code::operationNotSupported);
    }
}

void SimulatedPhone::feedDataPhase(std::span<const std::uint8_t> message) {
    DataPhase &phase = *dataPhase;
    if (phase.header.size() < ContainerHeader::size) {
        // The first 12 bytes are the header and the rest of that message is payload: a first
        // message of 512 bytes gives 500.
        const std::size_t take = std::min(ContainerHeader::size - phase.header.size(), message.size());
        phase.header.insert(phase.header.end(), message.begin(), message.begin() + take);
        message = message.subspan(take);
    }
    // Counted before anything is thrown away, because the length check at the end needs the full
    // figure.
    phase.received += message.size();
    // With the answer already decided, or after a failed write, the remaining bytes are taken from
    // the host and dropped.
    if (message.empty() || phase.answer || phase.writeFailed)
        return;
    if (phase.sink) {
        try {
            phase.sink->append(message);
        } catch (const std::system_error &) {
            // A full disk, for example, ends up here; finishDataPhase turns it into a general
            // error.
            phase.writeFailed = true;
        }
        return;
    }
    // The flag stays set for the rest of the transfer, so a dataset with a piece missing is not
    // parsed.
    if (phase.payload.size() + message.size() > maxDataset) {
        phase.tooLarge = true;
        return;
    }
    phase.payload.insert(phase.payload.end(), message.begin(), message.end());
}

void SimulatedPhone::finishDataPhase() {
    // Moved out first, which ends the phase on each way out of this method, so the next transfer
    // is read as a command.
    const std::unique_ptr<DataPhase> phase = std::move(dataPhase);
    const ReceivedCommand &command = phase->command;
    std::uint32_t uploaded = 0;
    if (command.operation == MTPOp::sendObject) {
        // A SendObject uses up the pending upload however it turns out; to try again the host has
        // to send the object info first.
        uploaded = std::exchange(pendingHandle, 0);
        pendingContent.reset();
    }
    if (phase->answer)
        return respond(command, *phase->answer);
    // A transfer that ended before its header was complete is refused here.
    const std::optional<ContainerHeader> header = ContainerHeader::decode(phase->header);
    if (!header || header->type != ContainerHeader::data || header->code != command.operation ||
        header->length < ContainerHeader::size)
        return respond(command, Code::generalError);
    // An unknown length accepts what came. Otherwise the count has to match exactly: 512 announced
    // means 500 bytes of payload.
    if (header->length != ContainerHeader::unknownLength &&
        phase->received != header->length - ContainerHeader::size)
        return respond(command, incompleteTransfer);
    if (phase->tooLarge || phase->writeFailed)
        return respond(command, Code::generalError);

    std::vector<std::uint32_t> parameters;
    std::uint16_t code = Code::generalError;
    switch (command.operation) {
    case MTPOp::sendObjectInfo:
        code = sendObjectInfo(command, phase->payload, parameters);
        break;
    case MTPOp::sendObject:
        code = sendObject(uploaded, phase->received);
        break;
    case MTPOp::setObjectPropValue:
        code = setObjectPropValue(command, phase->payload);
        break;
    }
    respond(command, code, std::move(parameters));
}

// --- Operations (lock held) ---

void SimulatedPhone::getDeviceInfo(const ReceivedCommand &command) {
    // The host reads the fields by position, so their order and widths are fixed.
    MTPWriter writer;
    writer.u16(100); // standard version 1.00
    writer.u32(6);   // the MTP vendor extension
    writer.u16(100);
    writer.string(identity_.vendorExtension);
    writer.u16(0); // functional mode
    // The same list that handle checks, so the phone does not serve an operation it leaves out
    // here.
    writer.u16Array(identity_.operations);
    const std::uint16_t events[] = {0x4002, 0x4003, 0x4004, 0x4005, 0x4007, 0x400C};
    writer.u16Array(events);
    writer.u16Array(identity_.deviceProperties);
    // No capture formats.
    writer.u16Array({});
    const std::uint16_t playback[] = {
        MTPObjectFormat::undefined, MTPObjectFormat::association, MTPObjectFormat::text, MTPObjectFormat::mp3,
        MTPObjectFormat::jpeg,      MTPObjectFormat::png,         MTPObjectFormat::mp4};
    writer.u16Array(playback);
    writer.string(identity_.manufacturer);
    writer.string(identity_.model);
    writer.string(identity_.version);
    writer.string(identity_.serial);
    sendData(command, std::move(writer).bytes());
}

void SimulatedPhone::openSession(const ReceivedCommand &command) {
    // 0 marks a closed session in `session`, so it cannot serve as a number.
    if (parameter(command, 0) == 0)
        return respond(command, invalidParameter);
    // The open session goes on; its number is sent along so that the host can tell which one it
    // is.
    if (session != 0)
        return respond(command, Code::sessionAlreadyOpen, {session});
    session = parameter(command, 0);
    respond(command, Code::ok);
}

void SimulatedPhone::getStorageIDs(const ReceivedCommand &command) {
    std::vector<std::uint32_t> ids;
    // A locked phone answers OK with an empty list, not with an error.
    if (!locked)
        for (const Storage &storage : storages)
            ids.push_back(storage.spec.id);
    MTPWriter writer;
    writer.u32Array(ids);
    sendData(command, std::move(writer).bytes());
}

void SimulatedPhone::getStorageInfo(const ReceivedCommand &command) {
    const Storage *storage = visibleStorage(parameter(command, 0));
    if (!storage)
        return respond(command, invalidStorageID);
    // The figure from the spec stays in use if the file system cannot be asked.
    std::uint64_t capacity = storage->spec.capacity;
    if (storage->spec.folder) {
        struct statvfs facts {};
        if (::statvfs(storage->spec.folder->c_str(), &facts) == 0)
            capacity = static_cast<std::uint64_t>(facts.f_blocks) * facts.f_frsize;
    }
    MTPWriter writer;
    writer.u16(storage->spec.storageType);
    writer.u16(2); // generic hierarchical file system
    writer.u16(storage->spec.accessCapability);
    writer.u64(capacity);
    writer.u64(freeSpace(*storage));
    writer.u32(0xFFFFFFFF); // free space in objects: not counted
    writer.string(storage->spec.description);
    writer.string(storage->spec.volumeLabel);
    sendData(command, std::move(writer).bytes());
}

// The handles that GetObjectHandles lists and GetNumObjects counts; what a folder-backed
// storage holds is taken from disk first.
std::uint16_t SimulatedPhone::listedHandles(const ReceivedCommand &command,
                                            std::vector<std::uint32_t> &handles) {
    // The parent picks one of three listings: 0 is everything at every depth, MTPRootHandle the
    // top level, and another handle the content of that folder.
    const std::uint32_t storageID = parameter(command, 0);
    const std::uint32_t format = parameter(command, 1);
    const std::uint32_t parent = parameter(command, 2);
    std::vector<Storage *> searched;
    // With all storages asked for, a locked phone lists nothing and still answers OK; a storage
    // named by its ID is unknown then.
    if (storageID == 0xFFFFFFFF) {
        if (!locked)
            for (Storage &storage : storages)
                searched.push_back(&storage);
    } else if (Storage *storage = visibleStorage(storageID)) {
        searched.push_back(storage);
    } else {
        return invalidStorageID;
    }
    if (parent == 0) {
        for (Storage *storage : searched)
            reflectTree(*storage, 0);
        for (const auto &[handle, entry] : entries) {
            const std::uint32_t storage = entry.storageID;
            if (std::ranges::any_of(searched, [storage](const Storage *s) { return s->spec.id == storage; }))
                handles.push_back(handle);
        }
        // Puts the handles in the order they were given out, whatever order the entries are walked
        // in.
        std::ranges::sort(handles);
    } else if (parent == MTPRootHandle) {
        for (Storage *storage : searched) {
            reflectFolder(*storage, 0);
            handles.insert(handles.end(), storage->roots.begin(), storage->roots.end());
        }
    } else {
        Entry *folder = visibleEntry(parent);
        if (!folder || !folder->isFolder())
            return invalidParentObject;
        // Just this one level is compared with the disk, so listing a folder does not walk the
        // tree below it.
        reflectFolder(*findStorage(folder->storageID), parent);
        handles = folder->children;
        // A fault can show objects here that also live elsewhere. The format filter below looks
        // each one up, so these have to be existing handles.
        const std::vector<std::uint32_t> again = faults_.listedInside(parent);
        handles.insert(handles.end(), again.begin(), again.end());
    }
    // 0 stands for every format.
    if (format != 0)
        std::erase_if(handles, [&](std::uint32_t h) { return entries.at(h).format != format; });
    return Code::ok;
}

void SimulatedPhone::getNumObjects(const ReceivedCommand &command) {
    std::vector<std::uint32_t> handles;
    const std::uint16_t code = listedHandles(command, handles);
    if (code != Code::ok)
        return respond(command, code);
    // The count is a response parameter; there is no data phase.
    respond(command, Code::ok, {static_cast<std::uint32_t>(handles.size())});
}

void SimulatedPhone::getObjectHandles(const ReceivedCommand &command) {
    std::vector<std::uint32_t> handles;
    const std::uint16_t code = listedHandles(command, handles);
    if (code != Code::ok)
        return respond(command, code);
    MTPWriter writer;
    writer.u32Array(handles);
    sendData(command, std::move(writer).bytes());
}

void SimulatedPhone::getObjectInfo(const ReceivedCommand &command) {
    const Entry *entry = visibleEntry(parameter(command, 0));
    if (!entry)
        return respond(command, Code::invalidObjectHandle);
    MTPWriter writer;
    writer.u32(entry->storageID);
    writer.u16(entry->format);
    writer.u16(0); // protection status
    // The field has 32 bits: 5 GiB is reported as 0xFFFFFFFF, and the object size property gives
    // the full number.
    writer.u32(static_cast<std::uint32_t>(std::min<std::uint64_t>(entry->size(), 0xFFFFFFFF)));
    // May read the start of the dataset from the file itself, so it is fetched once for both the
    // format and the size field.
    const std::vector<std::uint8_t> thumbnail = thumbnailOf(*entry);
    writer.u16(thumbnail.empty() ? 0 : MTPObjectFormat::jpeg);
    writer.u32(static_cast<std::uint32_t>(thumbnail.size()));
    for (int i = 0; i < 5; ++i) // thumbnail and image dimensions, bit depth
        writer.u32(0);
    // A fault can name another parent here; the property list still gives the real one.
    writer.u32(faults_.reportedParent(entry->handle).value_or(entry->parent));
    writer.u16(entry->isFolder() ? 1 : 0); // generic folder
    writer.u32(0);
    writer.u32(0);
    writer.string(entry->name);
    // Feeds objectsRead(), by which a test sees how many objects the host asked about.
    ++described;
    // The phone keeps one date, so it is sent both as created and as modified.
    const std::string modified = dateText(modifiedOf(*entry));
    writer.string(modified);
    writer.string(modified);
    writer.string("");
    sendData(command, std::move(writer).bytes());
}

void SimulatedPhone::getObject(const ReceivedCommand &command) {
    const Entry *entry = visibleEntry(parameter(command, 0));
    if (!entry)
        return respond(command, Code::invalidObjectHandle);
    // A folder has no content to send.
    if (entry->isFolder())
        return respond(command, Code::generalError);
    sendContent(command, *entry, 0, entry->size(), {});
}

void SimulatedPhone::getPartialObject(const ReceivedCommand &command, std::uint64_t offset,
                                      std::uint32_t length) {
    const Entry *entry = visibleEntry(parameter(command, 0));
    if (!entry)
        return respond(command, Code::invalidObjectHandle);
    if (entry->isFolder())
        return respond(command, Code::generalError);
    const std::uint64_t size = entry->size();
    // A phone may give less than was asked for; the cap imitates that, and the host has to go by
    // the count in the response.
    const std::uint32_t most = std::min(length, faults_.partialReadCap());
    // For a file of 1000 bytes, 512 asked from offset 900 give 100. At or past the end the count
    // is 0 and the answer is still OK; the comparison comes first because the subtraction would
    // wrap.
    const std::uint64_t count = offset >= size ? 0 : std::min<std::uint64_t>(most, size - offset);
    sendContent(command, *entry, offset, count, {static_cast<std::uint32_t>(count)});
}

void SimulatedPhone::getThumb(const ReceivedCommand &command) {
    const Entry *entry = visibleEntry(parameter(command, 0));
    if (!entry)
        return respond(command, Code::invalidObjectHandle);
    std::vector<std::uint8_t> thumbnail = thumbnailOf(*entry);
    // Having no thumbnail is an error answer, not an empty data phase.
    if (thumbnail.empty())
        return respond(command, noThumbnailPresent);
    sendData(command, std::move(thumbnail));
}

void SimulatedPhone::deleteObject(const ReceivedCommand &command) {
    const std::uint32_t handle = parameter(command, 0);
    const Entry *entry = visibleEntry(handle);
    if (!entry)
        return respond(command, Code::invalidObjectHandle);
    // Capability 2 allows deletion on a storage that is otherwise read-only, so it passes here,
    // while uploads and renames refuse both 1 and 2.
    if (findStorage(entry->storageID)->spec.accessCapability == 1) // read-only without deletion
        return respond(command, storeReadOnly);
    erase(handle);
    respond(command, Code::ok);
}

// Both conditions count: a test that takes the battery level out of the identity's list also stops
// it from being served.
bool SimulatedPhone::servesDeviceProperty(std::uint32_t property) const {
    return property == PhoneIdentity::batteryLevel &&
           std::ranges::find(identity_.deviceProperties, property) != identity_.deviceProperties.end();
}

void SimulatedPhone::getDevicePropDesc(const ReceivedCommand &command) {
    if (!servesDeviceProperty(parameter(command, 0)))
        return respond(command, devicePropNotSupported);
    // The values here are all written in the battery's current type, since the host reads them by
    // the type code ahead of them.
    MTPWriter writer;
    writer.u16(PhoneIdentity::batteryLevel);
    writer.u16(batteryType);
    writer.u8(readOnly);
    writeBatteryValue(writer, 0); // factory default
    writeBatteryValue(writer, battery);
    writer.u8(rangeForm);
    writeBatteryValue(writer, 0);   // least
    writeBatteryValue(writer, 100); // most
    writeBatteryValue(writer, 1);   // step
    sendData(command, std::move(writer).bytes());
}

void SimulatedPhone::getDevicePropValue(const ReceivedCommand &command) {
    if (!servesDeviceProperty(parameter(command, 0)))
        return respond(command, devicePropNotSupported);
    MTPWriter writer;
    writeBatteryValue(writer, battery);
    sendData(command, std::move(writer).bytes());
}

// Types other than the 16-bit and 32-bit ones are sent as a single byte, so a value of 300 arrives
// as 44.
void SimulatedPhone::writeBatteryValue(MTPWriter &writer, std::uint32_t value) const {
    if (batteryType == typeUInt16)
        writer.u16(static_cast<std::uint16_t>(value));
    else if (batteryType == typeUInt32)
        writer.u32(value);
    else
        writer.u8(static_cast<std::uint8_t>(value));
}

// Every format has the same properties here.
void SimulatedPhone::getObjectPropsSupported(const ReceivedCommand &command) {
    std::vector<std::uint16_t> codes;
    for (const Property &property : properties)
        codes.push_back(property.code);
    MTPWriter writer;
    writer.u16Array(codes);
    sendData(command, std::move(writer).bytes());
}

void SimulatedPhone::getObjectPropDesc(const ReceivedCommand &command) {
    const Property *property = findProperty(parameter(command, 0));
    if (!property)
        return respond(command, invalidObjectPropCode);
    MTPWriter writer;
    writer.u16(property->code);
    writer.u16(property->type);
    writer.u8(property->access);
    // Has to have the width of the type written above, or the host would read the group code from
    // the wrong place.
    appendDefaultValue(writer, property->type);
    writer.u32(0); // group code
    writer.u8(property->form);
    sendData(command, std::move(writer).bytes());
}

// Writes the value alone, without code or type. Each width has to agree with the type in the
// properties table, because the host is told that type.
void SimulatedPhone::appendProperty(MTPWriter &writer, const Entry &entry, std::uint16_t property) const {
    switch (property) {
    case 0xDC01:
        return writer.u32(entry.storageID);
    case 0xDC02:
        return writer.u16(entry.format);
    case 0xDC03:
        return writer.u16(0);
    case 0xDC04:
        // The full 64-bit size, unlike the capped one in the object info.
        return writer.u64(entry.size());
    case 0xDC08:
    case 0xDC09:
        return writer.string(dateText(modifiedOf(entry)));
    case 0xDC0B:
        return writer.u32(entry.parent);
    default: // the file name, and the name Android gives as the same
        return writer.string(entry.name);
    }
}

void SimulatedPhone::getObjectPropValue(const ReceivedCommand &command) {
    const Entry *entry = visibleEntry(parameter(command, 0));
    if (!entry)
        return respond(command, Code::invalidObjectHandle);
    // A property outside the table is refused even though the object exists, so the object is
    // checked first.
    const Property *property = findProperty(parameter(command, 1));
    if (!property)
        return respond(command, invalidObjectPropCode);
    MTPWriter writer;
    appendProperty(writer, *entry, property->code);
    sendData(command, std::move(writer).bytes());
}

void SimulatedPhone::getObjectPropList(const ReceivedCommand &command) {
    const std::uint32_t handle = parameter(command, 0);
    const std::uint32_t format = parameter(command, 1);
    const std::uint32_t code = parameter(command, 2);
    const std::uint32_t group = parameter(command, 3);
    const std::uint32_t depth = parameter(command, 4);
    // Without a property code the host means a group, and groups are not served; with neither, the
    // query names nothing.
    if (code == 0)
        return respond(command, group == 0 ? parameterNotSupported : groupUnsupported);
    // Two ways to ask for the whole phone: the wildcard handle, or handle 0 with unlimited depth.
    const bool everything = handle == allObjects || (handle == 0 && depth == allObjects);
    // Otherwise the object alone or one level below it is served; depth 2 on a folder is refused,
    // and the host has to walk the tree itself.
    if (!everything && depth > 1)
        return respond(command, depthUnsupported);
    std::vector<std::uint32_t> handles;
    std::vector<std::uint32_t> again; // listed here besides where they are
    if (everything) {
        // Locked, the list stays empty and the answer is OK.
        if (!locked) {
            for (Storage &storage : storages)
                reflectTree(storage, 0);
            for (const auto &[h, entry] : entries)
                handles.push_back(h);
        }
        std::ranges::sort(handles);
    } else if (handle == 0) {
        // The root level of every storage, whatever the depth: the query names no storage.
        if (!locked && !faults_.listingDepthIgnored())
            for (Storage &storage : storages) {
                reflectFolder(storage, 0);
                handles.insert(handles.end(), storage.roots.begin(), storage.roots.end());
            }
    } else {
        const Entry *entry = visibleEntry(handle);
        if (!entry)
            return respond(command, Code::invalidObjectHandle);
        // The object asked for comes first in its own list, also at depth 1.
        handles.push_back(handle);
        if (depth == 1 && entry->isFolder())
            reflectFolder(*findStorage(entry->storageID), handle);
        // The fault imitates a phone that takes the depth for 0: the host gets the folder itself
        // and none of its content.
        if (depth == 1 && !faults_.listingDepthIgnored()) {
            handles.insert(handles.end(), entry->children.begin(), entry->children.end());
            again = faults_.listedInside(handle);
            handles.insert(handles.end(), again.begin(), again.end());
        }
    }
    // Applies to the object asked for as well, so a filter on JPEG drops the folder from its own
    // listing.
    if (format != 0)
        std::erase_if(handles, [&](std::uint32_t h) { return entries.at(h).format != format; });
    std::vector<Property> wanted;
    // The wildcard takes the whole table; a single unknown code is refused.
    if (code == allProperties)
        wanted.assign(std::begin(properties), std::end(properties));
    else if (const Property *property = findProperty(code))
        wanted.push_back(*property);
    else
        return respond(command, invalidObjectPropCode);

    // Asking for file names counts as reading the objects, as GetObjectInfo does; a query for
    // sizes alone does not.
    if (std::ranges::any_of(wanted,
                            [](const Property &property) { return property.code == propObjectFileName; }))
        described += handles.size();
    MTPWriter writer;
    // The number of values that follow, not of objects: 3 objects with all 9 properties make 27.
    // It has to match what the loops write.
    writer.u32(static_cast<std::uint32_t>(handles.size() * wanted.size()));
    for (const std::uint32_t h : handles) {
        const Entry &entry = entries.at(h);
        for (const Property &property : wanted) {
            writer.u32(h);
            writer.u16(property.code);
            writer.u16(property.type);
            // An object that a fault lists in this folder names the folder as its parent, so that
            // it looks like a real child.
            if (property.code == 0xDC0B && std::ranges::find(again, h) != again.end())
                writer.u32(handle);
            else
                appendProperty(writer, entry, property.code);
        }
    }
    sendData(command, std::move(writer).bytes());
}

std::uint16_t SimulatedPhone::sendObjectInfo(const ReceivedCommand &command,
                                             std::span<const std::uint8_t> dataset,
                                             std::vector<std::uint32_t> &parameters) {
    const std::uint32_t storageID = parameter(command, 0);
    const std::uint32_t parentParameter = parameter(command, 1);
    Storage *storage = locked ? nullptr : findStorage(storageID);
    if (!storage)
        return invalidStorageID;
    // Both read-only capabilities refuse a new object.
    if (storage->spec.accessCapability != 0)
        return storeReadOnly;
    if (parentParameter != MTPRootHandle) {
        const Entry *folder = visibleEntry(parentParameter);
        if (!folder)
            return Code::invalidObjectHandle;
        // The parent has to be a folder of the very storage named in the command.
        if (!folder->isFolder() || folder->storageID != storageID)
            return invalidParentObject;
    }
    // From here on the root is 0, as in the entries.
    const std::uint32_t parent = parentParameter == MTPRootHandle ? 0 : parentParameter;
    std::uint16_t format = 0;
    std::uint32_t size = 0;
    std::string name;
    std::string modifiedText;
    // The reader throws when the dataset is too short, and this is answered before anything is
    // created.
    try {
        MTPReader reader(dataset);
        reader.u32(); // storage: the command's parameter counts
        format = reader.u16();
        reader.u16();
        size = reader.u32();
        // Skips 40 bytes; with the 12 read before, that puts the reader at byte 52, where the name
        // starts.
        reader.skip(2 + 6 * 4 + 4 + 2 + 4 + 4); // thumbnail, image, parent, association, sequence
        name = reader.string();
        reader.string(); // date created
        modifiedText = reader.string();
    } catch (const MTPError &) {
        return invalidDataset;
    }
    reflectFolder(*storage, parent); // a clash with what is on disk now
    // Names that differ just in the case of letters A to Z clash too, on disk as in memory.
    if (!isValidName(name) || nameTaken(siblings(*storage, parent), name))
        return Code::generalError;
    const bool isFolder = format == MTPObjectFormat::association;
    // 0xFFFFFFFF announces a size that does not fit the field, so there is nothing to compare with
    // the free space.
    if (!isFolder && size != 0xFFFFFFFF && size > freeSpace(*storage))
        return Code::storeFull;
    // A file on disk keeps its own date unless the host gave one; one in memory takes the
    // phone's clock then.
    std::optional<Date> modified = MTPDate::parse(modifiedText);
    if (!modified && !storage->spec.folder)
        modified = clock_->now();
    std::shared_ptr<WritableContent> content;
    // Without a factory `content` stays null and create provides it.
    if (!isFolder && !storage->spec.folder && uploadContent)
        content = uploadContent(name);
    std::uint32_t handle = 0;
    try {
        handle = create(*storage, parent, std::move(name), format, modified, content);
    } catch (const std::system_error &) {
        // Reached when the disk refuses the file or folder; create has listed nothing then.
        return Code::generalError;
    }
    // A folder is complete at this point. A file waits for the SendObject that has to follow, and
    // a later SendObjectInfo for a file takes over as the one waited for.
    if (!isFolder) {
        pendingHandle = handle;
        // Taken from the entry because create may have made the content itself, as it does on
        // disk.
        pendingContent = std::dynamic_pointer_cast<WritableContent>(entries.at(handle).content);
        pendingSize = size;
    }
    // The host learns the new handle from the third parameter; a parent at the root is reported as
    // 0.
    parameters = {storageID, parent, handle};
    return Code::ok;
}

std::uint16_t SimulatedPhone::sendObject(std::uint32_t handle, std::uint64_t receivedBytes) {
    // The size announced in the object info is checked as well as the container's own length.
    // After a mismatch the object stays on the phone with the bytes it got.
    if (pendingSize != 0xFFFFFFFF && receivedBytes != pendingSize)
        return incompleteTransfer;
    // Comes after the last byte, as a later write would change the file's time again.
    keepAnnouncedDate(handle);
    return Code::ok;
}

std::uint16_t SimulatedPhone::setObjectPropValue(const ReceivedCommand &command,
                                                 std::span<const std::uint8_t> value) {
    Entry *entry = visibleEntry(parameter(command, 0));
    if (!entry)
        return Code::invalidObjectHandle;
    // The file name is the one property marked as writable, so this method is the rename
    // operation.
    if (parameter(command, 1) != propObjectFileName)
        return invalidObjectPropCode;
    Storage &storage = *findStorage(entry->storageID);
    if (storage.spec.accessCapability != 0)
        return storeReadOnly;
    std::string name;
    try {
        MTPReader reader(value);
        name = reader.string();
    } catch (const MTPError &) {
        return invalidObjectPropValue;
    }
    reflectFolder(storage, entry->parent); // a clash with what is on disk now
    // The object itself is left out of the clash check, so a host may change just the case of its
    // name.
    if (!isValidName(name) || nameTaken(siblings(storage, entry->parent), name, entry->handle))
        return Code::generalError;
    try {
        rename(*entry, std::move(name));
    } catch (const std::system_error &) {
        // Something may have taken the name since the check; the object then keeps its old name.
        return Code::generalError;
    }
    return Code::ok;
}

} // namespace mtpkit::sim
