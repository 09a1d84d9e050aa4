/*
 * Finds the app backups saved on this computer, counts what the chosen one holds and plans its
 * upload to the phone. Choosing a backup leads to readBackup, which counts files on a serial queue
 * and publishes the result through setAvailable. start copies the choice and the enabled apps into
 * a Restore and runs restore, where planFolders fills one CopyPlan for the copy reports to carry
 * out. The model, the phone and the AppModelLink can go away while a coroutine is suspended, so
 * they are checked again after waiting. The number in latestTask tells an older run from a newer
 * one.
 */
#include "app/appbackup/RestoreAppsModel.h"

#include "app/appbackup/AppBackupSettings.h"
#include "app/appbackup/PlanUploads.h"
#include "app/appbackup/RegularFiles.h"
#include "app/appbackup/UnclaimedFolder.h"
#include "app/autocopy/AppModelLink.h"
#include "app/autocopy/BackupStatus.h"
#include "app/autocopy/CopyPlan.h"
#include "app/autocopy/CopyReports.h"
#include "app/phones/Prefs.h"
#include "app/phones/ShownName.h"
#include "app/platform/Awaited.h"
#include "app/platform/Cancellation.h"
#include "app/platform/Clock.h"
#include "app/platform/Convert.h"
#include "app/platform/Describe.h"
#include "app/platform/DeveloperLog.h"
#include "app/platform/DeviceCall.h"

#include "MTPKit/runtime/CancellationError.h"
#include "MTPKit/runtime/MTPError.h"
#include "MTPKit/runtime/SerialQueue.h"
#include "app/platform/ShownText.h"

#include <sys/stat.h>

#include <algorithm>
#include <numeric>

namespace corvane {

namespace fs = std::filesystem;

namespace {

// The folder's own name, also for a path that ends in "/".
QString lastComponent(const fs::path &folder) {
    // filename() is empty for "/backups/old/", whose parent_path() is "/backups/old", so both
    // spellings give "old".
    const fs::path name = folder.filename().empty() ? folder.parent_path().filename() : folder.filename();
    return Convert::fromPath(name);
}

// Where the backup keeps the copy of an app's folder.
fs::path sourceOf(const fs::path &backup, const BackupApp &app, const BackupApp::Folder &folder) {
    return backup / Convert::toPath(app.name) / Convert::toPath(folder.macName);
}

// lstat examines the path itself, so a link that points to a folder is not a real folder here.
bool isRealFolder(const fs::path &path) {
    struct stat facts {};
    return ::lstat(path.c_str(), &facts) == 0 && S_ISDIR(facts.st_mode);
}

// A path that cannot be examined (a link loop, a folder that cannot be entered, a stale
// mount) counts as absent, as a missing one does.
bool isThere(const fs::path &path) {
    // With an error code, exists reports false instead of throwing.
    std::error_code unexamined;
    return fs::exists(path, unexamined);
}

// What the picker calls a phone's backup: the phone's nickname now, else its shown name
// when the backup was saved, else the folder's name.
QString phoneOf(const QString &key, const AppBackupSettings &settings, const fs::path &folder) {
    if (const std::optional<QString> nickname = Prefs::nickname(key))
        return ShownText::of(*nickname);
    return settings.phoneName.isEmpty() ? lastComponent(folder) : settings.phoneName;
}

// The backups of every phone's saved choice whose folder is there, other phones' first:
// restoring is mostly onto a new phone. A folder two entries name is offered once. This
// phone's own is marked as such; other phones of one name are told apart by when each was
// last backed up, else by their folders' names.
std::vector<RestoreAppsModel::Backup> savedBackups(const QString &own) {
    std::vector<std::pair<QString, AppBackupSettings>> saved;
    for (auto &[key, settings] : AppBackupSettings::all())
        saved.emplace_back(key, std::move(settings));
    // The partition is stable, so within the other phones the order of AppBackupSettings::all() is
    // kept.
    std::stable_partition(saved.begin(), saved.end(), [&](const auto &entry) { return entry.first != own; });
    std::vector<RestoreAppsModel::Backup> backups;
    // keys[i] is the history key of backups[i]. A Backup carries no key, so both lists must grow
    // together.
    std::vector<QString> keys;
    for (const auto &[key, settings] : saved) {
        const std::optional<fs::path> &folder = settings.destination;
        // The first entry for a folder wins. As this phone's own entry comes last, a folder it
        // shares with another phone is listed under the other phone's name.
        if (!folder || !isThere(*folder) ||
            std::ranges::any_of(backups, [&](const RestoreAppsModel::Backup &listed) {
                return isSameFolder(listed.folder, *folder);
            }))
            continue;
        backups.push_back({phoneOf(key, settings, *folder), *folder});
        keys.push_back(key);
    }
    // This phone is left out of the count because its mark already sets it apart.
    const auto othersNamed = [&](const QString &name) {
        int count = 0;
        for (std::size_t index = 0; index < backups.size(); ++index)
            count += keys[index] != own && backups[index].name == name ? 1 : 0;
        return count;
    };
    // The longer names are collected apart, so that othersNamed goes on comparing the plain ones
    // while this loop runs.
    std::vector<QString> names;
    for (std::size_t index = 0; index < backups.size(); ++index) {
        QString shown = backups[index].name;
        if (keys[index] == own)
            shown += QStringLiteral(" (this phone)");
        else if (const std::optional<mtpkit::Date> last =
                     BackupStatus::shared().last(BackupStatus::Kind::apps, keys[index]);
                 last && othersNamed(backups[index].name) > 1)
            shown += QStringLiteral(", ") + BackupStatus::summary(last, Clock::shared().now());
        names.push_back(shown);
    }
    // Two backups still both called "Phone", in folders "a" and "b", become "Phone (a)" and "Phone
    // (b)". `names` is not changed here, or the second would no longer find its double and would
    // stay bare.
    for (std::size_t index = 0; index < backups.size(); ++index) {
        QString shown = names[index];
        if (std::ranges::count(names, names[index]) > 1)
            shown += QStringLiteral(" (") + lastComponent(backups[index].folder) + QStringLiteral(")");
        backups[index].name = shown;
    }
    return backups;
}

std::vector<RestoreAppsModel::Available> countApps(const fs::path &backup) {
    std::vector<RestoreAppsModel::Available> found;
    for (const BackupApp &app : BackupApp::all()) {
        // Every app starts enabled, so switches set with setEnabled do not outlast a new read of
        // the backup.
        RestoreAppsModel::Available entry{app, 0, 0, true};
        for (const BackupApp::Folder &folder : app.folders)
            forEachRegularFile(backup, {Convert::toStdString(app.name), Convert::toStdString(folder.macName)},
                               [&](const LocalFile::Info &file) {
                                   ++entry.files;
                                   entry.bytes += file.size;
                               });
        // An app whose folders are absent or hold no regular file is dropped, which keeps `files`
        // at 1 or more in the list. A false result of forEachRegularFile therefore needs no
        // handling of its own.
        if (entry.files > 0)
            found.push_back(std::move(entry));
    }
    return found;
}

// Backups are read one at a time, away from the main thread.
std::shared_ptr<mtpkit::SerialQueue> backupReads() {
    // All models share this one queue. countApps does not look at a stop token, so a count already
    // under way runs to its end before the next begins.
    static const auto queue = std::make_shared<mtpkit::SerialQueue>("Corvane.BackupRead");
    return queue;
}

} // namespace

// phoneKey is declared before backups_ and so is set by the time savedBackups reads it. The read
// can start in here because it holds a QPointer; weak_from_this would still be empty during
// construction.
RestoreAppsModel::RestoreAppsModel(ConnectedDevice &device, mtpkit::MTPStorage storage)
    : device(&device), storage(std::move(storage)), phoneKey(device.historyKey()),
      backups_(savedBackups(phoneKey)), phoneName_(shownName(device)) {
    if (!backups_.empty())
        backup_ = backups_.front();
    readBackup();
}

// `device` turns null by itself when the phone object is destroyed, so a phone still held is never
// replaced. The key comparison keeps a different phone out.
void RestoreAppsModel::reconnect(ConnectedDevice &phone) {
    if (device || phone.historyKey() != phoneKey)
        return;
    device = &phone;
    phoneName_ = shownName(phone);
    emit deviceChanged();
}

void RestoreAppsModel::setBackup(std::optional<Backup> backup) {
    if (backup == backup_)
        return;
    backup_ = std::move(backup);
    emit backupChanged();
    readBackup();
}

void RestoreAppsModel::setAvailable(std::vector<Available> available) {
    available_ = std::move(available);
    emit availableChanged();
}

void RestoreAppsModel::setReading(bool reading) {
    if (reading == reading_)
        return;
    reading_ = reading;
    emit readingChanged();
}

void RestoreAppsModel::readBackup() {
    // The old read is cancelled and its list emptied first, so apps of the former backup cannot be
    // restored from the new one. Without a backup the list just stays empty and nothing is
    // reading.
    reader.cancel();
    setReading(backup_.has_value());
    setAvailable({});
    if (backup_)
        reader.start([self = QPointer(this), folder = backup_->folder](std::stop_token stop) {
            return read(self, folder, std::move(stop));
        });
}

// Static, with a QPointer and its own copy of the folder, because the model may be destroyed while
// the count runs on the queue.
QCoro::Task<> RestoreAppsModel::read(QPointer<RestoreAppsModel> self, fs::path folder, std::stop_token stop) {
    const Awaited<std::vector<Available>> counted =
        co_await awaited(queueCall(backupReads(), stop, [folder] { return countApps(folder); }));
    // Another backup chosen meanwhile has a read of its own.
    if (!self || stop.stop_requested())
        co_return;
    if (counted.failed())
        qCWarning(logAppBackup).noquote() << "Reading an app backup failed:" << describe(counted.error());
    // A failed count gives an empty list and still ends the reading state. The list is set first,
    // so whoever reacts to readingChanged finds it complete.
    self->setAvailable(counted.failed() ? std::vector<Available>() : counted.value());
    self->setReading(false);
}

// A folder already listed in this form is not appended again but is still chosen; setBackup
// ignores it if it is the current choice.
void RestoreAppsModel::add(const fs::path &folder) {
    const Backup added{lastComponent(folder), folder};
    if (std::ranges::find(backups_, added) == backups_.end()) {
        backups_.push_back(added);
        emit backupsChanged();
    }
    setBackup(added);
}

void RestoreAppsModel::setEnabled(const QString &id, bool enabled) {
    const auto entry =
        std::ranges::find_if(available_, [&](const Available &available) { return available.app.id == id; });
    if (entry == available_.end() || entry->enabled == enabled)
        return;
    entry->enabled = enabled;
    emit availableChanged();
}

std::vector<RestoreAppsModel::Available> RestoreAppsModel::enabledApps() const {
    std::vector<Available> enabled;
    std::ranges::copy_if(available_, std::back_inserter(enabled), &Available::enabled);
    return enabled;
}

void RestoreAppsModel::setPhase(Phase phase) {
    if (phase == phase_)
        return;
    phase_ = std::move(phase);
    emit phaseChanged();
}

void RestoreAppsModel::setFilesChecked(long long count) {
    if (count == filesChecked_)
        return;
    filesChecked_ = count;
    emit filesCheckedChanged();
}

void RestoreAppsModel::start(AppModelLink &model) {
    if (!backup_)
        return;
    if (!device) {
        setPhase(Phase::failed(Convert::toQString(mtpkit::MTPError::notConnected().description())));
        return;
    }
    // The run works on copies of the backup and the enabled apps, so later changes in the sheet do
    // not reach it. Raising latestTask here is what makes an earlier run give way in restore.
    Restore restoring{*backup_, {}, &model, ++latestTask};
    for (const Available &available : enabledApps())
        restoring.apps.push_back(available.app);
    task.start([weak = weak_from_this(), restoring](std::stop_token stop) {
        return restore(weak, restoring, std::move(stop));
    });
}

// The phase changes at once, without waiting for the task to wind down. restore then leaves it
// alone, as it resets the phase only from scanning.
void RestoreAppsModel::cancel() {
    task.cancel();
    setPhase(Phase::choosing());
}

QCoro::Task<> RestoreAppsModel::restore(std::weak_ptr<RestoreAppsModel> weak, Restore restore,
                                        std::stop_token stop) {
    // Locking the pointer keeps the model alive until the run ends; a run that starts after the
    // model or the phone is gone does nothing.
    std::shared_ptr<RestoreAppsModel> self = weak.lock();
    if (!self || !self->device)
        co_return;
    self->setPhase(Phase::scanning());
    self->checked = ShownCount{};
    self->setFilesChecked(0);
    CopyPlan plan;
    plan.source = CopyPlan::Source::appRestore();
    plan.title = QStringLiteral("Restore Apps");
    plan.symbol = QStringLiteral("apps.iphone");
    plan.destination = shownName(*self->device);
    const Awaited<void> planned = co_await awaited(self->planFolders(restore, plan, stop));
    // The planning made the apps' folders, also when it ended early: the phone's browsers
    // show them without a reload.
    if (self->device && AppModelLink::model() == restore.model)
        restore.model->refreshBrowsers(*self->device);
    // A restore started since has the model.
    if (restore.run != self->latestTask)
        co_return;
    if (planned.failed()) {
        // A cancellation is not shown as a failure. The phase is still scanning when the run ended
        // by itself, for example because the phone went away, and only then must it be put back.
        if (!isCancellation(planned.error()))
            self->setPhase(Phase::failed(describe(planned.error())));
        else if (self->phase_.kind == Phase::Kind::scanning)
            self->setPhase(Phase::choosing());
        co_return;
    }
    // A stop that came as the last folder was planned still stops the hand-over.
    if (stop.stop_requested() || !self->device || AppModelLink::model() != restore.model) {
        if (self->phase_.kind == Phase::Kind::scanning)
            self->setPhase(Phase::choosing());
        co_return;
    }
    // The starting value is a 64-bit number because accumulate keeps its sum in that type; a plain
    // 0 would squeeze the total into an int.
    const std::uint64_t bytes =
        std::accumulate(plan.copies.begin(), plan.copies.end(), std::uint64_t{0},
                        [](std::uint64_t sum, const PlannedCopy &copy) { return sum + copy.bytes; });
    // Finished means that the planning is done: the figures are what will be sent, and the copying
    // itself only begins with the next call.
    self->setPhase(
        Phase::finished(static_cast<int>(plan.copies.size()), bytes, plan.upToDate, plan.conflicts));
    restore.model->copyReports().start({plan}, *self->device, true);
}

// Adds all folders of all apps to the one plan. Both references point into the frame of restore,
// which waits for this task, so they stay valid across the waits.
QCoro::Task<> RestoreAppsModel::planFolders(const Restore &restore, CopyPlan &plan, std::stop_token stop) {
    QPointer<RestoreAppsModel> self(this);
    const QPointer<ConnectedDevice> phone = device;
    const QString top = Convert::toQString(storage.displayName());
    for (const BackupApp &app : restore.apps) {
        for (const BackupApp::Folder &folder : app.folders) {
            const fs::path source = sourceOf(restore.backup.folder, app, folder);
            // Checked before makeFolders, so a folder that the backup lacks is not created empty
            // on the phone.
            if (folder.phonePaths.empty() || !isRealFolder(source))
                continue;
            // Asked again for each folder, since the awaits of the previous one may have outlasted
            // the model or the phone.
            if (!self || !phone || stop.stop_requested())
                throw mtpkit::CancellationError();
            // Only the first phone path is restored to. A storage shown as "Storage" and a first
            // path "A/B" give "Storage/A/B".
            const QString phonePath = top + u'/' + folder.phonePaths.front();
            const std::uint32_t handle = co_await phone->makeFolders(phonePath, stop);
            if (!self || !phone)
                throw mtpkit::CancellationError();
            co_await planUploads(
                *phone, source, storage.id, handle, phonePath, plan,
                [self] {
                    // Every file is added to `checked`, but the shown number moves only when add
                    // returns true, so it can lag behind the real count.
                    if (self && self->checked.add(1))
                        self->setFilesChecked(self->checked.value);
                },
                stop);
        }
    }
}

} // namespace corvane
