/*
 * Tells which backups a phone has saved settings for, and plans what runs when it connects: the
 * app backup and its synced folders. The planning coroutines give no value when nothing is
 * configured or a stop was already requested. Folders pass between calls as ids and planFolder
 * looks them up afresh, so one removed in the meantime yields no plan.
 */
#include "app/appbackup/AppBackupModel.h"
#include "app/appbackup/AppBackupSettings.h"
#include "app/appmodel/AppModel.h"
#include "app/autocopy/PhotoBackupSettings.h"

#include <algorithm>

namespace corvane {

std::vector<BackupStatus::Kind> AppModel::backupKinds(const QString &historyKey) {
    std::vector<BackupStatus::Kind> kinds;
    if (PhotoBackupSettings::saved(historyKey))
        kinds.push_back(BackupStatus::Kind::photos);
    if (AppBackupSettings::saved(historyKey))
        kinds.push_back(BackupStatus::Kind::apps);
    return kinds;
}

// No value means that no app backup settings are saved, which differs from false: saved, but not
// to run on connect.
std::optional<bool> AppModel::appBackupOnConnect(const QString &historyKey) const {
    const std::optional<AppBackupSettings> settings = AppBackupSettings::saved(historyKey);
    return settings ? std::optional(settings->onConnect) : std::nullopt;
}

QCoro::Task<std::optional<CopyPlan>> AppModel::planAppBackup(ConnectedDevice &device, std::stop_token stop) {
    std::optional<AppBackupSettings> settings = AppBackupSettings::saved(device.historyKey());
    if (!settings || stop.stop_requested())
        co_return std::nullopt;
    co_return co_await AppBackupModel::planOnConnect(device, std::move(*settings), std::move(stop));
}

std::vector<QUuid> AppModel::foldersOnConnect(const ConnectedDevice &device) {
    folderSync_->phoneConnected(device);
    std::vector<QUuid> ids;
    for (const SyncFolder &folder : folderSync_->folders(device.historyKey()))
        if (folder.syncOnConnect)
            ids.push_back(folder.id);
    return ids;
}

QCoro::Task<std::optional<CopyPlan>> AppModel::planFolder(QUuid id, ConnectedDevice &device,
                                                          std::stop_token stop) {
    // The list lives in the coroutine's frame, because the awaited plan is given an element of it.
    const std::vector<SyncFolder> folders = folderSync_->folders(device.historyKey());
    const auto folder = std::ranges::find(folders, id, &SyncFolder::id);
    if (folder == folders.end() || stop.stop_requested())
        co_return std::nullopt;
    // Runs at once if the stop came just after the check above, and is unregistered when this
    // coroutine ends. The QPointer turns a stop that outlives the folder sync into a no-op.
    const std::stop_callback stopPlanning(stop, [sync = QPointer<FolderSync>(folderSync_.get()), id] {
        if (sync)
            sync->cancel(id);
    });
    co_return co_await folderSync_->plan(*folder, device, *transfers_);
}

} // namespace corvane
