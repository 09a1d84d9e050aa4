/*
 * Finds the folders of known apps on a phone, compares their files with a folder on this computer
 * and plans copies of those that are missing or differ. A backup runs from start through backUp
 * and plan, which walks the enabled entries of found_, and ends by handing the plan to the copy
 * reports. planOnConnect does the same planning with a model of its own and returns the plan to
 * its caller. Every task takes a new number from latestTask; after a wait it compares that number,
 * so that an older task does not overwrite the state of a newer one.
 */
#include "app/appbackup/AppBackupModel.h"

#include "app/appbackup/UnclaimedFolder.h"
#include "app/autocopy/AppModelLink.h"
#include "app/autocopy/CopyReports.h"
#include "app/phones/ShownName.h"
#include "app/platform/Awaited.h"
#include "app/platform/Cancellation.h"
#include "app/platform/Completion.h"
#include "app/platform/Convert.h"
#include "app/platform/Describe.h"
#include "app/platform/DeveloperLog.h"
#include "app/platform/DeviceCall.h"
#include "app/platform/Folders.h"
#include "app/platform/Paths.h"
#include "app/platform/RememberedFolders.h"
#include "app/transfers/LocalFile.h"
#include "app/transfers/LocalName.h"
#include "app/transfers/NamedListing.h"
#include "app/transfers/NamesHere.h"
#include "app/transfers/TransferItem.h"
#include "app/transfers/TransferManager.h"

#include "MTPKit/runtime/CancellationError.h"
#include "MTPKit/runtime/MTPError.h"

#include <algorithm>
#include <chrono>
#include <numeric>
#include <utility>

namespace corvane {

namespace fs = std::filesystem;
using mtpkit::MTPObject;

namespace {

// Copies of the same file whose dates are nearer than this are the same copy: file
// systems keep dates to 2 s at the coarsest.
constexpr std::chrono::seconds sameTimeWithin{2};

// Sizes must match exactly; dates only count when the phone gives one. Dates 1 s apart still mean
// the same copy, while a gap of exactly 2 s means a different one. The earlier date is subtracted
// from the later, so it does not matter which side is newer.
bool copiedAs(const MTPObject &object, const std::optional<LocalFile::Info> &file) {
    if (!file || file->size != object.size)
        return false;
    if (!object.modified)
        return true;
    const auto apart = file->modified > *object.modified ? file->modified - *object.modified
                                                         : *object.modified - file->modified;
    return apart < sameTimeWithin;
}

std::vector<QString> allIds() {
    std::vector<QString> ids;
    for (const BackupApp &app : BackupApp::all())
        ids.push_back(app.id);
    return ids;
}

} // namespace

// What one backup scan builds and keeps while it walks.
struct AppBackupModel::Scan {
    CopyPlan plan;
    std::set<QString> pending;      // phone paths already on their way
    std::set<fs::path> claimed;     // files of this computer planned or found up to date
    std::set<std::uint32_t> walked; // phone folders entered, so a folder listed inside itself ends
    std::stop_token stop;
};

AppBackupModel::AppBackupModel(ConnectedDevice &device, mtpkit::MTPStorage storage)
    : device(&device), storage(std::move(storage)), phoneKey(device.historyKey()),
      phoneName_(shownName(device)) {
    const std::optional<AppBackupSettings> saved = AppBackupSettings::saved(phoneKey);
    // A phone without saved settings starts with every app chosen. Saved settings with an empty
    // list keep it empty, since only their absence brings in the default.
    const std::vector<QString> ids = saved ? saved->apps : allIds();
    chosen = std::set<QString>(ids.begin(), ids.end());
    backUpOnConnect_ = saved && saved->onConnect;
    destination_ = saved && saved->destination ? *saved->destination : defaultDestination(device);
}

fs::path AppBackupModel::defaultDestination(const ConnectedDevice &device) {
    const std::vector<fs::path> others = AppBackupSettings::foldersOfOtherPhones(device.historyKey());
    // A folder that another phone's settings already name counts as claimed, so that two phones of
    // the same name do not back up into one folder.
    return unclaimedFolder(Folders::documents() / Convert::toPath(LocalName::safe(device.name()) + " Apps"),
                           [&](const fs::path &folder) {
                               return std::ranges::any_of(others, [&](const fs::path &other) {
                                   return isSameFolder(folder, other);
                               });
                           });
}

AppBackupModel::~AppBackupModel() {
    // A model that goes while it scans still has its one in the count, and no later setPhase would
    // take it out.
    if (phase_.kind == Phase::Kind::scanning)
        --scanning;
}

void AppBackupModel::reconnect(ConnectedDevice &phone) {
    // Only a model that has lost its phone takes a new one, and only the phone with the same
    // history key. Choices and results therefore stay with the phone they were made for.
    if (device || phone.historyKey() != phoneKey)
        return;
    device = &phone;
    phoneName_ = shownName(phone);
    emit deviceChanged();
}

void AppBackupModel::setDestination(fs::path destination) {
    // Chosen anew, the folder is known by the file system it is on now.
    RememberedFolders::chosen(destination);
    if (destination == destination_)
        return;
    destination_ = std::move(destination);
    emit destinationChanged();
}

void AppBackupModel::setBackUpOnConnect(bool on) {
    if (on == backUpOnConnect_)
        return;
    backUpOnConnect_ = on;
    emit backUpOnConnectChanged();
}

void AppBackupModel::setFound(std::vector<Found> found) {
    found_ = std::move(found);
    emit foundChanged();
}

void AppBackupModel::setEnabled(const QString &id, bool enabled) {
    const auto entry = std::ranges::find_if(found_, [&](const Found &found) { return found.app.id == id; });
    if (entry == found_.end() || entry->enabled == enabled)
        return;
    entry->enabled = enabled;
    emit foundChanged();
}

void AppBackupModel::setPhase(Phase phase) {
    const bool wasScanning = phase_.kind == Phase::Kind::scanning;
    const bool isScanning = phase.kind == Phase::Kind::scanning;
    // Adds 1 on entering a scan, takes 1 off on leaving it and changes nothing otherwise: from
    // ready to scanning is 1 - 0, from scanning to failed 0 - 1. Writing phase_ anywhere else
    // would put the count out of step.
    scanning += int(isScanning) - int(wasScanning);
    if (phase == phase_)
        return;
    phase_ = std::move(phase);
    emit phaseChanged();
}

void AppBackupModel::setFilesChecked(long long count) {
    if (count == filesChecked_)
        return;
    filesChecked_ = count;
    emit filesCheckedChanged();
}

void AppBackupModel::countChecked() {
    if (checked.add(1))
        setFilesChecked(checked.value);
}

std::vector<BackupApp> AppBackupModel::missing() const {
    // Follows the order of BackupApp::all(). While found_ is empty, every known app is returned.
    std::vector<BackupApp> apps;
    for (const BackupApp &app : BackupApp::all())
        if (std::ranges::none_of(found_, [&](const Found &found) { return found.app.id == app.id; }))
            apps.push_back(app);
    return apps;
}

void AppBackupModel::lookForApps() {
    // The closure holds the model weakly, so a queued task does not keep it alive; lookUp locks it
    // for as long as it runs.
    task.start([weak = weak_from_this(), run = ++latestTask](std::stop_token stop) {
        return lookUp(weak, run, std::move(stop));
    });
}

QCoro::Task<> AppBackupModel::lookUp(std::weak_ptr<AppBackupModel> weak, int run, std::stop_token stop) {
    std::shared_ptr<AppBackupModel> self = weak.lock();
    if (!self || !self->device)
        co_return;
    std::vector<Found> found = co_await find(*self->device, self->storage, stop);
    // Stopped part-way, or cut short by an unplug, the answer would lack apps that are
    // there; a task started since has the model.
    if (stop.stop_requested() || !self->device || run != self->latestTask)
        co_return;
    for (Found &app : found)
        app.enabled = self->chosen.contains(app.app.id);
    self->setFound(std::move(found));
    // Only the waiting phase is ended here. A phase reached in the meantime, such as a failure, is
    // left standing.
    if (self->phase_.kind == Phase::Kind::looking)
        self->setPhase(Phase::ready());
}

void AppBackupModel::save() {
    AppBackupSettings settings;
    settings.storage = Convert::toQString(storage.displayName());
    // With nothing found there are no switches to read, so the earlier choice is written back
    // rather than an empty list. Otherwise the enabled entries of found_ are what is saved.
    if (found_.empty()) {
        settings.apps.assign(chosen.begin(), chosen.end());
    } else {
        for (const Found &found : found_)
            if (found.enabled)
                settings.apps.push_back(found.app.id);
    }
    settings.destination = destination_;
    settings.onConnect = backUpOnConnect_;
    // Without a phone, the name remembered from the last connection is used.
    settings.phoneName = device ? shownName(*device) : phoneName_;
    settings.save(phoneKey);
}

void AppBackupModel::start(AppModelLink &model) {
    if (!device) {
        setPhase(Phase::failed(Convert::toQString(mtpkit::MTPError::notConnected().description())));
        return;
    }
    // Saved before the walk, so that the choices last even when the backup is cancelled or fails.
    save();
    task.start([weak = weak_from_this(), link = &model, run = ++latestTask](std::stop_token stop) {
        return backUp(weak, link, run, std::move(stop));
    });
}

QCoro::Task<> AppBackupModel::backUp(std::weak_ptr<AppBackupModel> weak, AppModelLink *model, int run,
                                     std::stop_token stop) {
    std::shared_ptr<AppBackupModel> self = weak.lock();
    if (!self)
        co_return;
    const std::optional<CopyPlan> plan = co_await self->plan(run, stop);
    // A stop after the walk still ends the backup: nothing is handed over.
    if (!plan || stop.stop_requested() || run != self->latestTask)
        co_return;
    // The link pointer was taken before the wait and may no longer be valid. It is compared with
    // the current one first and used only if they are the same.
    if (AppModelLink::model() != model || !self->device) {
        self->setPhase(Phase::ready());
        co_return;
    }
    // A plan that carries an error is handed over too, with the copies found before the walk broke
    // off.
    const std::optional<QString> problem =
        co_await model->copyReports().startAfterChecks({*plan}, *self->device, false, stop);
    if (stop.stop_requested() || run != self->latestTask)
        co_return;
    if (problem) {
        // When only the walk failed, neither branch runs and the failed phase set by plan stays.
        self->setPhase(Phase::failed(*problem));
    } else if (!plan->error) {
        // The 64-bit start value fixes the type of the sum. A plain 0 would make it an int, too
        // small for three files of 1 GB.
        const std::uint64_t bytes =
            std::accumulate(plan->copies.begin(), plan->copies.end(), std::uint64_t{0},
                            [](std::uint64_t sum, const PlannedCopy &copy) { return sum + copy.bytes; });
        self->setPhase(Phase::finished(static_cast<int>(plan->copies.size()), bytes, plan->upToDate));
    }
}

void AppBackupModel::cancel() {
    task.cancel();
    // The phase changes at once, without waiting for the coroutine to notice its stop; plan then
    // leaves this phase as it is.
    setPhase(found_.empty() ? Phase::looking() : Phase::ready());
}

// Gives nothing when there is no phone, when the work was stopped or when a newer task has begun.
// A walk that fails for another reason gives a plan with its error set and the copies gathered so
// far. Callers must hold the model while this runs, though the code after the walk still checks
// for its loss.
QCoro::Task<std::optional<CopyPlan>> AppBackupModel::plan(int run, std::stop_token stop) {
    QPointer<AppBackupModel> self(this);
    const QPointer<ConnectedDevice> phone = device;
    if (!phone)
        co_return std::nullopt;
    const std::uint64_t deviceID = phone->id();
    setPhase(Phase::scanning());
    std::optional<QUuid> scanID;
    if (AppModelLink *model = AppModelLink::model()) {
        model->transfers().setLooking(QStringLiteral("Looking for new app files\u2026"), deviceID);
        scanID = model->transfers().registerScan(deviceID, [self] {
            if (self)
                self->cancel();
        });
    }
    checked = ShownCount{};
    setFilesChecked(0);

    Scan scan;
    scan.stop = stop;
    scan.plan.source = CopyPlan::Source::apps();
    scan.plan.title = QStringLiteral("Back Up Apps");
    scan.plan.symbol = QStringLiteral("apps.iphone");
    scan.plan.destination = Paths::homeRelative(Convert::fromPath(destination_));
    scan.plan.macFolder = destination_;
    if (AppModelLink *model = AppModelLink::model())
        for (const auto &[path, item] : model->transfers().pendingItems(phone->historyKey()))
            scan.pending.insert(path);

    // The failure is caught as a value, so that the scan is still unregistered and the progress
    // line cleared below.
    const Awaited<void> walked = co_await awaited(walkApps(scan));
    std::optional<CopyPlan> answer;
    if (!walked.failed()) {
        answer = std::move(scan.plan);
    } else if (self && !isCancellation(walked.error())) {
        scan.plan.error = describe(walked.error());
        answer = std::move(scan.plan);
    }
    // A scan started since has the model, and the progress line: this one leaves both alone.
    const bool isLatest = self && run == latestTask;
    // Asked for again, since the application model may have gone during the walk.
    if (AppModelLink *model = AppModelLink::model()) {
        if (scanID)
            model->transfers().endScan(*scanID, deviceID);
        // A model that is gone has no newer task to own the progress line, so the line is cleared
        // then as well.
        if (isLatest || !self)
            model->transfers().setLooking(std::nullopt, std::nullopt);
    }
    if (!isLatest)
        co_return std::nullopt;
    if (answer && answer->error)
        setPhase(Phase::failed(*answer->error));
    if (!answer || stop.stop_requested()) {
        // Stopped: the phase is the one cancel() set, unless the phone ended the scan.
        if (phase_.kind == Phase::Kind::scanning)
            setPhase(Phase::ready());
        co_return std::nullopt;
    }
    // On success the phase is still scanning. The caller must move it on: backUp once the copies
    // are handed over, planOnConnect when it has the plan.
    co_return answer;
}

QCoro::Task<> AppBackupModel::walkApps(Scan &scan) {
    QPointer<AppBackupModel> self(this);
    const QPointer<ConnectedDevice> phone = device;
    // The choice may change while the walk waits on the phone: the walk keeps the one it began with.
    const std::vector<Found> apps = found_;
    for (const Found &app : apps) {
        if (!app.enabled)
            continue;
        for (const Place &place : app.folders) {
            if (!self || !phone)
                throw mtpkit::CancellationError();
            const ConnectedDevice::Location folder = co_await phone->locate(place.phonePath, scan.stop);
            if (!self || !phone)
                throw mtpkit::CancellationError();
            // A folder is kept under the app's name, then its own macName, so folders of different
            // apps stay apart.
            const fs::path local =
                destination_ / Convert::toPath(app.app.name) / Convert::toPath(place.folder.macName);
            co_await walk(scan, folder.storage.id, folder.handle, local, place.phonePath);
        }
    }
}

// Goes depth first and waits for each subfolder before the next entry. The paths are taken by
// value because the coroutine outlives the expressions they come from; scan is a reference to the
// object that plan keeps until the whole walk ends.
QCoro::Task<> AppBackupModel::walk(Scan &scan, std::uint32_t storageID, std::uint32_t parent, fs::path local,
                                   QString phonePath) {
    // Also keeps a folder from being planned twice when two places lead to the same handle.
    if (!scan.walked.insert(parent).second)
        co_return;
    QPointer<AppBackupModel> self(this);
    const QPointer<ConnectedDevice> phone = device;
    if (!phone)
        throw mtpkit::CancellationError();
    const NamedListing listed =
        co_await deviceCall(phone->mtp(), scan.stop, [storageID, parent](mtpkit::MTPDevice &mtp) {
            return NamedListing(mtp.children(storageID, parent));
        });
    const NamesHere &names = listed.names;
    for (const MTPObject &child : listed.entries) {
        // Only folders are skipped for a leading dot: a folder .thumbnails is not entered, while a
        // file .nomedia is visited like any other.
        if (child.isFolder() && child.name.starts_with('.'))
            continue;
        // Checked for every entry, since walking the previous subfolder may have taken long enough
        // to lose the model or the phone. The exception unwinds all levels up to plan, which takes
        // it as a stop and not as a failure.
        if (!self || !phone || scan.stop.stop_requested())
            throw mtpkit::CancellationError();
        const QString name = Convert::toQString(child.name);
        // The local path uses the name that NamesHere gives, while childPath keeps the phone's own
        // name, by which pending transfers are matched.
        const fs::path file = local / Convert::toPath(names.of(name));
        const QString childPath = phonePath + u'/' + name;
        if (child.isFolder()) {
            co_await walk(scan, storageID, child.handle, file, childPath);
            continue;
        }
        countChecked();
        // A copy saved under the name an earlier build gave it is the one kept up to date.
        visit(scan, child, names.savedCopy(local, name), childPath);
    }
}

// Each file ends in one of three ways: a conflict, up to date, or a planned copy. The path is
// claimed before the other tests, so a file already on its way or up to date also keeps its name
// from a second phone file.
void AppBackupModel::visit(Scan &scan, const MTPObject &object, const fs::path &file,
                           const QString &phonePath) {
    // Two phone files planned into one file here would overwrite each other, and a later
    // backup would swap them: the first keeps the name.
    if (!scan.claimed.insert(file).second) {
        ++scan.plan.conflicts;
        return;
    }
    // A file already on its way counts as up to date, which keeps a second backup from queueing it
    // again.
    if (scan.pending.contains(phonePath)) {
        ++scan.plan.upToDate;
        return;
    }
    const std::optional<LocalFile::Info> there = LocalFile::stat(file);
    if (copiedAs(object, there)) {
        ++scan.plan.upToDate;
        return;
    }
    // Only an older copy of this very file may be replaced; a name that was free when
    // planned (or held a link or a folder) is never taken from whatever appears there.
    const bool mayReplace = there.has_value();
    const QPointer<ConnectedDevice> phone = device;
    const std::uint64_t deviceID = phone ? phone->id() : 0;
    scan.plan.copies.push_back(
        {phonePath, object.size,
         [phone, deviceID, object, file, phonePath, mayReplace](TransferManager &transfers) {
             auto item = std::make_shared<TransferItem>(TransferItem::Direction::download, deviceID,
                                                        LocalName::safe(Convert::toQString(object.name)),
                                                        object.size);
             item->setObject(object);
             item->setExactDestination(file);
             item->setMayReplace(mayReplace);
             if (phone)
                 item->setDeviceName(shownName(*phone));
             item->setPhonePath(phonePath);
             transfers.add(item);
             return item;
         }});
}

QCoro::Task<> AppBackupModel::planInto(std::weak_ptr<AppBackupModel> weak,
                                       Completion<std::optional<CopyPlan>> planned, int run,
                                       std::stop_token stop) {
    // The plan stays empty when the model is gone or planning fails. The completion is fulfilled
    // in those cases too, as planOnConnect waits on it and would otherwise never resume.
    std::optional<CopyPlan> plan;
    if (std::shared_ptr<AppBackupModel> self = weak.lock()) {
        Awaited<std::optional<CopyPlan>> planning = co_await awaited(self->plan(run, std::move(stop)));
        if (planning.failed())
            qCWarning(logAppBackup).noquote()
                << "An app backup plan ended with an error:" << describe(planning.error());
        else
            plan = std::move(planning.value());
    }
    planned.complete(std::move(plan));
}

bool AppBackupModel::isCopied(const MTPObject &object, const fs::path &file) {
    return copiedAs(object, LocalFile::stat(file));
}

// For each folder the first phone path that leads to a real folder wins. With two candidates, a
// missing first and a present second, only the second is recorded. An app with no folder at all is
// left out.
QCoro::Task<std::vector<AppBackupModel::Found>>
AppBackupModel::find(ConnectedDevice &device, mtpkit::MTPStorage storage, std::stop_token stop) {
    QPointer<ConnectedDevice> phone(&device);
    const QString top = Convert::toQString(storage.displayName());
    std::vector<Found> found;
    for (const BackupApp &app : BackupApp::all()) {
        Found entry{app, {}, true};
        for (const BackupApp::Folder &folder : app.folders) {
            for (const QString &relative : folder.phonePaths) {
                if (!phone)
                    co_return found;
                const QString path = top + u'/' + relative;
                // Not there, or not reachable: the next place is tried.
                const Awaited<ConnectedDevice::Location> location =
                    co_await awaited(phone->locate(path, stop));
                if (!location.failed() && location.value().object && location.value().object->isFolder()) {
                    entry.folders.push_back({folder, path});
                    break;
                }
            }
        }
        if (!entry.folders.empty())
            found.push_back(std::move(entry));
    }
    co_return found;
}

QCoro::Task<std::optional<CopyPlan>>
AppBackupModel::planOnConnect(ConnectedDevice &device, AppBackupSettings settings, std::stop_token stop) {
    QPointer<ConnectedDevice> phone(&device);
    const std::vector<mtpkit::MTPStorage> &storages = device.storages();
    if (storages.empty())
        co_return std::nullopt;
    const auto saved = std::ranges::find_if(storages, [&](const mtpkit::MTPStorage &storage) {
        return Convert::toQString(storage.displayName()) == settings.storage;
    });
    // Copied, because the list belongs to the device, which may go away during the waits below. If
    // no storage has the saved name, the first one is used.
    const mtpkit::MTPStorage storage = saved != storages.end() ? *saved : storages.front();
    const auto model = std::make_shared<AppBackupModel>(device, storage);
    // The stop of the caller, the phone's loss and a cancel-all all end this planning.
    const std::stop_callback stopModel(stop, [model] { model->cancel(); });
    std::vector<Found> found = co_await find(device, storage, stop);
    if (stop.stop_requested() || !phone)
        co_return std::nullopt;
    // find returns its entries enabled, so removing the apps that are not in the settings leaves
    // exactly those to walk.
    std::erase_if(found, [&](const Found &app) {
        return std::ranges::find(settings.apps, app.app.id) == settings.apps.end();
    });
    // Must come before the task starts, since walkApps takes its apps from found_.
    model->setFound(std::move(found));
    Completion<std::optional<CopyPlan>> planned;
    model->task.start(
        [weak = std::weak_ptr(model), planned, run = ++model->latestTask](std::stop_token planStop) {
            return planInto(weak, planned, run, std::move(planStop));
        });
    std::optional<CopyPlan> plan = co_await planned;
    // No copies are started here, so nothing else would end the scanning phase that a successful
    // plan leaves, or take this model out of the count.
    if (model->phase_.kind == Phase::Kind::scanning)
        model->setPhase(Phase::ready());
    co_return plan;
}

} // namespace corvane
