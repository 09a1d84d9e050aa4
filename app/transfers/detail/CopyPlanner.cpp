#include "app/transfers/detail/CopyPlanner.h"

#include "app/transfers/TransferManager.h"

#include "app/phones/ConnectedDevice.h"
#include "app/platform/Awaited.h"
#include "app/platform/Clock.h"
#include "app/platform/Convert.h"
#include "app/platform/DeveloperLog.h"
#include "app/platform/DeviceCall.h"
#include "app/platform/NameOrder.h"
#include "app/transfers/LocalName.h"
#include "app/transfers/TransferError.h"
#include "app/transfers/detail/FreeName.h"
#include "app/transfers/detail/PhoneUpload.h"

#include "MTPKit/device/MTPDevice.h"
#include "MTPKit/runtime/CancellationError.h"
#include "MTPKit/runtime/POSIXError.h"
#include "app/phones/ShownName.h"

#include <algorithm>
#include <cerrno>
#include <set>
#include <sys/stat.h>

namespace corvane {

using State = TransferItem::State;
namespace fs = std::filesystem;

namespace {

constexpr mtpkit::Seconds downloadPoll{0.2};

// The entries of a folder to upload: hidden ones left out, in name order.
std::vector<fs::path> uploadEntries(const fs::path &folder) {
    std::vector<fs::path> entries;
    for (const fs::directory_entry &entry : fs::directory_iterator(folder)) {
        if (!entry.path().filename().string().starts_with('.'))
            entries.push_back(entry.path());
    }
    std::stable_sort(entries.begin(), entries.end(), [](const fs::path &a, const fs::path &b) {
        return NameOrder::before(Convert::fromPath(a.filename()), Convert::fromPath(b.filename()));
    });
    return entries;
}

// The name an entry of this computer takes in a phone folder: one the phone keeps whole,
// with its extension, free among `taken`.
QString phoneNameOf(const fs::path &entry, const std::set<QString> &taken) {
    return FreeName::onPhone(
        LocalName::shortened(Convert::fromPath(entry.filename()), LocalName::Side::phone), taken);
}

QString lookingAt(const QString &folder) {
    return QStringLiteral("Looking at ") + LocalName::shown(folder) + QStringLiteral("…");
}

} // namespace

CopyPlanner::CopyPlanner(Listing listing) : listing(std::move(listing)) {}

CopyPlanner::Phone CopyPlanner::phoneOf(const ConnectedDevice &device) {
    return {device.id(), device.historyKey(), shownName(device), device.mtp()};
}

void CopyPlanner::enqueueDownloads(std::vector<mtpkit::MTPObject> objects, std::vector<QString> folders,
                                   Phone phone, fs::path into) {
    planDownloads(this, std::move(objects), std::move(folders), std::move(phone), std::move(into));
}

QCoro::Task<> CopyPlanner::planDownloads(QPointer<CopyPlanner> self, std::vector<mtpkit::MTPObject> objects,
                                         std::vector<QString> folders, Phone phone, fs::path into) {
    // A large folder takes seconds to list before its first file is queued: the line shows
    // the work from the press on.
    std::optional<QString> line;
    for (std::size_t index = 0; index < objects.size() && self; ++index) {
        if (objects[index].isFolder()) {
            const QString next = lookingAt(Convert::toQString(objects[index].name));
            if (self->listing.swapLine(line, next, phone.id))
                line = next;
        }
        const Awaited<PlannedDownload> planned =
            co_await awaited(self->planDownload(objects[index], phone, into, folders[index]));
        if (planned.failed() && self)
            self->addFailed(TransferItem::Direction::download, phone, Convert::toQString(objects[index].name),
                            planned.error());
    }
    if (line && self)
        self->listing.swapLine(line, std::nullopt, phone.id);
}

QCoro::Task<CopyPlanner::PlannedDownload> CopyPlanner::planDownload(mtpkit::MTPObject object, Phone phone,
                                                                    fs::path into, QString phoneFolder) {
    return planDownload(std::move(object), std::move(phone), std::move(into), std::move(phoneFolder),
                        std::make_shared<std::set<std::uint32_t>>(), 0);
}

QCoro::Task<CopyPlanner::PlannedDownload>
CopyPlanner::planDownload(mtpkit::MTPObject object, Phone phone, fs::path into, QString phoneFolder,
                          std::shared_ptr<std::set<std::uint32_t>> seenFolders, int depth) {
    QPointer<CopyPlanner> self(this);
    const QString name = Convert::toQString(object.name);
    const QString phonePath = phoneFolder + QLatin1Char('/') + name;
    if (object.isFolder()) {
        // A phone may list a folder inside its own subtree: each folder is copied once.
        if (!seenFolders->insert(object.handle).second) {
            qCWarning(logTransfers).noquote()
                << "A phone folder listed inside itself was passed over:" << phonePath;
            co_return PlannedDownload{};
        }
        if (depth >= TransferManager::maxFolderDepth)
            throw TransferError::failed(QStringLiteral("“") + LocalName::shown(name) +
                                        QStringLiteral("” holds folders nested too deeply to copy"));
        const fs::path folder = FreeName::onThisComputer(into, name);
        fs::create_directories(folder);
        const std::vector<mtpkit::MTPObject> children = co_await deviceCall(
            phone.mtp, {}, [storage = object.storageID, handle = object.handle](mtpkit::MTPDevice &mtp) {
                return mtp.children(storage, handle);
            });
        PlannedDownload planned{{}, folder};
        for (const mtpkit::MTPObject &child : children) {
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
    auto item = std::make_shared<TransferItem>(TransferItem::Direction::download, phone.id,
                                               LocalName::safe(name), object.size);
    item->setObject(object);
    item->setDestinationFolder(into);
    item->setDeviceName(phone.displayName);
    item->setPhonePath(phonePath);
    listing.add(item);
    co_return PlannedDownload{{item}, std::nullopt};
}

void CopyPlanner::addFailed(TransferItem::Direction direction, const Phone &phone, const QString &name,
                            std::exception_ptr error) {
    listing.addFinished(failedItem(direction, phone, name, std::move(error)));
}

CopyPlanner::Item CopyPlanner::failedItem(TransferItem::Direction direction, const Phone &phone,
                                          const QString &name, std::exception_ptr error) {
    auto item = std::make_shared<TransferItem>(direction, phone.id, name, 0);
    item->setState(TransferManager::state(error));
    item->setFinishedAt(Clock::shared().now());
    item->setDeviceKey(phone.historyKey);
    item->setDeviceName(phone.displayName);
    return item;
}

QCoro::Task<fs::path> CopyPlanner::download(mtpkit::MTPObject object, Phone phone, fs::path into,
                                            QString phoneFolder, std::stop_token stop) {
    QPointer<CopyPlanner> self(this);
    const PlannedDownload planned =
        co_await planDownload(std::move(object), std::move(phone), into, phoneFolder);
    const auto pending = [&] {
        return std::any_of(planned.items.begin(), planned.items.end(),
                           [](const Item &item) { return item->state().isActive(); });
    };
    while (pending()) {
        if (!co_await Clock::shared().sleep(downloadPoll, stop) || !self)
            throw mtpkit::CancellationError();
    }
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
    throw mtpkit::CancellationError();
}

void CopyPlanner::enqueueUploads(std::vector<fs::path> urls, Phone phone, std::uint32_t storage,
                                 std::uint32_t parent, QString phoneFolder, std::set<QString> taken) {
    planUploads(this, std::move(urls), std::move(phone), storage, parent, std::move(phoneFolder),
                std::move(taken));
}

QCoro::Task<> CopyPlanner::planUploads(QPointer<CopyPlanner> self, std::vector<fs::path> urls, Phone phone,
                                       std::uint32_t storage, std::uint32_t parent, QString phoneFolder,
                                       std::set<QString> taken) {
    for (const fs::path &url : urls) {
        if (!self)
            co_return;
        const QString name = phoneNameOf(url, taken);
        taken.insert(name);
        const Awaited<void> planned =
            co_await awaited(self->planUpload(url, name, phone, storage, parent, phoneFolder));
        if (planned.failed() && self)
            self->addFailed(TransferItem::Direction::upload, phone, name, planned.error());
    }
}

QCoro::Task<> CopyPlanner::planUpload(fs::path url, QString name, Phone phone, std::uint32_t storage,
                                      std::uint32_t parent, QString phoneFolder) {
    QPointer<CopyPlanner> self(this);
    const QString phonePath = phoneFolder + QLatin1Char('/') + name;
    // The entry itself decides: a folder is descended, a link never is (so a cycle of
    // links ends here), and only what reads as a regular file is sent. Reading a pipe, a
    // socket or a device would wait for ever or never end.
    struct stat entry {};
    if (::lstat(url.c_str(), &entry) != 0)
        throw mtpkit::posixError(errno, url);
    if (S_ISDIR(entry.st_mode)) {
        const std::uint32_t folder = co_await deviceCall(
            phone.mtp, {}, [storage, parent, name = Convert::toStdString(name)](mtpkit::MTPDevice &mtp) {
                return mtp.createFolder(storage, parent, name);
            });
        if (!self)
            throw mtpkit::CancellationError();
        listing.madeOnPhone(phone.id, storage, parent);
        // The folder is new, but names this computer tells apart by case alone are one name
        // to the phone.
        std::set<QString> taken;
        for (const fs::path &child : uploadEntries(url)) {
            if (!self)
                throw mtpkit::CancellationError();
            const QString childName = phoneNameOf(child, taken);
            taken.insert(childName);
            co_await self->planUpload(child, childName, phone, storage, folder, phonePath);
        }
        co_return;
    }
    struct stat target = entry;
    if (S_ISLNK(entry.st_mode) && ::stat(url.c_str(), &target) != 0)
        target.st_mode = 0;
    if (!S_ISREG(target.st_mode)) {
        addFailed(TransferItem::Direction::upload, phone, name, PhoneUpload::notRegularFile(name));
        co_return;
    }
    auto item = std::make_shared<TransferItem>(TransferItem::Direction::upload, phone.id, name,
                                               static_cast<std::uint64_t>(target.st_size));
    item->setSource(url);
    item->setStorageID(storage);
    item->setParentHandle(parent);
    item->setDeviceName(phone.displayName);
    item->setPhonePath(phonePath);
    listing.add(item);
}

} // namespace corvane
