#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include "app/transfers/DestinationVolume.h"
#include "app/transfers/MacDrive.h"
#include "app/transfers/PartialDownload.h"

#include "MTPKit/codec/Date.h"
#include "MTPKit/codec/MTPObject.h"
#include "MTPKit/codec/MTPRootHandle.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class TaskHandle;
class TransferManager;
struct FolderPlan;

// One file copied between a phone and this computer: a download or an upload. The planner
// that makes it fills in what the copy needs, the manager queues and runs it, and views
// watch it. Every change of its state is reported to the manager that lists it, which keeps
// its counters and queues in step. Main thread only; always owned by a shared_ptr.
class TransferItem : public QObject, public std::enable_shared_from_this<TransferItem> {
    Q_OBJECT
    Q_PROPERTY(std::uint64_t deviceID READ deviceID WRITE setDeviceID NOTIFY deviceIDChanged)
    Q_PROPERTY(QString deviceName READ deviceName WRITE setDeviceName NOTIFY deviceNameChanged)
    Q_PROPERTY(QString phonePath READ phonePath WRITE setPhonePath NOTIFY phonePathChanged)
    Q_PROPERTY(QString deviceKey READ deviceKey WRITE setDeviceKey NOTIFY deviceKeyChanged)
    Q_PROPERTY(bool interruptedByDisconnect READ interruptedByDisconnect WRITE setInterruptedByDisconnect
                   NOTIFY interruptedByDisconnectChanged)
    Q_PROPERTY(bool pausing READ pausing WRITE setPausing NOTIFY pausingChanged)
    Q_PROPERTY(std::optional<corvane::MacDrive> drive READ drive WRITE setDrive NOTIFY driveChanged)
    Q_PROPERTY(std::optional<corvane::MacDrive> waitingFor READ waitingFor WRITE setWaitingFor NOTIFY
                   waitingForChanged)
    Q_PROPERTY(bool restartedAfterDrive READ restartedAfterDrive WRITE setRestartedAfterDrive NOTIFY
                   restartedAfterDriveChanged)
    Q_PROPERTY(std::optional<corvane::MacDrive> stoppedByDrive READ stoppedByDrive WRITE setStoppedByDrive
                   NOTIFY stoppedByDriveChanged)
    Q_PROPERTY(bool inCopyRun READ inCopyRun WRITE setInCopyRun NOTIFY inCopyRunChanged)
    Q_PROPERTY(std::optional<QString> group READ group WRITE setGroup NOTIFY groupChanged)
    Q_PROPERTY(std::uint64_t totalBytes READ totalBytes WRITE setTotalBytes NOTIFY totalBytesChanged)
    Q_PROPERTY(std::uint64_t transferredBytes READ transferredBytes WRITE setTransferredBytes NOTIFY
                   transferredBytesChanged)
    Q_PROPERTY(corvane::TransferItem::State state READ state WRITE setState NOTIFY stateChanged)
    Q_PROPERTY(
        std::optional<mtpkit::Date> startedAt READ startedAt WRITE setStartedAt NOTIFY startedAtChanged)
    Q_PROPERTY(
        std::optional<mtpkit::Date> finishedAt READ finishedAt WRITE setFinishedAt NOTIFY finishedAtChanged)
    Q_PROPERTY(double bytesPerSecond READ bytesPerSecond WRITE setBytesPerSecond NOTIFY bytesPerSecondChanged)
    Q_PROPERTY(std::optional<std::filesystem::path> resultURL READ resultURL WRITE setResultURL NOTIFY
                   resultURLChanged)
    Q_PROPERTY(std::optional<corvane::PartialDownload> partialDownload READ partialDownload WRITE
                   setPartialDownload NOTIFY partialDownloadChanged)
    Q_PROPERTY(std::uint64_t resumedFrom READ resumedFrom WRITE setResumedFrom NOTIFY resumedFromChanged)
    Q_PROPERTY(double activeSeconds READ activeSeconds WRITE setActiveSeconds NOTIFY activeSecondsChanged)
    Q_PROPERTY(std::optional<mtpkit::MTPObject> object READ object WRITE setObject NOTIFY objectChanged)
    Q_PROPERTY(std::optional<std::filesystem::path> destinationFolder READ destinationFolder WRITE
                   setDestinationFolder NOTIFY destinationFolderChanged)
    Q_PROPERTY(std::optional<std::filesystem::path> exactDestination READ exactDestination WRITE
                   setExactDestination NOTIFY exactDestinationChanged)
    Q_PROPERTY(std::optional<std::filesystem::path> source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(std::uint32_t storageID READ storageID WRITE setStorageID NOTIFY storageIDChanged)
    Q_PROPERTY(std::uint32_t parentHandle READ parentHandle WRITE setParentHandle NOTIFY parentHandleChanged)
    Q_PROPERTY(std::optional<std::uint32_t> replaces READ replaces WRITE setReplaces NOTIFY replacesChanged)

public:
    enum class Direction { download, upload };

    struct State {
        enum class Kind { queued, running, completed, cancelled, failed };

        Kind kind = Kind::queued;
        QString message; // failed: the text the user sees

        static State queued() { return {Kind::queued, {}}; }
        static State running() { return {Kind::running, {}}; }
        static State completed() { return {Kind::completed, {}}; }
        static State cancelled() { return {Kind::cancelled, {}}; }
        static State failed(QString message) { return {Kind::failed, std::move(message)}; }

        // Queued or running.
        bool isActive() const { return kind == Kind::queued || kind == Kind::running; }

        bool operator==(const State &) const = default;
    };

    TransferItem(Direction direction, std::uint64_t deviceID, QString name, std::uint64_t totalBytes);
    ~TransferItem() override;

    const QUuid id;
    const Direction direction;
    // The phone object's name for a download, the name to create on the phone for an upload.
    const QString name;

    // Set by the item's own bookkeeping and the manager; read and written directly.
    bool wasRecorded = false;
    QPointer<TransferManager> manager;
    std::optional<std::uint64_t> partialToken;
    bool createdOnPhone = false;
    // An upload's: its source's modification time when it was queued, where its planner
    // read it, so that a later plan can tell whether it sent the file as it is now.
    std::optional<mtpkit::Date> sourceModified;
    // An upload's object on the phone once it is whole, as the upload described it: what a
    // listing of its folder shows, known without asking the phone.
    std::optional<mtpkit::MTPObject> sent;
    // The user cancelled the item while it ran: the run ends it cancelled, whatever else
    // (a pause, a drive's loss) asked its copy to stop.
    bool cancelRequested = false;
    std::function<void()> onCompleted;
    std::shared_ptr<TaskHandle> task;
    std::optional<QUuid> runToken;
    // A download's: the file system its folder was on when it was queued, the only one it
    // writes to.
    std::optional<DestinationVolume> destinationVolume;
    // The row of a phone folder's download that could not be planned whole (the object is
    // the folder): how far its planning got, for planning it again.
    std::shared_ptr<FolderPlan> folderPlan;

    // The file on this computer: an upload's source; a download's result, else the file its
    // partial file is to become, else its exact destination, else its name in its
    // destination folder.
    std::optional<std::filesystem::path> macURL() const;
    // The name the file is listed under: a download's own file name on this computer once
    // it has one, which a download into a folder numbers when the name is taken there
    // ("big400 (1).bin") and a planner may have chosen from the start (a phone name that
    // another file's name becomes here, saved as "a_b (1).jpg"); otherwise `name`.
    QString listedName() const;
    // Bytes of a download's file already on this computer that its next run carries on
    // from: what its partial file holds, at most the total size; 0 for an upload, which
    // starts afresh.
    std::uint64_t keptBytes() const;

    std::uint64_t deviceID() const { return deviceID_; }
    const QString &deviceName() const { return deviceName_; }
    const QString &phonePath() const { return phonePath_; }
    const QString &deviceKey() const { return deviceKey_; }
    bool interruptedByDisconnect() const { return interruptedByDisconnect_; }
    bool pausing() const { return pausing_; }
    // The external drive of the item's file on this computer; none on the computer's own disks.
    const std::optional<MacDrive> &drive() const { return drive_; }
    // The drive whose return the item waits for; the queue passes it over meanwhile.
    const std::optional<MacDrive> &waitingFor() const { return waitingFor_; }
    bool restartedAfterDrive() const { return restartedAfterDrive_; }
    // The drive whose loss stopped the item for good.
    const std::optional<MacDrive> &stoppedByDrive() const { return stoppedByDrive_; }
    bool inCopyRun() const { return inCopyRun_; }
    const std::optional<QString> &group() const { return group_; }
    std::uint64_t totalBytes() const { return totalBytes_; }
    std::uint64_t transferredBytes() const { return transferredBytes_; }
    const State &state() const { return state_; }
    const std::optional<mtpkit::Date> &startedAt() const { return startedAt_; }
    // The start of the first run, kept when a paused or cut-off copy runs again.
    const std::optional<mtpkit::Date> &firstStartedAt() const { return firstStartedAt_; }
    const std::optional<mtpkit::Date> &finishedAt() const { return finishedAt_; }
    double bytesPerSecond() const { return bytesPerSecond_; }
    const std::optional<std::filesystem::path> &resultURL() const { return resultURL_; }
    const std::optional<PartialDownload> &partialDownload() const { return partialDownload_; }
    std::uint64_t resumedFrom() const { return resumedFrom_; }
    double activeSeconds() const { return activeSeconds_; }
    const std::optional<mtpkit::MTPObject> &object() const { return object_; }
    const std::optional<std::filesystem::path> &destinationFolder() const { return destinationFolder_; }
    const std::optional<std::filesystem::path> &exactDestination() const { return exactDestination_; }
    // Whether placing at the exact destination may replace what holds the name then. A
    // planner that checked the name itself clears it, so a file that appeared there
    // meanwhile is never lost.
    bool mayReplace() const { return mayReplace_; }
    void setMayReplace(bool mayReplace) { mayReplace_ = mayReplace; }
    const std::optional<std::filesystem::path> &source() const { return source_; }
    std::uint32_t storageID() const { return storageID_; }
    std::uint32_t parentHandle() const { return parentHandle_; }
    const std::optional<std::uint32_t> &replaces() const { return replaces_; }

    void setDeviceID(std::uint64_t deviceID);
    void setDeviceName(QString deviceName);
    void setPhonePath(QString phonePath);
    void setDeviceKey(QString deviceKey);
    void setInterruptedByDisconnect(bool interrupted);
    void setPausing(bool pausing);
    void setDrive(std::optional<MacDrive> drive);
    void setWaitingFor(std::optional<MacDrive> drive);
    void setRestartedAfterDrive(bool restarted);
    void setStoppedByDrive(std::optional<MacDrive> drive);
    void setInCopyRun(bool inCopyRun);
    void setGroup(std::optional<QString> group);
    void setTotalBytes(std::uint64_t totalBytes);
    void setTransferredBytes(std::uint64_t transferredBytes);
    // Also tells the manager of a real change, also when nobody observes the item.
    void setState(State state);
    void setStartedAt(std::optional<mtpkit::Date> startedAt);
    void setFinishedAt(std::optional<mtpkit::Date> finishedAt);
    void setBytesPerSecond(double bytesPerSecond);
    void setResultURL(std::optional<std::filesystem::path> resultURL);
    void setPartialDownload(std::optional<PartialDownload> partialDownload);
    void setResumedFrom(std::uint64_t resumedFrom);
    void setActiveSeconds(double activeSeconds);
    void setObject(std::optional<mtpkit::MTPObject> object);
    void setDestinationFolder(std::optional<std::filesystem::path> folder);
    void setExactDestination(std::optional<std::filesystem::path> destination);
    void setSource(std::optional<std::filesystem::path> source);
    void setStorageID(std::uint32_t storageID);
    void setParentHandle(std::uint32_t parent);
    void setReplaces(std::optional<std::uint32_t> replaces);

signals:
    void deviceIDChanged();
    void deviceNameChanged();
    void phonePathChanged();
    void deviceKeyChanged();
    void interruptedByDisconnectChanged();
    void pausingChanged();
    void driveChanged();
    void waitingForChanged();
    void restartedAfterDriveChanged();
    void stoppedByDriveChanged();
    void inCopyRunChanged();
    void groupChanged();
    void totalBytesChanged();
    void transferredBytesChanged();
    void stateChanged();
    void startedAtChanged();
    void finishedAtChanged();
    void bytesPerSecondChanged();
    void resultURLChanged();
    void partialDownloadChanged();
    void resumedFromChanged();
    void activeSecondsChanged();
    void objectChanged();
    void destinationFolderChanged();
    void exactDestinationChanged();
    void sourceChanged();
    void storageIDChanged();
    void parentHandleChanged();
    void replacesChanged();

private:
    std::uint64_t deviceID_;
    QString deviceName_;
    QString phonePath_;
    QString deviceKey_;
    bool interruptedByDisconnect_ = false;
    bool pausing_ = false;
    std::optional<MacDrive> drive_;
    std::optional<MacDrive> waitingFor_;
    bool restartedAfterDrive_ = false;
    std::optional<MacDrive> stoppedByDrive_;
    bool inCopyRun_ = false;
    std::optional<QString> group_;
    std::uint64_t totalBytes_;
    std::uint64_t transferredBytes_ = 0;
    State state_;
    std::optional<mtpkit::Date> startedAt_;
    std::optional<mtpkit::Date> firstStartedAt_;
    std::optional<mtpkit::Date> finishedAt_;
    double bytesPerSecond_ = 0;
    std::optional<std::filesystem::path> resultURL_;
    std::optional<PartialDownload> partialDownload_;
    std::uint64_t resumedFrom_ = 0;
    double activeSeconds_ = 0;
    std::optional<mtpkit::MTPObject> object_;
    std::optional<std::filesystem::path> destinationFolder_;
    std::optional<std::filesystem::path> exactDestination_;
    bool mayReplace_ = true;
    std::optional<std::filesystem::path> source_;
    std::uint32_t storageID_ = 0;
    std::uint32_t parentHandle_ = mtpkit::MTPRootHandle;
    std::optional<std::uint32_t> replaces_;
};

} // namespace corvane
