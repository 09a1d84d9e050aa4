/*
 * Finds old phone files that have a copy on this computer and deletes those in the enabled groups.
 * A scan walks the backed-up folders, pairs each file with the path of its copy and collects
 * candidates on cheap facts such as age and size. The deletion then compares bytes and looks at
 * both sides again before each file goes. Both are coroutines started through one stored task; a
 * run number and a stop token tell a run that it was replaced or stopped. File system work goes
 * through a serial queue and phone work through device calls.
 */
#include "app/storage/FreeUpSpaceModel.h"

#include "app/appbackup/AppBackupModel.h"
#include "app/appbackup/AppBackupSettings.h"
#include "app/autocopy/AppModelLink.h"
#include "app/autocopy/PhotoBackupSettings.h"
#include "app/platform/Awaited.h"
#include "app/platform/Cancellation.h"
#include "app/platform/Caught.h"
#include "app/platform/Clock.h"
#include "app/platform/Convert.h"
#include "app/platform/Defaults.h"
#include "app/platform/Describe.h"
#include "app/platform/DeveloperLog.h"
#include "app/platform/DeviceCall.h"
#include "app/storage/CopyOnDisk.h"
#include "app/transfers/LocalFile.h"
#include "app/transfers/LocalName.h"
#include "app/transfers/NamesHere.h"
#include "app/transfers/TransferManager.h"

#include "MTPKit/codec/MTPRootHandle.h"
#include "MTPKit/runtime/CancellationError.h"
#include "MTPKit/runtime/MTPError.h"

#include <algorithm>
#include <chrono>
#include <system_error>

namespace corvane {

namespace fs = std::filesystem;
using mtpkit::MTPObject;

namespace {

const QString keepDaysKey = QStringLiteral("freeUpKeepDays");
// A listed size of 0xFFFFFFFF says only "4 GiB or more": no copy can be known to match it.
constexpr std::uint64_t sizeUnknown = 0xFFFFFFFF;
constexpr std::uint64_t rangeLength = 65536;

int storedKeepDays() {
    const std::optional<std::int64_t> stored = Defaults::shared().integer(keepDaysKey);
    // Compared at full width before the cast, so a stored 4294967296 is turned away here instead
    // of narrowing to 0. A value that is not among the choices counts as none stored.
    if (stored &&
        std::ranges::find(FreeUpSpaceModel::keepChoices, *stored) != FreeUpSpaceModel::keepChoices.end())
        return static_cast<int>(*stored);
    return 30;
}

// A folder that cannot be looked at counts as absent.
bool folderIsThere(const fs::path &path) {
    std::error_code error;
    return !path.empty() && fs::exists(path, error);
}

std::optional<std::uint64_t> sizeOf(const fs::path &copy) {
    const std::optional<LocalFile::Info> facts = LocalFile::stat(copy);
    return facts ? std::optional<std::uint64_t>(facts->size) : std::nullopt;
}

// A phone path below a folder, component by component, as the backups name their copies.
fs::path safeBelow(fs::path mac, const QString &relative) {
    // The path is split before each part is made safe, so a slash stays a separator. An empty
    // relative path has no parts and gives back the folder itself, which scanApps relies on for an
    // empty freeable entry.
    for (const QString &part : relative.split(u'/', Qt::SkipEmptyParts))
        mac /= Convert::toPath(LocalName::safe(part));
    return mac;
}

QString groupTitle(const BackupApp &app) {
    return app.id == QStringLiteral("recordings") ? app.name : app.name + QStringLiteral(" Media");
}

} // namespace

// What one deletion has done so far, however it ends.
struct FreeUpSpaceModel::Deletion {
    // Serves twice: it keeps a handle from being deleted a second time, and it tells prune what to
    // take out of the groups.
    std::set<std::uint32_t> deleted;
    std::uint64_t bytes = 0;
    int kept = 0;
};

// One run of the scan: what it needs on the way.
struct FreeUpSpaceModel::Scan {
    std::uint64_t run = 0;
    std::stop_token stop;
    QString historyKey;
    mtpkit::Date cutoff;
    // Phone paths with a transfer still pending. visit leaves these files alone, since their copy
    // may not be complete.
    std::set<QString> pending;
    std::set<std::uint32_t> seen; // handles entered, so a listing that repeats or loops ends
};

// The phone is held in two ways: phone can find it again after an unplug, while device is the
// connection the present run works on and is renewed when a run starts.
FreeUpSpaceModel::FreeUpSpaceModel(ConnectedDevice &device, std::shared_ptr<mtpkit::SerialQueue> disk)
    : phone(device), device(&device), keepDays_(storedKeepDays()),
      disk(disk ? std::move(disk) : std::make_shared<mtpkit::SerialQueue>("Corvane.FreeUpSpace")) {}

// The cutoff is fixed when a scan starts, so a new number of days needs a new scan. The value
// should be one of keepChoices: any other is used now but read back as 30 later.
void FreeUpSpaceModel::setKeepDays(int days) {
    if (days == keepDays_)
        return;
    keepDays_ = days;
    Defaults::shared().set(keepDaysKey, days);
    emit keepDaysChanged();
    scan();
}

void FreeUpSpaceModel::setGroups(std::vector<Group> groups) {
    if (groups == groups_)
        return;
    groups_ = std::move(groups);
    emit groupsChanged();
}

void FreeUpSpaceModel::setNothingBackedUp(bool nothing) {
    if (nothing == nothingBackedUp_)
        return;
    nothingBackedUp_ = nothing;
    emit nothingBackedUpChanged();
}

void FreeUpSpaceModel::addUnreachable(const QString &tool) {
    unreachable_.push_back(tool);
    emit unreachableChanged();
}

void FreeUpSpaceModel::setPhase(Phase phase) {
    if (phase == phase_)
        return;
    phase_ = std::move(phase);
    emit phaseChanged();
}

void FreeUpSpaceModel::setFilesChecked(long long count) {
    if (count == filesChecked_)
        return;
    filesChecked_ = count;
    emit filesCheckedChanged();
}

void FreeUpSpaceModel::setDeletedCount(int count) {
    if (count == deletedCount_)
        return;
    deletedCount_ = count;
    emit deletedCountChanged();
}

// Returns copies, so a deletion works on its own list while the groups may change under it.
std::vector<FreeUpSpaceModel::Candidate> FreeUpSpaceModel::chosen() const {
    std::vector<Candidate> list;
    for (const Group &group : groups_)
        if (group.enabled)
            list.insert(list.end(), group.candidates.begin(), group.candidates.end());
    return list;
}

std::uint64_t FreeUpSpaceModel::chosenBytes() const {
    std::uint64_t bytes = 0;
    for (const Candidate &candidate : chosen())
        bytes += candidate.object.size;
    return bytes;
}

// The choice lives in the group itself. A new scan builds its groups enabled, so it forgets what
// was switched off here.
void FreeUpSpaceModel::setEnabled(const QString &id, bool enabled) {
    const auto group = std::ranges::find_if(groups_, [&](const Group &each) { return each.id == id; });
    if (group == groups_.end() || group->enabled == enabled)
        return;
    group->enabled = enabled;
    emit groupsChanged();
}

std::optional<mtpkit::MTPStorage> FreeUpSpaceModel::storage(const QString &named) const {
    if (!device || device->storages().empty())
        return std::nullopt;
    const std::vector<mtpkit::MTPStorage> &storages = device->storages();
    const auto found = std::ranges::find_if(storages, [&](const mtpkit::MTPStorage &storage) {
        return Convert::toQString(storage.displayName()) == named;
    });
    // Falls back to the first storage when none has the saved name. The result is a copy, so it
    // stays valid if the phone object goes away during a wait.
    return found != storages.end() ? *found : storages.front();
}

void FreeUpSpaceModel::startTask(bool cancelHeld, StoredTask::Body body) {
    if (cancelHeld)
        task.cancel();
    // Callers capture runs + 1 before calling, so the number a body carries equals runs until the
    // next start. The increment has to come before the body is started.
    ++runs;
    task.start(std::move(body));
}

void FreeUpSpaceModel::cancel() { task.cancel(); }

void FreeUpSpaceModel::scan() {
    // The body holds the model weakly, so a stored task does not keep its own model alive; runScan
    // takes a strong hold for as long as it runs. Its parameters are values because the coroutine
    // can outlast the lambda that called it.
    startTask(true, [weak = weak_from_this(), run = runs + 1](std::stop_token stop) {
        return runScan(weak, run, std::move(stop));
    });
}

QCoro::Task<> FreeUpSpaceModel::runScan(std::weak_ptr<FreeUpSpaceModel> weak, std::uint64_t run,
                                        std::stop_token stop) {
    const std::shared_ptr<FreeUpSpaceModel> self = weak.lock();
    if (!self)
        co_return;
    self->setPhase(Phase::scanning());
    self->device = self->phone.current();
    // The handles collected from here on belong to this connection. deleteChosen compares against
    // it before it uses them.
    self->scannedOn = self->device;
    self->checked = ShownCount{};
    self->setFilesChecked(0);
    self->setGroups({});
    if (!self->unreachable_.empty()) {
        self->unreachable_.clear();
        emit self->unreachableChanged();
    }
    // Only the run and the token are known yet; scanSources fills in the rest. The scan lives in
    // this coroutine's frame, so the references handed down stay valid while the nested coroutines
    // are awaited.
    Scan scan{run, stop, {}, {}, {}, {}};
    // An error comes back as a value here, so the run can first find out whether it still speaks
    // for the model before it shows anything.
    const Awaited<void> scanned = co_await awaited(self->scanSources(scan));
    // A scan that was stopped or replaced leaves the model to the one after it.
    if (stop.stop_requested() || !self->isLatest(run) ||
        (scanned.failed() && isCancellation(scanned.error())))
        co_return;
    // After a failure the groups of the sources already finished stay in place, as each source
    // publishes its own.
    self->setPhase(scanned.failed() ? Phase::failed(describe(scanned.error())) : Phase::ready());
}

QCoro::Task<> FreeUpSpaceModel::scanSources(Scan &scan) {
    if (!device)
        throw mtpkit::MTPError::notConnected();
    scan.historyKey = device->historyKey();
    const std::optional<PhotoBackupSettings> photos = PhotoBackupSettings::saved(scan.historyKey);
    const std::optional<AppBackupSettings> apps = AppBackupSettings::saved(scan.historyKey);
    setNothingBackedUp(!photos && !apps);
    // Taken once, so the whole scan measures against the same moment. With 30 days the cutoff lies
    // 2592000 seconds back. The product is made in 64 bits because an int would overflow from
    // 24856 days on.
    scan.cutoff = Clock::shared().now() - std::chrono::seconds(std::int64_t{keepDays_} * 86400);
    // A snapshot made before the walk. A transfer that starts later is not in it and is left to
    // the size and byte checks.
    if (AppModelLink *model = AppModelLink::model())
        for (const auto &[path, item] : model->transfers().pendingItems(scan.historyKey))
            scan.pending.insert(path);
    // The sources run one after the other and share the set of seen handles, so a folder reached
    // by both is listed under the photos only.
    if (photos)
        co_await scanPhotos(scan);
    if (apps)
        co_await scanApps(scan);
}

QCoro::Task<> FreeUpSpaceModel::scanPhotos(Scan &scan) {
    const std::optional<PhotoBackupSettings> settings = PhotoBackupSettings::saved(scan.historyKey);
    const std::optional<mtpkit::MTPStorage> storage = this->storage(settings->storage);
    if (!storage)
        co_return;
    const fs::path root = Convert::toPath(settings->destination);
    // Asked before the phone is walked, so a drive that is not connected is reported as
    // unreachable and does not look like a backup with nothing to free.
    if (!co_await isThere(scan, root)) {
        addUnreachable(QStringLiteral("Back Up Photos"));
        co_return;
    }
    Group group{QStringLiteral("photos"),
                QStringLiteral("Photos and Videos"),
                QStringLiteral("photo.on.rectangle.angled"),
                {},
                true};
    const QString top = Convert::toQString(storage->displayName());
    const std::vector<MTPObject> listed = co_await listing(scan, storage->id, mtpkit::MTPRootHandle);
    for (const MTPObject &folder : listed) {
        const QString name = Convert::toQString(folder.name);
        const bool chosen = std::ranges::any_of(settings->sources, [&](const QString &source) {
            return source.compare(name, Qt::CaseInsensitive) == 0;
        });
        // The insert stands last on purpose: a folder that was not chosen is not marked as seen,
        // so the app scan can still enter it.
        if (!folder.isFolder() || !chosen || !scan.seen.insert(folder.handle).second)
            continue;
        // The two paths grow side by side. For a storage named Phone and a folder DCIM, the walk
        // starts at root/DCIM on the disk and at Phone/DCIM on the phone, the form in which
        // pending transfers are looked up.
        co_await collect(scan, storage->id, folder.handle, root / Convert::toPath(LocalName::safe(name)),
                         top + u'/' + name, group);
    }
    if (!group.candidates.empty()) {
        // The list is changed as a copy and handed to setGroups, which needs the old one to tell
        // whether a signal is due.
        std::vector<Group> groups = groups_;
        groups.push_back(std::move(group));
        setGroups(std::move(groups));
    }
}

QCoro::Task<> FreeUpSpaceModel::scanApps(Scan &scan) {
    const std::optional<AppBackupSettings> settings = AppBackupSettings::saved(scan.historyKey);
    const std::optional<mtpkit::MTPStorage> storage = this->storage(settings->storage);
    if (!storage)
        co_return;
    if (!settings->destination || !co_await isThere(scan, *settings->destination)) {
        addUnreachable(QStringLiteral("Back Up Apps"));
        co_return;
    }
    const fs::path root = *settings->destination;
    if (!device)
        throw mtpkit::MTPError::notConnected();
    // The phone object may be deleted during any of the waits below, so this guarded pointer is
    // tested again before it is used.
    const QPointer<ConnectedDevice> phone = device;
    const std::vector<AppBackupModel::Found> found =
        co_await AppBackupModel::find(*phone, *storage, scan.stop);
    // What a stopped or replaced run has found must not reach the model. The exception unwinds
    // through the nested coroutines to runScan, which then returns without setting a phase.
    if (scan.stop.stop_requested() || !isLatest(scan.run))
        throw mtpkit::CancellationError();
    for (const AppBackupModel::Found &app : found) {
        if (std::ranges::find(settings->apps, app.app.id) == settings->apps.end())
            continue;
        Group group{app.app.id, groupTitle(app.app), app.app.symbol, {}, true};
        for (const AppBackupModel::Place &place : app.folders) {
            // With an app named Chat and a macName of Images this is root/Chat/Images.
            const fs::path folder = safeBelow(root, app.app.name + u'/' + place.folder.macName);
            for (const QString &sub : place.folder.freeable) {
                // An empty entry stands for the whole place, so no trailing slash may be added to
                // its phone path.
                const QString phonePath = sub.isEmpty() ? place.phonePath : place.phonePath + u'/' + sub;
                if (!phone)
                    throw mtpkit::MTPError::notConnected();
                // A folder the phone cannot find is one with nothing to free.
                const Awaited<ConnectedDevice::Location> located =
                    co_await awaited(phone->locate(phonePath, scan.stop));
                // Cancellation has to be sorted out first, or a lookup that was stopped would pass
                // for a folder that does not exist.
                if (located.failed() && (isCancellation(located.error()) || scan.stop.stop_requested()))
                    std::rethrow_exception(located.error());
                if (scan.stop.stop_requested() || !isLatest(scan.run))
                    throw mtpkit::CancellationError();
                if (located.failed())
                    continue;
                const ConnectedDevice::Location &location = located.value();
                // A file found where a folder is expected is passed over. The handle is marked as
                // seen only after that test.
                if ((location.object && !location.object->isFolder()) ||
                    !scan.seen.insert(location.handle).second)
                    continue;
                co_await collect(scan, location.storage.id, location.handle, safeBelow(folder, sub),
                                 phonePath, group);
            }
        }
        if (!group.candidates.empty()) {
            std::vector<Group> groups = groups_;
            groups.push_back(std::move(group));
            setGroups(std::move(groups));
        }
    }
}

QCoro::Task<std::vector<MTPObject>> FreeUpSpaceModel::listing(Scan &scan, std::uint32_t storage,
                                                              std::uint32_t folder) {
    if (!device)
        throw mtpkit::MTPError::notConnected();
    // The call gets the MTP device and plain numbers, nothing of the phone object, which may
    // disappear while the listing is on its way.
    std::vector<MTPObject> listed =
        co_await deviceCall(device->mtp(), scan.stop, [storage, folder](mtpkit::MTPDevice &phone) {
            return phone.children(storage, folder);
        });
    if (scan.stop.stop_requested() || !isLatest(scan.run))
        throw mtpkit::CancellationError();
    // An unplug during the wait ends the scan as not connected, so half a walk is not shown as a
    // complete one.
    if (!device)
        throw mtpkit::MTPError::notConnected();
    co_return listed;
}

// Walks one folder depth first, carrying the disk path and the phone path down together. Files go
// to visit, and folders call this method again with the copy path worked out for them.
QCoro::Task<> FreeUpSpaceModel::collect(Scan &scan, std::uint32_t storage, std::uint32_t parent, fs::path mac,
                                        QString phonePath, Group &group) {
    const std::vector<MTPObject> entries = co_await listing(scan, storage, parent);
    // The result has one copy for each entry in the same order, so copies[at] belongs to
    // entries[at]. Entries skipped below must therefore be part of the call as well.
    std::vector<Copy> copies = co_await copiesOf(scan, mac, entries);
    for (std::size_t at = 0; at < entries.size(); ++at) {
        const MTPObject &entry = entries[at];
        // A hidden folder is left out with everything below it. A hidden file still goes to visit,
        // which counts it and then turns it down.
        if (entry.isFolder() && entry.name.starts_with('.'))
            continue;
        if (scan.stop.stop_requested() || !isLatest(scan.run))
            throw mtpkit::CancellationError();
        // A handle that was entered before, in this folder or another, is neither counted nor
        // offered again.
        if (!scan.seen.insert(entry.handle).second)
            continue;
        const QString entryPath = phonePath + u'/' + Convert::toQString(entry.name);
        if (entry.isFolder()) {
            co_await collect(scan, storage, entry.handle, std::move(copies[at].path), entryPath, group);
            continue;
        }
        visit(scan, entry, std::move(copies[at].path), copies[at].size, entryPath, group);
    }
}

QCoro::Task<std::vector<FreeUpSpaceModel::Copy>> FreeUpSpaceModel::copiesOf(Scan &scan, fs::path mac,
                                                                            std::vector<MTPObject> entries) {
    // One queue call covers a whole folder instead of one call per file. The lambda owns its path
    // and entries, since it runs while the caller waits and must not depend on the caller's
    // variables.
    std::vector<Copy> copies =
        co_await queueCall(disk, scan.stop, [mac = std::move(mac), entries = std::move(entries)] {
            const NamesHere names(entries);
            std::vector<Copy> found;
            for (const MTPObject &entry : entries) {
                const QString name = Convert::toQString(entry.name);
                const fs::path copy =
                    entry.isFolder() ? mac / Convert::toPath(names.of(name)) : names.savedCopy(mac, name);
                found.push_back({copy, sizeOf(copy)});
            }
            return found;
        });
    if (scan.stop.stop_requested() || !isLatest(scan.run))
        throw mtpkit::CancellationError();
    co_return copies;
}

QCoro::Task<bool> FreeUpSpaceModel::isThere(Scan &scan, fs::path folder) {
    const bool there =
        co_await queueCall(disk, scan.stop, [folder = std::move(folder)] { return folderIsThere(folder); });
    if (scan.stop.stop_requested() || !isLatest(scan.run))
        throw mtpkit::CancellationError();
    co_return there;
}

void FreeUpSpaceModel::visit(Scan &scan, const MTPObject &file, fs::path mac,
                             std::optional<std::uint64_t> copySize, const QString &phonePath, Group &group) {
    // The shown number moves only when add returns true, so a signal need not go out for each
    // file.
    if (checked.add(1))
        setFilesChecked(checked.value);
    // In doubt the file stays: without a date its age is unknown, and one changed exactly at the
    // cutoff still counts as recent. The listed date is tested for presence before it is read.
    if (!file.modified || *file.modified >= scan.cutoff || file.name.starts_with('.') ||
        scan.pending.contains(phonePath) || file.size == sizeUnknown)
        return;
    // A missing copy has no size, which differs from each listed size including 0. An empty phone
    // file thus also needs an empty copy that really exists.
    if (copySize != file.size)
        return;
    group.candidates.push_back({file, std::move(mac)});
}

void FreeUpSpaceModel::deleteChosen() {
    // Handles name objects of one connection only: on another they may name other files.
    if (ConnectedDevice *now = phone.current(); now != nullptr && now != scannedOn) {
        scan();
        return;
    }
    // The list is taken now, so the run deletes what was chosen at this moment even if a group is
    // switched afterwards.
    startTask(false, [weak = weak_from_this(), run = runs + 1, list = chosen()](std::stop_token stop) {
        return runDeletion(weak, run, list, std::move(stop));
    });
}

QCoro::Task<> FreeUpSpaceModel::runDeletion(std::weak_ptr<FreeUpSpaceModel> weak, std::uint64_t run,
                                            std::vector<Candidate> list, std::stop_token stop) {
    const std::shared_ptr<FreeUpSpaceModel> self = weak.lock();
    if (!self)
        co_return;
    self->setPhase(Phase::deleting());
    self->device = self->phone.current();
    self->setDeletedCount(0);
    // Kept outside deleteEach and filled as it goes, so the files already deleted are known even
    // when it ends with an exception.
    Deletion done;
    const Awaited<void> ended = co_await awaited(self->deleteEach(list, stop, done));
    if (!self->isLatest(run))
        co_return;
    // Deleted files are gone from the lists however the run ended.
    self->prune(done.deleted);
    // Being stopped is not a failure: a run stopped after 3 of 10 files ends as finished with 3.
    // An error that surfaces once a stop was requested is treated the same way.
    if (ended.failed() && !isCancellation(ended.error()) && !stop.stop_requested())
        self->setPhase(Phase::failed(QStringLiteral("Stopped after %1 files: %2")
                                         .arg(self->deletedCount_)
                                         .arg(describe(ended.error()))));
    else
        self->setPhase(Phase::finished(self->deletedCount_, done.bytes, done.kept));
    self->refreshBrowsers();
}

QCoro::Task<> FreeUpSpaceModel::deleteEach(const std::vector<Candidate> &list, std::stop_token stop,
                                           Deletion &done) {
    for (const Candidate &candidate : list) {
        if (stop.stop_requested())
            throw mtpkit::CancellationError();
        if (!device)
            throw mtpkit::MTPError::notConnected();
        // A file listed by two sources is checked and deleted once.
        if (done.deleted.contains(candidate.object.handle))
            continue;
        // All that is needed goes in as arguments and shared pointers, so the MTP device and the
        // queue stay alive through the waits. A file that is kept lets the loop go on, while an
        // exception ends the run.
        const Outcome outcome = co_await deleteIfCopied(candidate, device->mtp(), disk, stop);
        if (outcome == Outcome::kept) {
            ++done.kept;
            continue;
        }
        done.deleted.insert(candidate.object.handle);
        done.bytes += candidate.object.size;
        setDeletedCount(deletedCount_ + 1);
    }
}

// Deletes one phone file after a row of checks, and any check that does not hold returns kept
// before the delete is reached. The order matters: cheap tests come first, then the bytes, then
// the copy is put on the disk, and the phone file and the copy are looked at once more at the end.
// A read that throws ends the whole run.
QCoro::Task<FreeUpSpaceModel::Outcome>
FreeUpSpaceModel::deleteIfCopied(const Candidate &candidate, std::shared_ptr<mtpkit::MTPDevice> mtp,
                                 std::shared_ptr<mtpkit::SerialQueue> disk, std::stop_token stop) {
    const MTPObject &object = candidate.object;
    // Shared with the disk's queue, which alone touches it while the run waits.
    const std::shared_ptr<const CopyOnDisk> copy =
        co_await queueCall(disk, stop, [path = candidate.mac]() -> std::shared_ptr<const CopyOnDisk> {
            std::optional<CopyOnDisk> opened = CopyOnDisk::open(path);
            return opened ? std::make_shared<const CopyOnDisk>(std::move(*opened)) : nullptr;
        });
    if (!copy || copy->size() != object.size)
        co_return Outcome::kept;
    // Two empty files have no bytes to compare, so equal sizes are enough and partial reads are
    // not needed.
    if (object.size > 0) {
        if (!mtp->supportsPartialRead())
            co_return Outcome::kept;
        // Never more than the file holds, so the subtraction below cannot wrap and the later cast
        // to 32 bits loses nothing.
        const std::uint64_t chunk = std::min(object.size, rangeLength);
        // The start and the end of the file. With 200000 bytes the ranges begin at 0 and 134464;
        // with 1000 bytes both offsets are 0, and the set makes them a single read of the whole
        // file.
        std::set<std::uint64_t> offsets{0, object.size - chunk};
        for (const std::uint64_t offset : offsets) {
            const std::vector<std::uint8_t> phone = co_await deviceCall(
                mtp, stop, [handle = object.handle, offset, chunk](mtpkit::MTPDevice &device) {
                    std::vector<std::uint8_t> bytes;
                    device.readPartial(handle, offset, static_cast<std::uint32_t>(chunk),
                                       [&](std::span<const std::uint8_t> piece) {
                                           // The bytes may come in several pieces, which are
                                           // joined before the comparison.
                                           bytes.insert(bytes.end(), piece.begin(), piece.end());
                                       });
                    return bytes;
                });
            const std::vector<std::uint8_t> here =
                co_await queueCall(disk, stop, [copy, offset, chunk] { return copy->read(offset, chunk); });
            // Two empty reads would compare as equal, so an empty one is refused by itself. A read
            // that came up short on one side differs in length.
            if (here.empty() || here != phone)
                co_return Outcome::kept;
        }
    }
    // A copy still in the page cache would be lost with the phone file by a power cut.
    if (!co_await queueCall(disk, stop, [copy] { return copy->sync(); }))
        co_return Outcome::kept;
    // The phone file as it is now: one edited on the phone since its check has no copy.
    const Awaited<MTPObject> now =
        co_await awaited(deviceCall(mtp, stop, [handle = object.handle](mtpkit::MTPDevice &device) {
            return device.objectInfo(handle);
        }));
    if (now.failed()) {
        // A file the phone refuses to describe is kept; a lost link ends the run.
        const auto *refused = caught<mtpkit::MTPError>(now.error());
        if (!refused || refused->kind() != mtpkit::MTPError::Kind::response)
            std::rethrow_exception(now.error());
        co_return Outcome::kept;
    }
    // Compared with what the scan listed. The name is included, so a handle that now stands for
    // another file is noticed as well.
    if (now.value().size != object.size || now.value().modified != object.modified ||
        now.value().name != object.name)
        co_return Outcome::kept;
    // Asked last because the copy could have been changed or replaced during the waits above, even
    // after its bytes were compared.
    if (!co_await queueCall(disk, stop, [copy] { return copy->unchanged(); }))
        co_return Outcome::kept;
    // If this call throws, the handle is not recorded as deleted, so the file stays in the groups.
    co_await deviceCall(mtp, stop,
                        [handle = object.handle](mtpkit::MTPDevice &device) { device.deleteObject(handle); });
    co_return Outcome::deleted;
}

void FreeUpSpaceModel::prune(const std::set<std::uint32_t> &deleted) {
    // Works on a copy so that setGroups can see the difference and send its signal. A group whose
    // last candidate was deleted goes as well.
    std::vector<Group> groups = groups_;
    for (Group &group : groups)
        std::erase_if(group.candidates,
                      [&](const Candidate &candidate) { return deleted.contains(candidate.object.handle); });
    std::erase_if(groups, [](const Group &group) { return group.candidates.empty(); });
    setGroups(std::move(groups));
}

void FreeUpSpaceModel::refreshBrowsers() const {
    // With the phone object gone there is nothing to refresh, and the deletion's result stands
    // without it.
    if (AppModelLink *model = AppModelLink::model(); model && device)
        model->refreshBrowsers(*device);
}

} // namespace corvane
