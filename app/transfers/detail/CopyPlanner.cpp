#include "app/transfers/detail/CopyPlanner.h"

#include "app/transfers/TransferManager.h"

#include "app/phones/ConnectedDevice.h"
#include "app/platform/Awaited.h"
#include "app/platform/Clock.h"
#include "app/platform/Convert.h"
#include "app/platform/DeveloperLog.h"
#include "app/platform/DeviceCall.h"
#include "app/platform/NameOrder.h"
#include "app/platform/PlanningPace.h"
#include "app/transfers/LocalName.h"
#include "app/transfers/TakenNames.h"
#include "app/transfers/TransferError.h"
#include "app/transfers/detail/FolderPlan.h"
#include "app/transfers/detail/FreeName.h"
#include "app/transfers/detail/PhoneLoss.h"
#include "app/transfers/detail/PhoneUpload.h"

#include "MTPKit/codec/MTPNewObjectInfo.h"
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
// with its extension, free among `taken`, which it joins.
QString phoneNameOf(const fs::path &entry, TakenNames &taken) {
    const QString name = FreeName::onPhone(
        LocalName::shortened(Convert::fromPath(entry.filename()), LocalName::Side::phone), taken);
    taken.add(name);
    return name;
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
    std::vector<std::shared_ptr<FolderPlan>> plans;
    for (std::size_t index = 0; index < objects.size(); ++index)
        plans.push_back(std::make_shared<FolderPlan>());
    planDownloads(this, std::move(objects), std::move(folders), std::move(phone), std::move(into),
                  std::move(plans));
}

void CopyPlanner::enqueueAgain(const Item &row, mtpkit::MTPObject folder, Phone phone) {
    const QString &path = row->phonePath();
    planDownloads(this, {std::move(folder)}, {path.left(std::max<qsizetype>(path.lastIndexOf('/'), 0))},
                  std::move(phone), row->destinationFolder().value_or(fs::path()), {row->folderPlan});
}

QCoro::Task<> CopyPlanner::planDownloads(QPointer<CopyPlanner> self, std::vector<mtpkit::MTPObject> objects,
                                         std::vector<QString> folders, Phone phone, fs::path into,
                                         std::vector<std::shared_ptr<FolderPlan>> plans) {
    // A large folder takes seconds to list before its first file is queued: the line shows
    // the work from the press on.
    std::optional<QString> line;
    for (std::size_t index = 0; index < objects.size() && self; ++index) {
        if (objects[index].isFolder()) {
            const QString next = lookingAt(Convert::toQString(objects[index].name));
            if (self->listing.swapLine(line, next, phone.id))
                line = next;
        }
        co_await self->planChosen(objects[index], phone, into, folders[index], plans[index]);
    }
    if (line && self)
        self->listing.swapLine(line, std::nullopt, phone.id);
}

QCoro::Task<> CopyPlanner::planChosen(mtpkit::MTPObject object, Phone phone, fs::path into,
                                      QString phoneFolder, std::shared_ptr<FolderPlan> plan) {
    QPointer<CopyPlanner> self(this);
    // A folder's download makes folders here before any of its files is copied: where the
    // drive it belongs on is away, they would be made on the computer's own disk under the
    // empty place the drive is mounted on, and hidden there once it is back.
    if (object.isFolder()) {
        if (const std::optional<MacDrive> away = listing.driveAway(into)) {
            listing.refuse(folderRow(object, phone, into, phoneFolder, std::move(plan)), *away);
            co_return;
        }
    }
    const Awaited<PlannedDownload> planned =
        co_await awaited(planDownload(object, phone, into, phoneFolder, plan));
    if (!planned.failed() || !self)
        co_return;
    if (object.isFolder())
        co_await self->listFolderRow(folderRow(object, phone, into, phoneFolder, std::move(plan)), phone,
                                     planned.error());
    else
        self->addFailed(TransferItem::Direction::download, phone, Convert::toQString(object.name),
                        planned.error());
}

CopyPlanner::Item CopyPlanner::folderRow(const mtpkit::MTPObject &folder, const Phone &phone,
                                         const fs::path &into, const QString &phoneFolder,
                                         std::shared_ptr<FolderPlan> plan) {
    const QString name = Convert::toQString(folder.name);
    Item row = rowOf(TransferItem::Direction::download, phone, name);
    // With its folder and where it goes, the row can be planned again.
    row->setObject(folder);
    row->setDestinationFolder(into);
    row->setPhonePath(phoneFolder + QLatin1Char('/') + name);
    row->folderPlan = std::move(plan);
    return row;
}

QCoro::Task<> CopyPlanner::listFolderRow(Item row, Phone phone, std::exception_ptr error) {
    QPointer<CopyPlanner> self(this);
    // The drive went while the folder was planned: said as for a drive away at the start.
    if (const std::optional<MacDrive> away = listing.driveAway(*row->destinationFolder())) {
        listing.refuse(row, *away);
        co_return;
    }
    State state = TransferManager::state(error);
    if (PhoneLoss::meansPhoneAway(error)) {
        // The phone's detach is reported a moment after its link broke.
        if (listing.attached(phone.id)) {
            co_await Clock::shared().sleep(PhoneLoss::detachGrace, {});
            if (!self)
                co_return;
        }
        // Cut off by its phone's loss, as its files are: it carries on when the phone is back.
        if (!listing.attached(phone.id)) {
            row->setInterruptedByDisconnect(true);
            state = State::failed(QStringLiteral("Phone disconnected"));
        }
    }
    row->setState(state);
    row->setFinishedAt(Clock::shared().now());
    listing.addFinished(row);
}

QCoro::Task<CopyPlanner::PlannedDownload> CopyPlanner::planDownload(mtpkit::MTPObject object, Phone phone,
                                                                    fs::path into, QString phoneFolder,
                                                                    std::shared_ptr<FolderPlan> plan) {
    return planDownload(std::move(object), std::move(phone), std::move(into), std::move(phoneFolder),
                        std::move(plan), std::make_shared<std::set<std::uint32_t>>(), 0);
}

QCoro::Task<CopyPlanner::PlannedDownload>
CopyPlanner::planDownload(mtpkit::MTPObject object, Phone phone, fs::path into, QString phoneFolder,
                          std::shared_ptr<FolderPlan> plan,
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
        const fs::path folder = madeFolder(*plan, phonePath, into, name, depth);
        const std::vector<mtpkit::MTPObject> children = co_await deviceCall(
            phone.mtp, {}, [storage = object.storageID, handle = object.handle](mtpkit::MTPDevice &mtp) {
                return mtp.children(storage, handle);
            });
        PlannedDownload planned{{}, folder};
        for (const mtpkit::MTPObject &child : children) {
            if (!self)
                throw mtpkit::CancellationError();
            PlannedDownload inner =
                co_await self->planDownload(child, phone, folder, phonePath, plan, seenFolders, depth + 1);
            planned.items.insert(planned.items.end(), inner.items.begin(), inner.items.end());
        }
        co_return planned;
    }
    if (!self)
        throw mtpkit::CancellationError();
    // Queued by an earlier planning of its folder, it carries on by itself.
    if (!plan->files.insert(phonePath).second)
        co_return PlannedDownload{};
    auto item = std::make_shared<TransferItem>(TransferItem::Direction::download, phone.id,
                                               LocalName::safe(name), object.size);
    item->setObject(object);
    item->setDestinationFolder(into);
    item->setDeviceName(phone.displayName);
    item->setPhonePath(phonePath);
    listing.add(item);
    co_return PlannedDownload{{item}, std::nullopt};
}

fs::path CopyPlanner::madeFolder(FolderPlan &plan, const QString &phonePath, const fs::path &into,
                                 const QString &name, int depth) {
    const auto made = plan.folders.find(phonePath);
    const fs::path folder = made != plan.folders.end() ? made->second : FreeName::onThisComputer(into, name);
    // Only the top folder may need the chosen folder made on its way. Below it, a folder's
    // parent is one this download made: with its drive gone it is not there, and nothing
    // is made in its place on the computer's own disk.
    if (depth == 0)
        fs::create_directories(folder);
    else
        fs::create_directory(folder);
    plan.folders.emplace(phonePath, folder);
    return folder;
}

void CopyPlanner::addFailed(TransferItem::Direction direction, const Phone &phone, const QString &name,
                            std::exception_ptr error) {
    listing.addFinished(failedItem(direction, phone, name, std::move(error)));
}

CopyPlanner::Item CopyPlanner::failedItem(TransferItem::Direction direction, const Phone &phone,
                                          const QString &name, std::exception_ptr error) {
    Item item = rowOf(direction, phone, name);
    item->setState(TransferManager::state(error));
    item->setFinishedAt(Clock::shared().now());
    return item;
}

CopyPlanner::Item CopyPlanner::rowOf(TransferItem::Direction direction, const Phone &phone,
                                     const QString &name) {
    auto item = std::make_shared<TransferItem>(direction, phone.id, name, 0);
    item->setDeviceKey(phone.historyKey);
    item->setDeviceName(phone.displayName);
    return item;
}

QCoro::Task<fs::path> CopyPlanner::download(mtpkit::MTPObject object, Phone phone, fs::path into,
                                            QString phoneFolder, std::stop_token stop) {
    QPointer<CopyPlanner> self(this);
    const PlannedDownload planned = co_await planDownload(std::move(object), std::move(phone), into,
                                                          phoneFolder, std::make_shared<FolderPlan>());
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
    TakenNames names(taken);
    // Thousands of files are planned without holding up the window.
    PlanningPace pace;
    for (const fs::path &url : urls) {
        co_await pace.step();
        if (!self)
            co_return;
        const QString name = phoneNameOf(url, names);
        const Awaited<void> planned =
            co_await awaited(self->planUpload(url, name, phone, storage, parent, phoneFolder, pace));
        if (planned.failed() && self)
            self->addFailed(TransferItem::Direction::upload, phone, name, planned.error());
    }
}

QCoro::Task<> CopyPlanner::planUpload(fs::path url, QString name, Phone phone, std::uint32_t storage,
                                      std::uint32_t parent, QString phoneFolder, PlanningPace &pace) {
    QPointer<CopyPlanner> self(this);
    const QString phonePath = phoneFolder + QLatin1Char('/') + name;
    // The entry itself decides: a folder is descended, a link never is (so a cycle of
    // links ends here), and only what reads as a regular file is sent. Reading a pipe, a
    // socket or a device would wait for ever or never end.
    struct stat entry {};
    if (::lstat(url.c_str(), &entry) != 0)
        throw mtpkit::posixError(errno, url);
    if (S_ISDIR(entry.st_mode)) {
        const mtpkit::MTPNewObjectInfo made =
            mtpkit::MTPNewObjectInfo::folder(storage, parent, Convert::toStdString(name), std::nullopt);
        const std::uint32_t folder =
            co_await deviceCall(phone.mtp, {}, [storage, parent, name = made.name](mtpkit::MTPDevice &mtp) {
                return mtp.createFolder(storage, parent, name);
            });
        if (!self)
            throw mtpkit::CancellationError();
        listing.madeOnPhone(phone.id, storage, parent, made.made(folder));
        // The folder is new, but names this computer tells apart by case alone are one name
        // to the phone.
        TakenNames taken;
        for (const fs::path &child : uploadEntries(url)) {
            co_await pace.step();
            if (!self)
                throw mtpkit::CancellationError();
            const QString childName = phoneNameOf(child, taken);
            co_await self->planUpload(child, childName, phone, storage, folder, phonePath, pace);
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
