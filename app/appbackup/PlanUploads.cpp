#include "app/appbackup/PlanUploads.h"

#include <QHash>
#include <QPointer>

#include "app/appbackup/BackupApp.h"
#include "app/phones/ConnectedDevice.h"
#include "app/platform/Completion.h"
#include "app/platform/Convert.h"
#include "app/platform/DeviceCall.h"
#include "app/platform/MainActor.h"
#include "app/platform/NameOrder.h"
#include "app/transfers/LocalName.h"
#include "app/transfers/MacDrive.h"
#include "app/transfers/TransferItem.h"
#include "app/transfers/TransferManager.h"

#include "MTPKit/codec/MTPObject.h"
#include "MTPKit/runtime/CancellationError.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace corvane {

namespace {

using mtpkit::MTPDevice;
using mtpkit::MTPObject;

// How many entries are planned between two turns of the event loop: a folder of ten
// thousand files never holds up the interface for long.
constexpr int entriesPerTurn = 256;

// A folder descriptor that closes itself.
class Folder {
public:
    explicit Folder(int descriptor) : descriptor(descriptor) {}
    Folder(Folder &&other) noexcept : descriptor(std::exchange(other.descriptor, -1)) {}
    Folder(const Folder &) = delete;
    Folder &operator=(const Folder &) = delete;
    ~Folder() {
        if (descriptor >= 0)
            ::close(descriptor);
    }
    int get() const { return descriptor; }

private:
    int descriptor;
};

[[noreturn]] void throwErrno(const std::string &what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// Opens a folder without following a link at its last step.
Folder openFolder(int at, const std::filesystem::path &path) {
    const int descriptor = ::openat(at, path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0)
        throwErrno(path.string());
    return Folder(descriptor);
}

struct Entry {
    std::string bytes; // the name exactly as this computer has it
    QString name;
};

// The names in the folder, hidden ones included, without ".DS_Store", in code-point order.
std::vector<Entry> entriesOf(const Folder &folder, const std::filesystem::path &path) {
    const int copy = ::dup(folder.get());
    if (copy < 0)
        throwErrno(path.string());
    DIR *listing = ::fdopendir(copy);
    if (!listing) {
        ::close(copy);
        throwErrno(path.string());
    }
    std::vector<Entry> entries;
    errno = 0;
    while (const dirent *entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (name != "." && name != ".." && name != ".DS_Store")
            entries.push_back({name, Convert::toQString(name)});
        errno = 0;
    }
    const int error = errno;
    ::closedir(listing);
    if (error != 0)
        throw std::system_error(error, std::generic_category(), path.string());
    std::ranges::stable_sort(
        entries, [](const Entry &a, const Entry &b) { return NameOrder::before(a.name, b.name); });
    return entries;
}

// A phone folder's listing, looked up by name without regard to case: the first object
// listed under a name stands for it.
class Listing {
public:
    explicit Listing(std::vector<MTPObject> objects) : objects(std::move(objects)) {
        byName.reserve(static_cast<qsizetype>(this->objects.size()));
        for (const MTPObject &object : this->objects) {
            const QString key = Convert::toQString(object.name).toCaseFolded();
            if (!byName.contains(key))
                byName.insert(key, &object);
        }
    }
    Listing(const Listing &) = delete;
    Listing &operator=(const Listing &) = delete;

    const MTPObject *counterpart(const QString &name) const {
        // Folding whole strings may join names (ß and ss) that a letter by letter
        // comparison keeps apart.
        const MTPObject *found = byName.value(name.toCaseFolded(), nullptr);
        return found && QString::compare(Convert::toQString(found->name), name, Qt::CaseInsensitive) == 0
                   ? found
                   : nullptr;
    }

private:
    const std::vector<MTPObject> objects;
    QHash<QString, const MTPObject *> byName;
};

// Lets the event loop run before planning goes on.
QCoro::Task<> nextTurn() {
    Completion<void> turn;
    MainActor::post([turn]() mutable { turn.complete(); });
    co_await turn;
}

// A partial download an interrupted copy left, or a drive's write test: ours, never the
// person's, so never copied to a phone.
bool isOurWorkingFile(const std::string &name) {
    return name == MacDrive::speedTestName || LocalName::ownedPartialParts(name).has_value();
}

struct FileID {
    dev_t device;
    ino_t inode;
    bool operator==(const FileID &) const = default;
};

struct Walk {
    QPointer<ConnectedDevice> device;
    std::shared_ptr<MTPDevice> mtp;
    std::uint64_t deviceID;
    std::uint32_t storage;
    CopyPlan &plan;
    const std::function<void()> &checked;
    std::stop_token stop;
    // The folders being planned, from the first down.
    std::vector<FileID> ancestors;
    // Entries planned since the event loop last ran.
    int sinceTurn = 0;
};

QCoro::Task<std::unique_ptr<Listing>> listing(const Walk &walk, std::uint32_t parent) {
    co_return std::make_unique<Listing>(
        co_await deviceCall(walk.mtp, walk.stop, [storage = walk.storage, parent](MTPDevice &phone) {
            return phone.children(storage, parent);
        }));
}

// Queues the upload of one planned file, at its size when the copy run starts.
PlannedCopy::Enqueue uploadOf(const Walk &walk, std::filesystem::path source, QString name,
                              std::uint32_t parent, QString phonePath) {
    return
        [device = walk.device, deviceID = walk.deviceID, storage = walk.storage, source = std::move(source),
         name = std::move(name), parent, phonePath = std::move(phonePath)](TransferManager &transfers) {
            struct stat facts {};
            const std::uint64_t size =
                ::lstat(source.c_str(), &facts) == 0 ? static_cast<std::uint64_t>(facts.st_size) : 0;
            auto item = std::make_shared<TransferItem>(TransferItem::Direction::upload, deviceID, name, size);
            item->setSource(source);
            item->setStorageID(storage);
            item->setParentHandle(parent);
            item->setReplaces(std::nullopt);
            if (device)
                item->setDeviceName(device->nickname().value_or(device->name()));
            item->setPhonePath(phonePath);
            transfers.add(item);
            return item;
        };
}

QCoro::Task<> planFolder(Walk &walk, const Folder &folder, std::filesystem::path path, std::uint32_t parent,
                         QString phonePath) {
    const std::vector<Entry> entries = entriesOf(folder, path);
    if (entries.empty())
        co_return;
    std::unique_ptr<Listing> onPhone = co_await listing(walk, parent);
    for (const Entry &entry : entries) {
        if (++walk.sinceTurn >= entriesPerTurn) {
            walk.sinceTurn = 0;
            co_await nextTurn();
        }
        if (walk.stop.stop_requested())
            throw mtpkit::CancellationError();
        struct stat facts {};
        if (::fstatat(folder.get(), entry.bytes.c_str(), &facts, AT_SYMLINK_NOFOLLOW) != 0)
            throwErrno((path / entry.bytes).string());
        const std::filesystem::path source = path / entry.bytes;
        const QString childPath = phonePath + '/' + entry.name;
        const MTPObject *match = onPhone->counterpart(entry.name);
        if (S_ISDIR(facts.st_mode)) {
            const FileID id{facts.st_dev, facts.st_ino};
            if (std::ranges::find(walk.ancestors, id) != walk.ancestors.end())
                continue;
            if (match && !match->isFolder()) {
                ++walk.plan.conflicts;
                continue;
            }
            const Folder subfolder = openFolder(folder.get(), entry.bytes);
            std::uint32_t handle = 0;
            if (match) {
                handle = match->handle;
            } else {
                handle = co_await deviceCall(walk.mtp, walk.stop,
                                             [storage = walk.storage, parent,
                                              name = Convert::toStdString(entry.name)](MTPDevice &phone) {
                                                 return phone.createFolder(storage, parent, name);
                                             });
                onPhone = co_await listing(walk, parent);
            }
            walk.ancestors.push_back(id);
            co_await planFolder(walk, subfolder, source, handle, childPath);
            walk.ancestors.pop_back();
            continue;
        }
        // Reading a pipe, a socket or a device would wait for ever or never end.
        if (!S_ISREG(facts.st_mode) || BackupApp::isLeftOver(source) || isOurWorkingFile(entry.bytes))
            continue;
        walk.checked();
        if (!match)
            walk.plan.copies.push_back({childPath, static_cast<std::uint64_t>(facts.st_size),
                                        uploadOf(walk, source, entry.name, parent, childPath)});
        else if (!match->isFolder() && match->size == static_cast<std::uint64_t>(facts.st_size))
            ++walk.plan.upToDate;
        else
            ++walk.plan.conflicts;
    }
}

} // namespace

QCoro::Task<> planUploads(ConnectedDevice &device, std::filesystem::path from, std::uint32_t storage,
                          std::uint32_t parent, QString phonePath, CopyPlan &into,
                          std::function<void()> checked, std::stop_token stop) {
    const Folder folder = openFolder(AT_FDCWD, from);
    struct stat facts {};
    if (::fstat(folder.get(), &facts) != 0)
        throwErrno(from.string());
    Walk walk{&device, device.mtp(), device.id(),     storage,
              into,    checked,      std::move(stop), {{facts.st_dev, facts.st_ino}}};
    co_await planFolder(walk, folder, std::move(from), parent, std::move(phonePath));
}

} // namespace corvane
