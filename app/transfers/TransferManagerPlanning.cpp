/*
 * Turns chosen objects and files into queued items. The public calls copy what they need and start
 * a planning coroutine that takes one choice after the other: a folder is created on the other
 * side first, then its children are planned into it, and each file becomes an item handed to add.
 * An error in a choice is caught at the top and listed as one failed item, after which the next
 * choice goes on. Items queued before the error stay queued. Since planning waits for the phone,
 * it works on copies and checks that the manager still exists.
 */
#include "app/transfers/TransferManager.h"

#include "app/transfers/TransferHost.h"

#include "app/phones/ConnectedDevice.h"
#include "app/phones/Prefs.h"
#include "app/platform/Awaited.h"
#include "app/platform/Clock.h"
#include "app/platform/Convert.h"
#include "app/platform/Describe.h"
#include "app/platform/DeveloperLog.h"
#include "app/platform/DeviceCall.h"
#include "app/platform/NameOrder.h"
#include "app/transfers/LocalName.h"
#include "app/transfers/TransferError.h"

#include "MTPKit/device/MTPDevice.h"
#include "MTPKit/runtime/CancellationError.h"
#include "MTPKit/runtime/POSIXError.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

namespace corvane {

using State = TransferItem::State;
namespace fs = std::filesystem;

namespace {

// How often download looks whether its items have finished.
constexpr mtpkit::Seconds downloadPoll{0.2};

// An accented letter can be one code point or a letter with a combining mark: U+00E9 and "e" with
// U+0301 look alike but compare unequal until both are composed.
QString composed(const QString &name) { return name.normalized(QString::NormalizationForm_C); }

// The entries of a folder to upload: hidden ones left out, in name order.
std::vector<fs::path> uploadEntries(const fs::path &folder) {
    std::vector<fs::path> entries;
    for (const fs::directory_entry &entry : fs::directory_iterator(folder)) {
        // This holds for the contents of a folder only: a hidden file the user chose directly does
        // not pass through here and is uploaded.
        if (!entry.path().filename().string().starts_with('.'))
            entries.push_back(entry.path());
    }
    // A directory iterator gives entries in no set order; sorting them makes the queue follow the
    // names.
    std::stable_sort(entries.begin(), entries.end(), [](const fs::path &a, const fs::path &b) {
        return NameOrder::before(Convert::fromPath(a.filename()), Convert::fromPath(b.filename()));
    });
    return entries;
}

} // namespace

// Uses lstat, which looks at the link itself and not at what it points to.
bool TransferManager::isTaken(const fs::path &path) {
    // A dangling link holds its name too: a file placed there would fail.
    struct stat facts {};
    if (::lstat(path.c_str(), &facts) == 0)
        return true;
    if (errno == ENOENT)
        return false;
    // A name too long, or a folder that cannot be read: no other name would do better.
    throw mtpkit::posixError(errno, path);
}

fs::path TransferManager::uniqueURL(const fs::path &folder, const QString &name) {
    const QString cleaned = LocalName::safe(name);
    fs::path candidate = folder / Convert::toPath(cleaned);
    const LocalName::Parts parts = LocalName::split(cleaned);
    // Each number is put into the original stem and extension, not into the last candidate, so
    // numbers do not pile up. The result is only a name that was free when looked at: nothing is
    // created here to hold it.
    for (long long number = 1; isTaken(candidate); ++number)
        candidate = folder / Convert::toPath(LocalName::numbered(parts.stem, number, parts.ext,
                                                                 LocalName::Side::thisComputer));
    return candidate;
}

QString TransferManager::uniqueName(const QString &proposed, const std::set<QString> &avoiding) {
    QString name = proposed;
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    name.replace(QChar(0), QLatin1Char('_'));
    // Runs after the replacements and covers the names that cannot stand for a file: an empty name
    // becomes "_", "." becomes "_." and ".." becomes "_..". A name such as "a/b" has already
    // become "a_b".
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        name.prepend(QLatin1Char('_'));
    // Only the comparison uses the composed form; the name returned keeps the spelling it came
    // with.
    std::set<QString> taken;
    for (const QString &each : avoiding)
        taken.insert(composed(each));
    if (!taken.contains(composed(name)))
        return name;
    const LocalName::Parts parts = LocalName::split(name);
    for (long long number = 1;; ++number) {
        const QString candidate = LocalName::numbered(parts.stem, number, parts.ext, LocalName::Side::phone);
        if (!taken.contains(composed(candidate)))
            return candidate;
    }
}

// A copy of what planning needs from the phone, so that planning can go on after the device object
// has gone. The nickname, where there is one, wins over the phone's own name.
TransferManager::PlanningPhone TransferManager::planningPhone(const ConnectedDevice &device) {
    return {device.id(), device.historyKey(), device.nickname().value_or(device.name()), device.mtp()};
}

void TransferManager::enqueueDownloads(const std::vector<mtpkit::MTPObject> &objects,
                                       const ConnectedDevice &from, const fs::path &to,
                                       const PhoneFolderOf &phoneFolder) {
    if (objects.empty())
        return;
    // The folder texts of the moment of the call.
    std::vector<QString> folders;
    // The callback is used here, before the coroutine starts, and need not outlive the call.
    for (const mtpkit::MTPObject &object : objects)
        folders.push_back(phoneFolder(object));
    planDownloads(this, objects, std::move(folders), planningPhone(from), to);
}

// Takes its arguments by value, because the caller returns while the coroutine still waits and
// references would dangle. The loop ends quietly once the manager is gone.
QCoro::Task<> TransferManager::planDownloads(QPointer<TransferManager> self,
                                             std::vector<mtpkit::MTPObject> objects,
                                             std::vector<QString> folders, PlanningPhone phone,
                                             fs::path into) {
    for (std::size_t index = 0; index < objects.size() && self; ++index) {
        const Awaited<PlannedDownload> planned =
            co_await awaited(self->planDownload(objects[index], phone, into, folders[index]));
        if (planned.failed() && self)
            self->addFailed(TransferItem::Direction::download, phone, Convert::toQString(objects[index].name),
                            planned.error());
    }
}

QCoro::Task<TransferManager::PlannedDownload> TransferManager::planDownload(mtpkit::MTPObject object,
                                                                            PlanningPhone phone,
                                                                            fs::path into,
                                                                            QString phoneFolder) {
    // Each chosen object starts with an empty set, so a folder chosen both by itself and inside
    // another chosen folder is copied both times.
    return planDownload(std::move(object), std::move(phone), std::move(into), std::move(phoneFolder),
                        std::make_shared<std::set<std::uint32_t>>(), 0);
}

QCoro::Task<TransferManager::PlannedDownload>
TransferManager::planDownload(mtpkit::MTPObject object, PlanningPhone phone, fs::path into,
                              QString phoneFolder, std::shared_ptr<std::set<std::uint32_t>> seenFolders,
                              int depth) {
    QPointer<TransferManager> self(this);
    const QString name = Convert::toQString(object.name);
    const QString phonePath = phoneFolder + QLatin1Char('/') + name;
    if (object.isFolder()) {
        // A phone may list a folder inside its own subtree: each folder is copied once.
        if (!seenFolders->insert(object.handle).second) {
            qCWarning(logTransfers).noquote()
                << "A phone folder listed inside itself was passed over:" << phonePath;
            co_return PlannedDownload{};
        }
        // The chosen folder has depth 0, so depths 0 to 255 are followed and a folder at 256
        // throws. The error ends the planning of the whole chosen object.
        if (depth >= maxFolderDepth)
            throw TransferError::failed(QStringLiteral("“") + name +
                                        QStringLiteral("” holds folders nested too deeply to copy"));
        // The folder is created right after its name is found free, and before the phone is asked,
        // so an empty phone folder is made here too.
        const fs::path folder = uniqueURL(into, name);
        fs::create_directories(folder);
        const std::vector<mtpkit::MTPObject> children = co_await deviceCall(
            phone.mtp, {}, [storage = object.storageID, handle = object.handle](mtpkit::MTPDevice &mtp) {
                return mtp.children(storage, handle);
            });
        PlannedDownload planned{{}, folder};
        for (const mtpkit::MTPObject &child : children) {
            // Each child may have waited for the phone, so the manager is checked before every
            // further call on it.
            if (!self)
                throw mtpkit::CancellationError();
            PlannedDownload inner =
                co_await self->planDownload(child, phone, folder, phonePath, seenFolders, depth + 1);
            planned.items.insert(planned.items.end(), inner.items.begin(), inner.items.end());
        }
        co_return planned;
    }
    if (!self)
        throw mtpkit::CancellationError();
    // The item gets a name fit for this computer, while the phone path keeps the phone's own
    // spelling, by which a rebind finds the file again.
    auto item = std::make_shared<TransferItem>(TransferItem::Direction::download, phone.id,
                                               LocalName::safe(name), object.size);
    item->setObject(object);
    item->setDestinationFolder(into);
    item->setDeviceName(phone.displayName);
    item->setPhonePath(phonePath);
    add(item);
    co_return PlannedDownload{{item}, std::nullopt};
}

void TransferManager::addFailed(TransferItem::Direction direction, const ConnectedDevice &device,
                                const QString &name, std::exception_ptr error) {
    addFailed(direction, planningPhone(device), name, std::move(error));
}

void TransferManager::addFailed(TransferItem::Direction direction, const PlanningPhone &phone,
                                const QString &name, std::exception_ptr error) {
    auto item = std::make_shared<TransferItem>(direction, phone.id, name, 0);
    // The state is set before the item gets its manager, and the bookkeeping is told by hand below
    // with no old state, as for any newly listed item. It does not go through add, so no worker is
    // started for it.
    item->setState(state(error));
    item->setFinishedAt(Clock::shared().now());
    item->setDeviceKey(phone.historyKey);
    item->setDeviceName(phone.displayName);
    items_.push_back(item);
    item->manager = this;
    emit itemsChanged();
    stateChanged(item, std::nullopt, item->state());
    reportFinished(item);
}

QCoro::Task<fs::path> TransferManager::download(mtpkit::MTPObject object, const ConnectedDevice &from,
                                                fs::path into, QString phoneFolder, std::stop_token stop) {
    QPointer<TransferManager> self(this);
    const PlannedDownload planned =
        co_await planDownload(std::move(object), planningPhone(from), into, phoneFolder);
    // A plan with no items, such as that of an empty folder, has nothing pending and goes straight
    // on.
    const auto pending = [&] {
        return std::any_of(planned.items.begin(), planned.items.end(),
                           [](const Item &item) { return item->state().isActive(); });
    };
    while (pending()) {
        if (!co_await Clock::shared().sleep(downloadPoll, stop) || !self)
            throw mtpkit::CancellationError();
    }
    // The items are looked at in planning order and the first that did not succeed decides: a
    // cancelled file ahead of a failed one gives the cancellation error, not the failure's text.
    for (const Item &item : planned.items) {
        switch (item->state().kind) {
        case State::Kind::failed:
            throw TransferError::failed(item->state().message);
        case State::Kind::cancelled:
            throw mtpkit::CancellationError();
        default:
            break;
        }
    }
    if (planned.folder)
        co_return *planned.folder;
    if (!planned.items.empty() && planned.items.front()->resultURL())
        co_return *planned.items.front()->resultURL();
    // Reached when there is neither a folder nor a finished file to return.
    throw mtpkit::CancellationError();
}

void TransferManager::enqueueUploads(const std::vector<fs::path> &urls, const ConnectedDevice &to,
                                     std::uint32_t storage, std::uint32_t parent, const QString &phoneFolder,
                                     const std::set<QString> &existingNames) {
    planUploads(this, urls, planningPhone(to), storage, parent, phoneFolder, existingNames);
}

QCoro::Task<> TransferManager::planUploads(QPointer<TransferManager> self, std::vector<fs::path> urls,
                                           PlanningPhone phone, std::uint32_t storage, std::uint32_t parent,
                                           QString phoneFolder, std::set<QString> taken) {
    for (const fs::path &url : urls) {
        if (!self)
            co_return;
        const QString name = uniqueName(Convert::fromPath(url.filename()), taken);
        // Added before the upload is planned, so that two files called "a.jpg" from different
        // folders get different names even if the first one fails.
        taken.insert(name);
        const Awaited<void> planned =
            co_await awaited(self->planUpload(url, name, phone, storage, parent, phoneFolder));
        if (planned.failed() && self)
            self->addFailed(TransferItem::Direction::upload, phone, name, planned.error());
    }
}

QCoro::Task<> TransferManager::planUpload(fs::path url, QString name, PlanningPhone phone,
                                          std::uint32_t storage, std::uint32_t parent, QString phoneFolder) {
    QPointer<TransferManager> self(this);
    const QString phonePath = phoneFolder + QLatin1Char('/') + name;
    // The entry itself decides: a folder is descended, a link never is (so a cycle of
    // links ends here), and only what reads as a regular file is sent. Reading a pipe, a
    // socket or a device would wait for ever or never end.
    struct stat entry {};
    // An entry that has vanished throws. Inside a folder this also ends the planning of the
    // entries after it.
    if (::lstat(url.c_str(), &entry) != 0)
        throw mtpkit::posixError(errno, url);
    if (S_ISDIR(entry.st_mode)) {
        // The handle returned is the parent for everything in the folder, so the folder has to
        // exist on the phone before its children are planned.
        const std::uint32_t folder = co_await deviceCall(
            phone.mtp, {}, [storage, parent, name = Convert::toStdString(name)](mtpkit::MTPDevice &mtp) {
                return mtp.createFolder(storage, parent, name);
            });
        if (!self)
            throw mtpkit::CancellationError();
        // The host is told the parent, not the new folder, because it is the parent whose contents
        // changed.
        if (host_)
            host_->uploadFinished(phone.id, storage, parent);
        for (const fs::path &child : uploadEntries(url)) {
            if (!self)
                throw mtpkit::CancellationError();
            co_await self->planUpload(child, Convert::fromPath(child.filename()), phone, storage, folder,
                                      phonePath);
        }
        co_return;
    }
    // For a link the target decides, and a target that cannot be read gets mode 0, which is no
    // regular file. So a link to a file is sent, while a dangling link or a link to a folder is
    // listed as failed.
    struct stat target = entry;
    if (S_ISLNK(entry.st_mode) && ::stat(url.c_str(), &target) != 0)
        target.st_mode = 0;
    if (!S_ISREG(target.st_mode)) {
        // Listed as failed without throwing, so the other entries of the same folder are still
        // planned.
        addFailed(TransferItem::Direction::upload, phone, name, notRegularFile(name));
        co_return;
    }
    // The size is that of the link's target, as a link's own size is only the length of its path.
    auto item = std::make_shared<TransferItem>(TransferItem::Direction::upload, phone.id, name,
                                               static_cast<std::uint64_t>(target.st_size));
    item->setSource(url);
    item->setStorageID(storage);
    item->setParentHandle(parent);
    item->setDeviceName(phone.displayName);
    item->setPhonePath(phonePath);
    add(item);
}

} // namespace corvane
