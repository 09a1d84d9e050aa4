#pragma once

#include <QObject>
#include <QString>
#include <QUuid>

#include "app/autocopy/BackupStatus.h"
#include "app/autocopy/CopyPlan.h"
#include "app/autocopy/DriveChecks.h"
#include "app/autocopy/PlannedCopy.h"
#include "app/platform/Notice.h"

#include "MTPKit/codec/MTPStorage.h"

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <vector>

namespace corvane {

class AppModelLink;
class ConnectedDevice;
class TransferItem;

// The one service through which the phone tools copy files: it queues their planned
// copies as transfers marked as part of a copy run, leaves out files already on their way
// for the phone, and follows each hand-over (a job) until its last item has finished.
// Made and kept by the app model. Main thread only.
class CopyReports : public QObject {
    Q_OBJECT

public:
    using Item = std::shared_ptr<TransferItem>;

    // One hand-over being followed.
    struct Job {
        struct Part {
            CopyPlan plan;
            std::vector<Item> items; // in queue order
            int onTheirWay = 0;      // copies left to items already on their way for the phone
        };

        QString deviceName; // the phone's shown name when the job was made
        QString deviceKey;
        std::vector<Part> parts;
        bool open = false;         // a run may still add to it
        std::set<QUuid> remaining; // the IDs of its items not finished yet
        bool stopped = false;      // its user stopped it, with copies on their way
    };

    // A job filled in steps: opened, added to, then closed once.
    struct CopyRun {
        std::shared_ptr<Job> job;
        std::uint64_t deviceID = 0;
        std::set<QString> queued; // phone paths on their way for the phone when it opened
    };
    // What opening a run gives: the run, or the problem of its drive.
    struct Opened {
        std::shared_ptr<CopyRun> run;
        std::optional<QString> problem;
    };

    // `facts` answers the drive checks: the system's own, or fixed ones in tests.
    explicit CopyReports(std::shared_ptr<DriveFacts> facts = std::make_shared<DriveFacts>());

    // The running app model, set by it right after it made this service.
    AppModelLink *model = nullptr;

    // Queues the plans on the phone at once, leaving out copies already on their way for
    // it, those an item of the same file has put in place whole since they were planned,
    // and those an earlier plan of the call queued into the very same file (counted up to
    // date); the queued items form one job. A copy left to another item is told of it.
    // Returns the first problem met, if any. Plans whose every copy their drive cannot hold
    // are told with the problems, not returned.
    std::optional<QString> start(const std::vector<CopyPlan> &plans, ConnectedDevice &device,
                                 bool announceProblems);
    // The entry the tools use for large copies: checks the drives and how fast they write
    // against the phone, asks before a slow one, then starts the plans. Returns what
    // `start` returns, or the refusal when the user did not confirm a slow drive. Nothing
    // is queued once `stop` is stopped, whoever awaits the plans, nor once the phone has
    // gone.
    QCoro::Task<std::optional<QString>> startAfterChecks(std::vector<CopyPlan> plans, ConnectedDevice &device,
                                                         bool announceProblems, std::stop_token stop = {});
    // Why the plan cannot start on its drive, if it cannot; on a FAT drive the copies it
    // cannot hold are taken out and noted in the plan's error. `start` checks again.
    std::optional<QString> driveProblem(CopyPlan &plan) const { return checks.problem(plan); }
    // Opens a job to be filled in steps for the plan (whose own copies are not queued),
    // unless the plan's drive has a problem.
    Opened openRun(CopyPlan plan, ConnectedDevice &device);
    // Queues the copies into the run, leaving out those that were on their way when it
    // opened; returns how many were queued. Nothing is queued once the phone has gone.
    int add(const std::vector<PlannedCopy> &copies, CopyRun &run, const std::optional<QString> &group);
    // Nothing more will be added to the run.
    void close(CopyRun &run);

    // Every finished item of the transfer manager comes here; an item of a job leaves it
    // unless a disconnect cut it off and it will resume.
    void itemFinished(const Item &item);

    // Once per connection of a ready phone: plans the photo backup, the app backup and the
    // folder pairs set to copy when it connects, and starts them at once ("copyWithoutAsking")
    // or when the user agrees; then reminds of backups not made for two weeks.
    QCoro::Task<> phoneConnected(ConnectedDevice &device);
    // Lets the next connection with this registry ID go through the on-connect check.
    void forgetConnection(std::uint64_t registryID);
    // Whether a job being followed belongs to the phone with this history key.
    bool hasJob(const QString &deviceKey) const;

    const std::vector<std::shared_ptr<Job>> &jobs() const { return jobs_; }

    // The sources of a job named for its report's title: "Photo backup", "Photo backup and
    // app backup", "Auto Folder Copy", …; "Copy" for none.
    static QString what(const std::vector<CopyPlan::Source> &sources);
    // File names counted in words: "3 files"; from a photo backup, "2 photos, 1 video, 1
    // other file" ("No files" for none).
    static QString count(const QStringList &names, bool photos);
    // Extensions, in lower case, that a photo backup counts as photos and as videos.
    static const std::set<QString> photoTypes;
    static const std::set<QString> videoTypes;
    // Drive write speeds measured in this run of the application, in MB/s by drive ID.
    const std::map<QString, double> &driveSpeeds() const { return checks.driveSpeeds(); }

private:
    // The part of phoneConnected before the reminder.
    QCoro::Task<> copyOnConnect(ConnectedDevice &device);
    // Offers to back up now the kinds of the phone last backed up more than two weeks ago
    // and not set to back up on connect.
    QCoro::Task<> remindIfStale(ConnectedDevice &device);
    bool isStale(BackupStatus::Kind kind, const QString &key) const;
    // Plans the given kinds from the phone's saved settings and starts them.
    QCoro::Task<> backUpNow(std::vector<BackupStatus::Kind> kinds, ConnectedDevice &device);
    // Plans the phone's photo backup from its saved settings, when they name a storage the
    // phone has or the phone has any; name clashes stay counted, unasked.
    static QCoro::Task<std::optional<CopyPlan>> planPhotos(ConnectedDevice &device,
                                                           mtpkit::MTPStorage storage);
    // One line of the on-connect question.
    static Notice::Row previewRow(const CopyPlan &plan);
    // The lines of the plans that cannot start on their drive, with why.
    std::vector<Notice::Row> unstartable(const std::vector<CopyPlan> &plans) const;
    // The drive's write speed: known from earlier in this run, else measured in `folder` now
    // and kept. None when the test fails or gives no speed above 0.
    QCoro::Task<std::optional<double>> writeSpeed(MacDrive drive, std::filesystem::path folder,
                                                  std::stop_token stop);
    // `start` on the phone with this registry ID, when it is still attached.
    std::optional<QString> startOn(std::uint64_t registryID, const std::vector<CopyPlan> &plans,
                                   bool announceProblems);
    // The phone paths of the items on their way for the phone.
    std::set<QString> pendingPaths(const QString &deviceKey) const;
    bool knows(std::uint64_t registryID) const;
    // Follows the item in its job, unless it has already finished for good (inside its
    // own enqueue, before the job knew it).
    void follow(const std::shared_ptr<Job> &job, const Item &item);
    // The job leaves the list without a report: nothing was queued.
    void drop(const std::shared_ptr<Job> &job);
    // The job leaves the list and its report is shown in a task of its own.
    void finish(const std::shared_ptr<Job> &job);
    QCoro::Task<> report(std::shared_ptr<Job> job);
    // A plan whose files are all on the computer now records its backup for the phone.
    static void recordBackup(const CopyPlan &plan, const QString &deviceKey);

    std::vector<std::shared_ptr<Job>> jobs_;
    std::map<QUuid, std::shared_ptr<Job>> jobOf; // by item ID
    std::set<std::uint64_t> checkedConnections;
    DriveChecks checks;
};

} // namespace corvane
