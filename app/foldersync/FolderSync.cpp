/*
 * Stores the folder pairs of every phone and plans their copies by comparing the two folders of a
 * pair. A request goes from copyNow() to copyNowTask(), which awaits plan() for one pair after
 * another; plan() starts a stoppable task running planBody(), which awaits compare() and turns its
 * outcome into a status and a plan. The plans then go to the copy reports, and copied() notes the
 * counts and the time. The maps of pairs, statuses and tasks are shared by all of these, and their
 * changes are signalled. The coroutines hold this object through a QPointer and test it after
 * waiting, as it can be deleted meanwhile.
 */
#include "app/foldersync/FolderSync.h"

#include "app/autocopy/AppModelLink.h"
#include "app/autocopy/CopyReports.h"
#include "app/autocopy/ShownCount.h"
#include "app/foldersync/FolderSyncError.h"
#include "app/foldersync/FolderSyncRun.h"
#include "app/foldersync/PlannedFiles.h"
#include "app/foldersync/SyncPlace.h"
#include "app/foldersync/SyncRecord.h"
#include "app/foldersync/SyncRecordFiles.h"
#include "app/phones/ConnectedDevice.h"
#include "app/phones/ShownName.h"
#include "app/platform/Awaited.h"
#include "app/platform/Cancellation.h"
#include "app/platform/Clock.h"
#include "app/platform/Convert.h"
#include "app/platform/Describe.h"
#include "app/platform/DeveloperLog.h"
#include "app/platform/Notice.h"
#include "app/platform/Paths.h"
#include "app/platform/PhoneKeyedSetting.h"
#include "app/platform/RememberedFolders.h"
#include "app/transfers/TransferManager.h"

#include "MTPKit/runtime/CancellationError.h"
#include "app/platform/ShownText.h"

#include <sys/stat.h>

#include <algorithm>

namespace corvane {

namespace {

using nlohmann::json;

// Looks at the outer shape alone; the elements of "folders" are judged one by one in stored().
// That function reads both members with at(), which throws when a key is missing.
bool isPhoneEntry(const json &entry) {
    if (!entry.is_object())
        return false;
    const auto name = entry.find("name");
    const auto folders = entry.find("folders");
    return name != entry.end() && name->is_string() && folders != entry.end() && folders->is_array();
}

const PhoneKeyedSetting &setting() {
    // Made at the first call and shared by all later ones.
    static const PhoneKeyedSetting stored(QStringLiteral("syncFolders"), isPhoneEntry);
    return stored;
}

// The stored phones with their readable pairs; a phone none of whose pairs can be read is
// left out, and stays stored as it is.
FolderSync::Phones stored() {
    FolderSync::Phones phones;
    for (const auto &[key, entry] : setting().entries()) {
        FolderSync::Phone phone{entry.at("name").get<QString>(), {}};
        for (const json &element : entry.at("folders"))
            if (std::optional<SyncFolder> folder = SyncFolder::fromJSON(element))
                phone.folders.push_back(std::move(*folder));
        if (!phone.folders.empty())
            phones.emplace(key, std::move(phone));
    }
    return phones;
}

json toJSON(const FolderSync::Phone &phone) {
    json folders = json::array();
    for (const SyncFolder &folder : phone.folders)
        folders.push_back(folder.toJSON());
    // The braces make a JSON object, as each inner pair starts with a string. Its two members are
    // the ones isPhoneEntry() asks for.
    return {{"name", phone.name}, {"folders", std::move(folders)}};
}

// Empty parts are skipped, so "Internal/DCIM/" gives "DCIM" and not an empty name.
QString lastComponent(const QString &path) { return path.section(u'/', -1, -1, QString::SectionSkipEmpty); }

// The plan's name, symbol and destination before anything is planned.
CopyPlan headerOf(const SyncFolder &folder) {
    CopyPlan plan;
    // The pair's id travels with the plan, which is how copied() finds the pair again.
    plan.source = CopyPlan::Source::folderPair(folder.id);
    if (folder.direction == SyncFolder::Direction::toMac) {
        plan.title = ShownText::of(lastComponent(folder.phonePath)) + QStringLiteral(" → Computer");
        plan.symbol = QStringLiteral("arrow.down.circle");
        plan.destination = Paths::homeRelative(folder.macPath);
        plan.macFolder = Convert::toPath(folder.macPath);
    } else {
        const QString mac = Paths::homeRelative(folder.macPath);
        // A bare "~" is kept as the title, since the last component would show the name of the
        // home folder instead.
        plan.title = (mac == u'~' ? mac : lastComponent(folder.macPath)) + QStringLiteral(" → Phone");
        plan.symbol = QStringLiteral("arrow.up.circle");
        plan.destination = ShownText::of(folder.phonePath);
    }
    return plan;
}

// Shown in a task of its own, so that the copy goes on; the answer changes nothing.
QCoro::Task<> tellNothingToCopy(QString key, QString phone, std::vector<CopyPlan> plans) {
    // The parameters are values because the notice can stay open after the caller has moved its
    // own plans on. The sum over all plans picks the notice: 0 conflicts is good news, 1 and more
    // have their own wording.
    int conflicts = 0;
    for (const CopyPlan &plan : plans)
        conflicts += plan.conflicts;
    const QString message = QStringLiteral("No new or changed files to copy for ") + phone + u'.';
    // Nobody awaits this task, so an exception that left it would go unseen.
    try {
        if (conflicts == 0)
            co_await Notice::askAbout(key, QStringLiteral("Everything is up to date"), message, {},
                                      {QStringLiteral("OK")}, Notice::Style::info);
        else
            co_await Notice::askAbout(
                key, QStringLiteral("Nothing was copied"),
                message + u' ' +
                    (conflicts == 1
                         ? QStringLiteral("1 file was left out: a different file has its name.")
                         : QString::number(conflicts) +
                               QStringLiteral(" files were left out: different files have their names.")),
                {}, {QStringLiteral("OK")}, Notice::Style::warning);
    } catch (...) {
        qCWarning(logFolderSync).noquote()
            << "The up-to-date notice ended:" << describe(std::current_exception());
    }
}

// Another pair as the pair being planned sees it, from its record and the files its plans
// hold, below its `destination`.
OverlappingPair overlapOf(SyncPlace destination, SyncPlace source, const SyncRecord &record,
                          const QSet<QString> &planned, const QSet<QString> &waiting) {
    OverlappingPair pair{std::move(destination), std::move(source), {}, {}, {}};
    // Spellings that come out as the same comparable path share one entry, which lists each
    // spelling once. It reads `pair.destination`, as the parameter has been moved from by now.
    const auto add = [&pair](const QString &path) {
        QStringList &spelled = pair.files[pair.destination.comparablePath(path)];
        if (!spelled.contains(path))
            spelled.append(path);
    };
    for (auto entry = record.entries().keyBegin(); entry != record.entries().keyEnd(); ++entry)
        add(*entry);
    // Files that are planned but perhaps not recorded yet count as the other pair's files too.
    for (const QString &path : planned) {
        add(path);
        pair.planned.insert(pair.destination.comparablePath(path));
    }
    // These need no add(): claimedBy() puts every waiting file into `planned` as well.
    for (const QString &path : waiting)
        pair.waiting.insert(pair.destination.comparablePath(path));
    return pair;
}

// The computer folder must be there, as a folder or a link to one.
void checkMacFolder(const QString &path) {
    // stat() follows links, which is what lets a link to a folder pass. Any failure of the call,
    // not just an absent path, is reported as a missing folder.
    struct stat facts {};
    if (::stat(Convert::toPath(path).c_str(), &facts) != 0 || !S_ISDIR(facts.st_mode))
        throw FolderSyncError::macFolderMissing(path);
}

} // namespace

// What one planning shares with the call that awaits it.
struct FolderSync::Planning {
    SyncFolder folder;
    // Weak because the task's own coroutine holds this planning; a strong pointer back could keep
    // both alive for good.
    std::weak_ptr<TaskHandle> task;
    // Stays empty when the planning was stopped, and plan() then returns none.
    std::optional<CopyPlan> plan;
};

// The setting is read once, here; afterwards the pairs in memory lead and save() writes them out.
FolderSync::FolderSync(QObject *parent)
    : QObject(parent), phones_(stored()), files(std::make_shared<SyncRecordFiles>()) {}

FolderSync::~FolderSync() = default;

// Returns a copy, so a caller can loop over it while signals it sets off lead to changes in the
// store.
std::vector<SyncFolder> FolderSync::folders(const QString &deviceKey) const {
    const auto found = phones_.find(deviceKey);
    return found == phones_.end() ? std::vector<SyncFolder>{} : found->second.folders;
}

bool FolderSync::isPlanning(const SyncFolder &folder) const { return tasks_.contains(folder.id); }

// No value removes the entry. The signal is sent only for a real change: setting an equal status
// or removing an absent one stays silent.
void FolderSync::setStatus(const QUuid &id, std::optional<Status> status) {
    const auto found = status_.find(id);
    if (!status) {
        if (found == status_.end())
            return;
        status_.erase(found);
    } else {
        if (found != status_.end() && found->second == *status)
            return;
        status_[id] = std::move(*status);
    }
    emit statusChanged();
}

// A null task removes the entry, so the map never holds null, which isCurrent() relies on.
// Removing an absent entry sends no signal.
void FolderSync::setTask(const QUuid &id, std::shared_ptr<TaskHandle> task) {
    if (task)
        tasks_[id] = std::move(task);
    else if (tasks_.erase(id) == 0)
        return;
    emit tasksChanged();
}

// Writes every phone in memory, which also stores names that phoneConnected() changed without
// saving.
void FolderSync::save(const QString &changedKey) {
    for (const auto &[key, phone] : phones_)
        setting().setEntry(key, toJSON(phone));
    // Only the changed phone's entry may be deleted. Other stored entries that are not in memory,
    // such as unreadable ones, are left alone.
    if (!phones_.contains(changedKey))
        setting().setEntry(changedKey, std::nullopt);
}

// The pair is not compared with the stored ones here; that belongs to the caller, before this
// call.
void FolderSync::add(const SyncFolder &folder, const ConnectedDevice &device) {
    const QString key = device.historyKey();
    // The pair's folder here is known by the file system it is on now.
    RememberedFolders::chosen(Convert::toPath(folder.macPath));
    // Creates the phone's entry when this is its first pair.
    Phone &phone = phones_[key];
    phone.name = shownName(device);
    phone.folders.push_back(folder);
    save(key);
    emit phonesChanged();
}

// `change` works on the stored pair itself. The signal comes last, so that listeners find the new
// state both in memory and in the setting.
template <class Change> void FolderSync::update(const QUuid &id, const QString &deviceKey, Change change) {
    const auto phone = phones_.find(deviceKey);
    if (phone == phones_.end())
        return;
    const auto folder = std::ranges::find(phone->second.folders, id, &SyncFolder::id);
    if (folder == phone->second.folders.end())
        return;
    change(*folder);
    save(deviceKey);
    emit phonesChanged();
}

void FolderSync::setSyncOnConnect(bool on, const QUuid &id, const QString &deviceKey) {
    update(id, deviceKey, [on](SyncFolder &folder) { folder.syncOnConnect = on; });
}

void FolderSync::cancel(const QUuid &id) {
    // The entry goes at once, though the stopped coroutine may still be winding down. A new
    // planning of the pair can therefore start right away, and `unfinished` goes on counting the
    // old one.
    if (const auto task = tasks_.find(id); task != tasks_.end()) {
        task->second->cancel();
        setTask(id, nullptr);
    }
    clearScanning(id);
}

void FolderSync::clearScanning(const QUuid &id) {
    if (const auto status = status_.find(id);
        status != status_.end() && status->second.kind == Status::Kind::scanning)
        setStatus(id, std::nullopt);
}

void FolderSync::remove(const QUuid &id, const QString &deviceKey) {
    // Stops the planning while the pair is still known, before its status and record are taken
    // away.
    cancel(id);
    if (const auto phone = phones_.find(deviceKey); phone != phones_.end()) {
        std::erase_if(phone->second.folders, [&id](const SyncFolder &folder) { return folder.id == id; });
        // A phone without pairs is dropped, which makes save() below delete its stored entry.
        if (phone->second.folders.empty())
            phones_.erase(phone);
    }
    // cancel() cleared only a scanning status; this also removes a finished or failed one.
    setStatus(id, std::nullopt);
    plannedFiles.erase(id);
    if (const auto record = records.find(id); record != records.end()) {
        // A stopped planning may still share this record, so the record itself is told before its
        // file is removed.
        record->second->discard();
        records.erase(record);
    }
    files->remove(id);
    save(deviceKey);
    emit phonesChanged();
}

void FolderSync::phoneConnected(const ConnectedDevice &device) {
    const auto phone = phones_.find(device.historyKey());
    // Reconnecting under the same name, or with no stored pairs, sends no signal.
    if (phone == phones_.end() || phone->second.name == shownName(device))
        return;
    phone->second.name = shownName(device);
    emit phonesChanged();
}

void FolderSync::copied(const CopyPlan &plan, const QString &historyKey) {
    // Plans can have other sources than a folder pair, and those have no status here.
    if (plan.source.kind != CopyPlan::Source::Kind::folder)
        return;
    // A failed planning shows its failure as the pair's status and its plan carries the same
    // text; any other note was added by the copy run about files it left out, while the
    // rest were handed over and are the pair's copies as much as those of a plan without one.
    const auto status = status_.find(plan.source.folder);
    if (plan.error && status != status_.end() && status->second == Status::failed(*plan.error))
        return;
    // Two copies of 1000 and 500 bytes beside 3 files up to date give 2 queued, 1500 bytes and 3
    // up to date.
    Summary summary{static_cast<int>(plan.copies.size()), 0, plan.upToDate, plan.conflicts};
    for (const PlannedCopy &copy : plan.copies)
        summary.bytes += copy.bytes;
    setStatus(plan.source.folder, Status::finished(summary, plan.error.value_or(QString())));
    update(plan.source.folder, historyKey,
           [now = Clock::shared().now()](SyncFolder &folder) { folder.lastSynced = now; });
}

std::shared_ptr<SyncRecord> FolderSync::record(const QUuid &id) {
    // A reference to the map's slot, so the loaded record stays there. Plannings and overlap
    // checks thus share one record per pair and see each other's entries.
    std::shared_ptr<SyncRecord> &record = records[id];
    if (!record)
        record = SyncRecord::load(id, files);
    return record;
}

void FolderSync::copyNow(std::vector<SyncFolder> folders, ConnectedDevice &device, AppModelLink &model,
                         Failure onFailure) {
    // The returned task is dropped, and a QCoro coroutine runs on without it. Its arguments live
    // in its own frame, except `model`, a reference that has to outlive the task.
    copyNowTask(this, std::move(folders), &device, model, std::move(onFailure));
}

QCoro::Task<> FolderSync::copyNowTask(QPointer<FolderSync> self, std::vector<SyncFolder> folders,
                                      QPointer<ConnectedDevice> device, AppModelLink &model,
                                      Failure onFailure) {
    try {
        std::vector<CopyPlan> plans;
        // One pair at a time. Both objects are tested before each, as either may have gone while
        // the previous pair was planned.
        for (SyncFolder &folder : folders) {
            if (!self || !device)
                co_return;
            if (std::optional<CopyPlan> plan =
                    co_await self->plan(std::move(folder), *device, model.transfers()))
                plans.push_back(std::move(*plan));
        }
        // Failed plans are only read here; they stay in `plans` and are handed over with their
        // error.
        QStringList failures;
        for (const CopyPlan &plan : plans)
            if (plan.error)
                failures.append(*plan.error);
        // Told before the copies start: the place asked from may show a panel that waits.
        if (!failures.isEmpty() && onFailure)
            onFailure(failures.join(u'\n'));
        // Tested again because the last planning and `onFailure` both ran since the last test.
        // Below, `plans` must also not be empty, as all_of() is true for an empty list, for
        // instance when every pair was already being planned.
        if (!self || !device)
            co_return;
        // Nothing to copy makes no copy run and so no report of one: said here instead.
        if (failures.isEmpty() && !plans.empty() &&
            std::ranges::all_of(plans, [](const CopyPlan &plan) { return plan.copies.empty(); }))
            tellNothingToCopy(device->historyKey(), shownName(*device), plans);
        co_await model.copyReports().startAfterChecks(std::move(plans), *device, true);
    } catch (...) {
        qCWarning(logFolderSync).noquote()
            << "Copying folder pairs failed:" << describe(std::current_exception());
    }
}

// True when no task is stored, which covers a planning still inside its start and one that was
// cancelled without a successor. When a pair is cancelled and planned again, the older planning
// finds the newer task here and gets false.
bool FolderSync::isCurrent(const Planning &planning) const {
    const auto task = tasks_.find(planning.folder.id);
    return task == tasks_.end() || task->second == planning.task.lock();
}

QCoro::Task<std::optional<CopyPlan>> FolderSync::plan(SyncFolder folder, ConnectedDevice &device,
                                                      TransferManager &transfers) {
    if (tasks_.contains(folder.id))
        co_return std::nullopt;
    // Copied now, because `folder` is moved into the planning below.
    const QUuid id = folder.id;
    // Set before the task starts: the body may run to its end inside start(), and a later scanning
    // status would overwrite its result.
    setStatus(id, Status::scanning(0));
    auto planning = std::make_shared<Planning>(Planning{std::move(folder), {}, std::nullopt});
    std::shared_ptr<TaskHandle> task =
        TaskHandle::start([self = QPointer<FolderSync>(this), planning,
                           device = QPointer<ConnectedDevice>(&device), &transfers](std::stop_token stop) {
            return planBody(self, planning, device, transfers, std::move(stop));
        });
    // Known only once start() has returned. Until then isCurrent() answers by the missing entry in
    // `tasks_`.
    planning->task = task;
    // A task that has already ended is not stored, so listeners are not told of a planning that is
    // over.
    if (!task->value().isDone())
        setTask(id, task);
    // A count and not a flag: with a stopped planning still ending and a new one begun it is 2,
    // and the pair leaves the map when both are done.
    ++unfinished[id];
    // From the wait on, members may be touched only after this pointer was found set.
    QPointer<FolderSync> self(this);
    co_await task->value();
    if (!self)
        co_return std::nullopt;
    if (--unfinished[id] == 0)
        unfinished.erase(id);
    // Removes the entry only if it is still this task, as a cancel followed by a new planning puts
    // another one there.
    if (const auto stored = tasks_.find(id); stored != tasks_.end() && stored->second == task)
        setTask(id, nullptr);
    co_return std::move(planning->plan);
}

QCoro::Task<> FolderSync::planBody(QPointer<FolderSync> self, std::shared_ptr<Planning> planning,
                                   QPointer<ConnectedDevice> device, TransferManager &transfers,
                                   std::stop_token stop) {
    const SyncFolder &folder = planning->folder;
    std::shared_ptr<SyncRecord> record;
    // The error is held as a value, so the code below can sort out a stop from a failure. `record`
    // is filled by reference during the comparison and is usable even when that failed.
    Awaited<CopyPlan> compared =
        co_await awaited(compare(self, planning, std::move(device), transfers, std::move(stop), record));
    if (!self)
        co_return;
    // A planning that is no longer current still delivers its plan or error, but leaves the status
    // to the newer one.
    const bool current = self->isCurrent(*planning);
    // A stopped planning leaves no count behind; "Phone disconnected" stays, as it says why.
    if (compared.failed() && isCancellation(compared.error())) {
        if (current)
            self->clearScanning(folder.id);
        co_return;
    }
    CopyPlan plan = headerOf(folder);
    if (compared.failed()) {
        // The same text goes into the plan and the status. copied() compares the two to recognise
        // a failed planning, so they have to stay equal.
        plan.error = describe(compared.error());
        if (current)
            self->setStatus(folder.id, Status::failed(*plan.error));
    } else {
        plan = std::move(compared.value());
        if (current)
            self->setStatus(folder.id, std::nullopt);
    }
    // Null when the comparison ended before it got the record, as with a missing computer folder.
    if (record)
        record->saveSoon();
    planning->plan = std::move(plan);
}

QCoro::Task<CopyPlan> FolderSync::compare(QPointer<FolderSync> self, std::shared_ptr<Planning> planning,
                                          QPointer<ConnectedDevice> device, TransferManager &transfers,
                                          std::stop_token stop, std::shared_ptr<SyncRecord> &record) {
    const SyncFolder &folder = planning->folder;
    // Checked first, so a missing folder ends the planning before the record is loaded or the
    // phone is read.
    checkMacFolder(folder.macPath);
    record = self->record(folder.id);
    // A phone that is gone counts as a stop, so planBody() makes no failed plan of it.
    if (!device)
        throw mtpkit::CancellationError();
    QSet<QString> pending = FolderSyncRun::beingWritten(transfers, device->historyKey(), folder.direction);
    auto shown = std::make_shared<ShownCount>();
    // `checked` is a running total, so the step since the last value is what gets added: from 40
    // to 42 that is 2. The counter is shared because the callback may be copied.
    auto onChecked = [self, planning, shown](int checked) {
        if (shown->add(checked - shown->value) && self && self->isCurrent(*planning))
            self->setStatus(planning->folder.id, Status::scanning(checked));
    };
    const QString deviceKey = device->historyKey();
    // The other pairs' claims are gathered once, before the comparison begins.
    FolderSyncRun run(folder, *device, record, std::move(pending), self->overlapping(folder, deviceKey),
                      onChecked, stop);
    if (folder.direction == SyncFolder::Direction::toMac)
        co_await run.pullFromPhone();
    else
        co_await run.pushToPhone();
    // Noted weakly, so the claim ends by itself when the last holder of the plan lets go. Expired
    // entries are swept out first, which keeps the list from growing with every planning.
    if (self && self->isCurrent(*planning)) {
        std::vector<std::weak_ptr<const PlannedFiles>> &plans = self->plannedFiles[folder.id];
        std::erase_if(plans, [](const std::weak_ptr<const PlannedFiles> &plan) { return plan.expired(); });
        plans.push_back(run.planned);
    }
    // The counts and copies are taken over here because the run ends with this function.
    CopyPlan plan = headerOf(folder);
    plan.copies = std::move(run.copies);
    plan.upToDate = run.upToDate;
    plan.conflicts = run.conflicts;
    co_return plan;
}

std::vector<OverlappingPair> FolderSync::overlapping(const SyncFolder &folder, const QString &deviceKey) {
    std::vector<OverlappingPair> found;
    // The phone's key goes in with each pair, so that every place is worked out for the phone it
    // belongs to.
    const SyncPlace destination = SyncPlace::destinationOf(folder, deviceKey);
    for (const auto &[key, phone] : phones_)
        for (const SyncFolder &other : phone.folders) {
            // Skips the pair itself and those going the other way; pairs of other phones stay in.
            if (other.id == folder.id || other.direction != folder.direction)
                continue;
            SyncPlace theirs = SyncPlace::destinationOf(other, key);
            if (!destination.overlaps(theirs))
                continue;
            QSet<QString> planned;
            QSet<QString> waiting;
            // Must come before overlapOf(), which reads both sets. record() may load the other
            // pair's file here, which is why this method is not const.
            claimedBy(other.id, planned, waiting);
            found.push_back(overlapOf(std::move(theirs), SyncPlace::sourceOf(other, key), *record(other.id),
                                      planned, waiting));
        }
    return found;
}

void FolderSync::claimedBy(const QUuid &id, QSet<QString> &planned, QSet<QString> &waiting) const {
    const auto plans = plannedFiles.find(id);
    if (plans == plannedFiles.end())
        return;
    // Adds to the two sets without clearing them. A plan nobody holds any more fails to lock and
    // claims nothing.
    for (const std::weak_ptr<const PlannedFiles> &held : plans->second)
        if (const std::shared_ptr<const PlannedFiles> plan = held.lock()) {
            const QSet<QString> claimed = plan->claimed();
            planned.unite(claimed);
            if (plan->waiting())
                waiting.unite(claimed);
        }
}

void FolderSync::deviceDisconnected(const QString &deviceKey) {
    for (const SyncFolder &folder : folders(deviceKey)) {
        // A pair that is not being planned keeps its last result. One whose stopped planning has
        // not ended is still marked, and that late end leaves the text alone, as clearScanning()
        // removes only a scanning status.
        if (!tasks_.contains(folder.id) && !unfinished.contains(folder.id))
            continue;
        cancel(folder.id);
        setStatus(folder.id, Status::failed(QStringLiteral("Phone disconnected")));
    }
}

} // namespace corvane
