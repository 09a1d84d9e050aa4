#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include "app/appbackup/AppBackupSettings.h"
#include "app/appbackup/AppToolPhase.h"
#include "app/appbackup/BackupApp.h"
#include "app/autocopy/CopyPlan.h"
#include "app/autocopy/ShownCount.h"
#include "app/phones/ConnectedDevice.h"
#include "app/platform/Completion.h"
#include "app/platform/StoredTask.h"

#include "MTPKit/codec/MTPObject.h"
#include "MTPKit/codec/MTPStorage.h"

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <vector>

namespace corvane {

class AppModelLink;

// The app backup of one phone storage, for the Back Up Apps sheet: which apps of the table
// are on the storage, the person's choice of apps, backup folder and backing up on
// connect, and the backup itself: every file of the chosen apps' phone folders that is
// neither on its way nor already in the backup folder becomes one download. Nothing is
// deleted or replaced on either side but an older copy of the same file.
//
// Held by std::shared_ptr: a running look-up or backup keeps the model until it ends, so
// closing the sheet during a scan lets the scan finish and hand its plan over. The phone
// is held weakly: once it is gone a scan ends as cancelled. Main thread only.
class AppBackupModel : public QObject, public std::enable_shared_from_this<AppBackupModel> {
    Q_OBJECT

public:
    // A folder of an app found on the storage, with its phone path.
    struct Place {
        BackupApp::Folder folder;
        QString phonePath;
        bool operator==(const Place &) const = default;
    };

    // An app found on the storage: its folders there, in table order, and whether it is
    // to be backed up.
    struct Found {
        BackupApp app;
        std::vector<Place> folders;
        bool enabled = true;
        bool operator==(const Found &) const = default;
    };

    enum class PhaseKind { finished, failed, looking, ready, scanning };
    using Phase = AppToolPhase<PhaseKind, PhaseKind::looking>;

    // The saved choice of the phone, else every app into "<phone name> Apps" in Documents,
    // numbered when another phone's backup has that folder.
    AppBackupModel(ConnectedDevice &device, mtpkit::MTPStorage storage);
    // A model that goes while scanning gives its count back.
    ~AppBackupModel() override;

    // How many models are scanning, app-wide; work that must not interrupt a scan waits
    // while it is above 0.
    static inline int scanning = 0;

    // The phone; none while it is unplugged.
    QPointer<ConnectedDevice> device;
    const mtpkit::MTPStorage storage;
    // The phone's history key, which stays while the phone is away.
    const QString phoneKey;
    // The phone's shown name, as last seen.
    const QString &phoneName() const { return phoneName_; }
    // Works with the phone again when it is this model's phone come back.
    void reconnect(ConnectedDevice &phone);

    const std::filesystem::path &destination() const { return destination_; }
    void setDestination(std::filesystem::path destination);
    bool backUpOnConnect() const { return backUpOnConnect_; }
    void setBackUpOnConnect(bool on);
    const std::vector<Found> &found() const { return found_; }
    // Switches one found app on or off.
    void setEnabled(const QString &id, bool enabled);
    const Phase &phase() const { return phase_; }
    long long filesChecked() const { return filesChecked_; }
    // The apps of the table not found on the storage, in table order.
    std::vector<BackupApp> missing() const;

    // Finds the apps on the storage, in the task.
    void lookForApps();
    // Stores the current choice as the phone's settings.
    void save();
    // Saves, then plans the backup in the task and hands it to the copy runs of `model`.
    // While the phone is away the phase says so instead.
    void start(AppModelLink &model);
    // Stops the task; nothing more is queued by it.
    void cancel();

    // The apps of the table with a folder on the storage: for each folder the first of its
    // phone paths that is a folder there. Never fails: what cannot be reached is not there.
    static QCoro::Task<std::vector<Found>> find(ConnectedDevice &device, mtpkit::MTPStorage storage,
                                                std::stop_token stop = {});
    // Whether a phone file is already at `file`: a regular file of its size whose date is
    // less than 2 s from the phone's (any date when the phone gives none).
    static bool isCopied(const mtpkit::MTPObject &object, const std::filesystem::path &file);
    // Plans a backup with saved settings, without a sheet, from the saved storage (else the
    // phone's first). None when the phone lists no storage, or when the planning was
    // stopped: by `stop`, the phone's loss or a cancel-all of the transfers.
    static QCoro::Task<std::optional<CopyPlan>>
    planOnConnect(ConnectedDevice &device, AppBackupSettings settings, std::stop_token stop = {});

signals:
    void destinationChanged();
    void deviceChanged();
    void backUpOnConnectChanged();
    void foundChanged();
    void phaseChanged();
    void filesCheckedChanged();

private:
    struct Scan;

    static std::filesystem::path defaultDestination(const ConnectedDevice &device);
    void setFound(std::vector<Found> found);
    void setPhase(Phase phase);
    void setFilesChecked(long long count);
    // A file checked: counted, and shown at most every 3 s.
    void countChecked();

    // Each task gets the number `latestTask` took when it started: one that is no longer
    // the latest leaves the model to the task started since.
    static QCoro::Task<> lookUp(std::weak_ptr<AppBackupModel> weak, int run, std::stop_token stop);
    static QCoro::Task<> backUp(std::weak_ptr<AppBackupModel> weak, AppModelLink *model, int run,
                                std::stop_token stop);
    // Plans in the model's task for a caller that awaits `planned`, so that cancel() reaches
    // the planning.
    static QCoro::Task<> planInto(std::weak_ptr<AppBackupModel> weak,
                                  Completion<std::optional<CopyPlan>> planned, int run, std::stop_token stop);
    // Walks the enabled apps' folders into a plan; none when stopped.
    QCoro::Task<std::optional<CopyPlan>> plan(int run, std::stop_token stop);
    // Walks the folders of the enabled apps; throws the first error or the cancellation.
    QCoro::Task<> walkApps(Scan &scan);
    QCoro::Task<> walk(Scan &scan, std::uint32_t storageID, std::uint32_t parent, std::filesystem::path local,
                       QString phonePath);
    void visit(Scan &scan, const mtpkit::MTPObject &object, const std::filesystem::path &file,
               const QString &phonePath);

    QString phoneName_;
    std::filesystem::path destination_;
    bool backUpOnConnect_ = false;
    std::vector<Found> found_;
    Phase phase_;
    long long filesChecked_ = 0;
    ShownCount checked;
    StoredTask task;
    int latestTask = 0;
    // The ids to switch on when apps are found: the saved ones, else every app.
    std::set<QString> chosen;
};

} // namespace corvane
