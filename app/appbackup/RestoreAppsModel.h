#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include "app/appbackup/AppToolPhase.h"
#include "app/appbackup/BackupApp.h"
#include "app/autocopy/CopyPlan.h"
#include "app/autocopy/ShownCount.h"
#include "app/phones/ConnectedDevice.h"
#include "app/platform/StoredTask.h"

#include "MTPKit/codec/MTPStorage.h"

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace corvane {

class AppModelLink;

// Restoring an app backup of this computer onto one phone storage, for the Restore Apps
// sheet: the backups it knows (every phone's saved backup folder, other phones' first, and
// folders the person adds), the apps the chosen one holds, and the restore itself, which
// uploads every file the phone lacks into the folders the apps look in. Nothing on the
// phone is replaced or deleted.
//
// Held by std::shared_ptr: a running restore keeps the model until it ends. The phone is
// held weakly: once it is gone a restore ends as cancelled. Main thread only.
class RestoreAppsModel : public QObject, public std::enable_shared_from_this<RestoreAppsModel> {
    Q_OBJECT

public:
    struct Backup {
        QString name; // as the backup picker shows it
        std::filesystem::path folder;
        bool operator==(const Backup &) const = default;
    };

    // An app the chosen backup holds, with what it holds of it.
    struct Available {
        BackupApp app;
        std::uint64_t bytes = 0;
        int files = 0; // at least 1
        bool enabled = true;
        bool operator==(const Available &) const = default;
    };

    enum class PhaseKind { finished, failed, choosing, scanning };
    using Phase = AppToolPhase<PhaseKind, PhaseKind::choosing>;

    // Lists the saved backups whose folders exist, chooses the first and starts reading it.
    RestoreAppsModel(ConnectedDevice &device, mtpkit::MTPStorage storage);

    // The phone restored to; none while it is unplugged.
    QPointer<ConnectedDevice> device;
    const mtpkit::MTPStorage storage;
    // The phone's history key, which stays while the phone is away.
    const QString phoneKey;
    // The phone's shown name, as last seen.
    const QString &phoneName() const { return phoneName_; }
    // Works with the phone again when it is this model's phone come back.
    void reconnect(ConnectedDevice &phone);

    const std::vector<Backup> &backups() const { return backups_; }
    const std::optional<Backup> &backup() const { return backup_; }
    // Chooses a backup and reads it, unless it is the one chosen.
    void setBackup(std::optional<Backup> backup);
    // Empty while the chosen backup is being read.
    const std::vector<Available> &available() const { return available_; }
    // The chosen backup is being read, away from the main thread: a large one takes a while.
    bool reading() const { return reading_; }
    const Phase &phase() const { return phase_; }
    long long filesChecked() const { return filesChecked_; }

    // Offers a folder the person chose as a backup, once, and chooses it.
    void add(const std::filesystem::path &folder);
    void setEnabled(const QString &id, bool enabled);
    std::vector<Available> enabledApps() const;

    // Plans the restore of the enabled apps in the task and hands it to the copy runs of
    // `model`. Nothing without a chosen backup.
    // While the phone is away the phase says so instead.
    void start(AppModelLink &model);
    // Stops the task; nothing more is queued by it.
    void cancel();

signals:
    void backupsChanged();
    void backupChanged();
    void availableChanged();
    void readingChanged();
    void deviceChanged();
    void phaseChanged();
    void filesCheckedChanged();

private:
    struct Restore {
        Backup backup;
        std::vector<BackupApp> apps;
        AppModelLink *model;
        int run; // the number latestTask took when it started
    };

    void setPhase(Phase phase);
    void setFilesChecked(long long count);
    void setAvailable(std::vector<Available> available);
    void setReading(bool reading);
    // Counts what each app of the table holds in the chosen backup, in the reading task.
    void readBackup();
    static QCoro::Task<> read(QPointer<RestoreAppsModel> self, std::filesystem::path folder,
                              std::stop_token stop);
    static QCoro::Task<> restore(std::weak_ptr<RestoreAppsModel> weak, Restore restore, std::stop_token stop);
    // Plans the apps' folders into `plan`; throws the first error or the cancellation.
    QCoro::Task<> planFolders(const Restore &restore, CopyPlan &plan, std::stop_token stop);

    std::vector<Backup> backups_;
    std::optional<Backup> backup_;
    std::vector<Available> available_;
    bool reading_ = false;
    QString phoneName_;
    Phase phase_;
    long long filesChecked_ = 0;
    ShownCount checked;
    StoredTask task;
    int latestTask = 0;
    // Only the read of the backup chosen last may fill `available`.
    StoredTask reader;
};

} // namespace corvane
