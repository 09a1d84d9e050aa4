#pragma once

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>

#include "app/autocopy/CopyPlan.h"
#include "app/foldersync/OverlappingPair.h"
#include "app/foldersync/SyncFolder.h"
#include "app/platform/TaskHandle.h"

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace corvane {

class AppModelLink;
class ConnectedDevice;
class PlannedFiles;
class SyncRecord;
class SyncRecordFiles;
class TransferManager;

// The store of every phone's folder pairs ("syncFolders"), the planning status of each
// pair, the planning under way and the pairs' copy records. Made once by the app model.
// Main thread only.
class FolderSync : public QObject {
    Q_OBJECT
    Q_PROPERTY(Phones phones READ phones NOTIFY phonesChanged)
    Q_PROPERTY(Statuses status READ status NOTIFY statusChanged)
    Q_PROPERTY(Tasks tasks READ tasks NOTIFY tasksChanged)

public:
    // A phone's pairs in the order they were added, with the name it was last seen under.
    struct Phone {
        QString name;
        std::vector<SyncFolder> folders;
        bool operator==(const Phone &) const = default;
    };

    // The counts of a pair's last start.
    struct Summary {
        int queued = 0;          // files handed to the transfer queue
        std::uint64_t bytes = 0; // their total size
        int upToDate = 0;
        int conflicts = 0;
        bool operator==(const Summary &) const = default;
    };

    // A pair's planning: under way with the files decided so far, its copies last handed
    // over with their counts (and the note of files the copy left out, if any), or failed
    // with a text. No entry: none of these.
    struct Status {
        enum class Kind { scanning, finished, failed };
        Kind kind = Kind::scanning;
        int checked = 0;
        Summary summary;
        QString message;

        static Status scanning(int checked) { return {Kind::scanning, checked, {}, {}}; }
        static Status finished(Summary summary, QString note = {}) {
            return {Kind::finished, 0, summary, std::move(note)};
        }
        static Status failed(QString message) { return {Kind::failed, 0, {}, std::move(message)}; }
        bool operator==(const Status &) const = default;
    };

    using Phones = std::map<QString, Phone>;
    using Statuses = std::map<QUuid, Status>;
    using Tasks = std::map<QUuid, std::shared_ptr<TaskHandle>>;

    // Reads the stored pairs phone by phone: a phone entry that cannot be read is left out
    // and kept as it is stored; inside a readable one, only a pair that cannot be read is
    // left out.
    explicit FolderSync(QObject *parent = nullptr);
    ~FolderSync() override;

    const Phones &phones() const { return phones_; }
    const Statuses &status() const { return status_; }
    // The planning under way, by pair.
    const Tasks &tasks() const { return tasks_; }

    // The pairs of the phone with this history key; none for an unknown phone.
    std::vector<SyncFolder> folders(const QString &deviceKey) const;
    // Whether the pair is being planned now.
    bool isPlanning(const SyncFolder &folder) const;

    // Stores a new pair for the phone, under the phone's current shown name.
    void add(const SyncFolder &folder, const ConnectedDevice &device);
    void setSyncOnConnect(bool on, const QUuid &id, const QString &deviceKey);
    // Stops the pair's planning; a scanning status goes with it, a last result stays.
    void cancel(const QUuid &id);
    // Forgets the pair, its status and its record, and deletes the record's file.
    void remove(const QUuid &id, const QString &deviceKey);
    // Takes the phone's current shown name for its stored pairs, saved with the next change.
    void phoneConnected(const ConnectedDevice &device);
    // Marks the pair of a started plan as copied, with the counts of what was handed over
    // and the plan's note of files left out. A plan whose planning failed changes nothing.
    void copied(const CopyPlan &plan, const QString &historyKey);
    // Copies the pairs now: plans each in turn, in a task of its own, passing over a pair
    // already being planned, and hands every plan to the copy runs; returns at once.
    // `onFailure` gets the texts of the plannings that failed, one a line, for the place the
    // copy was asked from.
    using Failure = std::function<void(const QString &)>;
    void copyNow(std::vector<SyncFolder> folders, ConnectedDevice &device, AppModelLink &model,
                 Failure onFailure = {});

    // The pair's plan; none when the pair is already being planned or the planning was
    // stopped. A failed planning gives the plan's header with its error.
    QCoro::Task<std::optional<CopyPlan>> plan(SyncFolder folder, ConnectedDevice &device,
                                              TransferManager &transfers);
    // Stops the planning of the phone's pairs and shows them as disconnected until their
    // planning has ended.
    void deviceDisconnected(const QString &deviceKey);

    // The pair's copy record, loaded from its file the first time.
    std::shared_ptr<SyncRecord> record(const QUuid &id);

signals:
    void phonesChanged();
    void statusChanged();
    void tasksChanged();

private:
    struct Planning;

    void setStatus(const QUuid &id, std::optional<Status> status);
    // Removes the pair's status while it is a scanning one; a last result stays.
    void clearScanning(const QUuid &id);
    void setTask(const QUuid &id, std::shared_ptr<TaskHandle> task);
    // Changes the stored pair and saves; nothing when the phone has no such pair.
    template <class Change> void update(const QUuid &id, const QString &deviceKey, Change change);
    void save(const QString &changedKey);
    // The other stored pairs that copy the same way into the pair's folder, or into one
    // inside or around it.
    std::vector<OverlappingPair> overlapping(const SyncFolder &folder, const QString &deviceKey);
    // The files the pair's plans still hold for it, into `planned`, and those of them held
    // by plans not handed over yet, into `waiting`.
    void claimedBy(const QUuid &id, QSet<QString> &planned, QSet<QString> &waiting) const;
    // Whether `planning` is the pair's newest planning, so its ends may set the status.
    bool isCurrent(const Planning &planning) const;

    static QCoro::Task<> planBody(QPointer<FolderSync> self, std::shared_ptr<Planning> planning,
                                  QPointer<ConnectedDevice> device, TransferManager &transfers,
                                  std::stop_token stop);
    // Compares the pair's two folders into a plan. `record` gets the pair's copy record as
    // soon as it is loaded, so what the comparison wrote to it is kept when it fails later.
    static QCoro::Task<CopyPlan> compare(QPointer<FolderSync> self, std::shared_ptr<Planning> planning,
                                         QPointer<ConnectedDevice> device, TransferManager &transfers,
                                         std::stop_token stop, std::shared_ptr<SyncRecord> &record);
    static QCoro::Task<> copyNowTask(QPointer<FolderSync> self, std::vector<SyncFolder> folders,
                                     QPointer<ConnectedDevice> device, AppModelLink &model,
                                     Failure onFailure);

    Phones phones_;
    Statuses status_;
    Tasks tasks_;
    std::map<QUuid, std::shared_ptr<SyncRecord>> records;
    // Plannings whose task has not ended yet, by pair, stopped ones included: a stop that
    // came just before the phone's loss still leaves the pair shown as disconnected.
    std::map<QUuid, int> unfinished;
    // The files of each pair's plans, for as long as a plan is held (by a hand-over, or by
    // the job following its copies): another pair planned meanwhile leaves them to it.
    std::map<QUuid, std::vector<std::weak_ptr<const PlannedFiles>>> plannedFiles;
    std::shared_ptr<const SyncRecordFiles> files;
};

} // namespace corvane
