#include "app/appbackup/RestoreAppsModel.h"

#include "app/appbackup/AppBackupSettings.h"
#include "app/appbackup/PlanUploads.h"
#include "app/appbackup/RegularFiles.h"
#include "app/autocopy/AppModelLink.h"
#include "app/autocopy/CopyPlan.h"
#include "app/autocopy/CopyReports.h"
#include "app/phones/ShownName.h"
#include "app/platform/Awaited.h"
#include "app/platform/Cancellation.h"
#include "app/platform/Convert.h"
#include "app/platform/Describe.h"

#include "MTPKit/runtime/CancellationError.h"

#include <sys/stat.h>

#include <algorithm>
#include <numeric>

namespace corvane {

namespace fs = std::filesystem;

namespace {

// The folder's own name, also for a path that ends in "/".
QString lastComponent(const fs::path &folder) {
    const fs::path name = folder.filename().empty() ? folder.parent_path().filename() : folder.filename();
    return Convert::fromPath(name);
}

// Where the backup keeps the copy of an app's folder.
fs::path sourceOf(const fs::path &backup, const BackupApp &app, const BackupApp::Folder &folder) {
    return backup / Convert::toPath(app.name) / Convert::toPath(folder.macName);
}

bool isRealFolder(const fs::path &path) {
    struct stat facts {};
    return ::lstat(path.c_str(), &facts) == 0 && S_ISDIR(facts.st_mode);
}

} // namespace

RestoreAppsModel::RestoreAppsModel(ConnectedDevice &device, mtpkit::MTPStorage storage)
    : device(&device), storage(std::move(storage)) {
    const QString own = device.historyKey();
    std::vector<std::pair<QString, AppBackupSettings>> saved;
    for (auto &[key, settings] : AppBackupSettings::all())
        saved.emplace_back(key, std::move(settings));
    // Other phones' backups come first: restoring is mostly onto a new phone.
    std::stable_partition(saved.begin(), saved.end(), [&](const auto &entry) { return entry.first != own; });
    for (const auto &[key, settings] : saved) {
        if (!settings.destination || !fs::exists(*settings.destination))
            continue;
        backups_.push_back(
            {settings.phoneName.isEmpty() ? lastComponent(*settings.destination) : settings.phoneName,
             *settings.destination});
    }
    if (!backups_.empty())
        backup_ = backups_.front();
    readBackup();
}

void RestoreAppsModel::setBackup(std::optional<Backup> backup) {
    if (backup == backup_)
        return;
    backup_ = std::move(backup);
    emit backupChanged();
    readBackup();
}

void RestoreAppsModel::readBackup() {
    std::vector<Available> found;
    if (backup_) {
        for (const BackupApp &app : BackupApp::all()) {
            Available entry{app, 0, 0, true};
            for (const BackupApp::Folder &folder : app.folders)
                forEachRegularFile(backup_->folder,
                                   {Convert::toStdString(app.name), Convert::toStdString(folder.macName)},
                                   [&](const LocalFile::Info &file) {
                                       ++entry.files;
                                       entry.bytes += file.size;
                                   });
            if (entry.files > 0)
                found.push_back(std::move(entry));
        }
    }
    available_ = std::move(found);
    emit availableChanged();
}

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
    Restore restoring{*backup_, {}, &model};
    for (const Available &available : enabledApps())
        restoring.apps.push_back(available.app);
    task.start([weak = weak_from_this(), restoring](std::stop_token stop) {
        return restore(weak, restoring, std::move(stop));
    });
}

void RestoreAppsModel::cancel() {
    task.cancel();
    setPhase(Phase::choosing());
}

QCoro::Task<> RestoreAppsModel::restore(std::weak_ptr<RestoreAppsModel> weak, Restore restore,
                                        std::stop_token stop) {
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
    if (planned.failed()) {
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
    const std::uint64_t bytes =
        std::accumulate(plan.copies.begin(), plan.copies.end(), std::uint64_t{0},
                        [](std::uint64_t sum, const PlannedCopy &copy) { return sum + copy.bytes; });
    self->setPhase(Phase::finished(static_cast<int>(plan.copies.size()), bytes, plan.upToDate));
    restore.model->copyReports().start({plan}, *self->device, true);
}

QCoro::Task<> RestoreAppsModel::planFolders(const Restore &restore, CopyPlan &plan, std::stop_token stop) {
    QPointer<RestoreAppsModel> self(this);
    const QPointer<ConnectedDevice> phone = device;
    const QString top = Convert::toQString(storage.displayName());
    for (const BackupApp &app : restore.apps) {
        for (const BackupApp::Folder &folder : app.folders) {
            const fs::path source = sourceOf(restore.backup.folder, app, folder);
            if (folder.phonePaths.empty() || !isRealFolder(source))
                continue;
            if (!self || !phone || stop.stop_requested())
                throw mtpkit::CancellationError();
            const QString phonePath = top + u'/' + folder.phonePaths.front();
            const std::uint32_t handle = co_await phone->makeFolders(phonePath, stop);
            if (!self || !phone)
                throw mtpkit::CancellationError();
            co_await planUploads(
                *phone, source, storage.id, handle, phonePath, plan,
                [self] {
                    if (self && self->checked.add(1))
                        self->setFilesChecked(self->checked.value);
                },
                stop);
        }
    }
}

} // namespace corvane
