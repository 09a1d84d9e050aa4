#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include "app/autocopy/ShownCount.h"
#include "app/phones/ConnectedDevice.h"
#include "app/platform/StoredTask.h"
#include "app/storage/FollowedPhone.h"

#include "MTPKit/codec/MTPObject.h"
#include "MTPKit/codec/MTPStorage.h"
#include "MTPKit/runtime/SerialQueue.h"

#include <qcoro/qcorotask.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <vector>

namespace corvane {

// Free Up Space for one phone: finds the phone's old files whose copies the photo and app
// backups have put on this computer (same place, same size), grouped by where they came
// from, and deletes the chosen ones, each only after its copy was checked once more and
// found the same. Held by std::shared_ptr; a running task keeps the model until it ends.
// The phone is held weakly: once it is gone, the task under way ends as on a device
// error, a task started while it is away fails saying so, and once the same phone is back
// the next task works with it. Main thread only; what it reads and syncs on this computer's disks runs on a
// queue of its own, as a slow or stalled drive must not hold the windows.
class FreeUpSpaceModel : public QObject, public std::enable_shared_from_this<FreeUpSpaceModel> {
    Q_OBJECT

public:
    struct Phase {
        enum class Kind { finished, failed, scanning, ready, deleting };
        Kind kind = Kind::scanning;
        int deleted = 0;         // finished
        std::uint64_t bytes = 0; // finished: of the deleted files
        int kept = 0;            // finished: files whose copy did not match
        QString message;         // failed

        static Phase finished(int deleted, std::uint64_t bytes, int kept) {
            return {Kind::finished, deleted, bytes, kept, {}};
        }
        static Phase failed(QString message) { return {Kind::failed, 0, 0, 0, std::move(message)}; }
        static Phase scanning() { return {}; }
        static Phase ready() { return {Kind::ready, 0, 0, 0, {}}; }
        static Phase deleting() { return {Kind::deleting, 0, 0, 0, {}}; }
        bool operator==(const Phase &) const = default;
    };

    // A phone file that may go, and where its copy is.
    struct Candidate {
        mtpkit::MTPObject object;
        std::filesystem::path mac;
        bool operator==(const Candidate &) const = default;
    };

    // The candidates of one backup source: "photos", or an app's id.
    struct Group {
        QString id;
        QString title;
        QString symbol;
        std::vector<Candidate> candidates;
        bool enabled = true;
        bool operator==(const Group &) const = default;
    };

    static constexpr std::array<int, 7> keepChoices{7, 14, 30, 60, 90, 180, 365};

    // Reads the kept days from the settings; starts nothing. The copies here are looked at
    // on `disk`, a queue of the model's own when none is given.
    explicit FreeUpSpaceModel(ConnectedDevice &device, std::shared_ptr<mtpkit::SerialQueue> disk = nullptr);

    FollowedPhone phone;
    // The phone's connection the latest task started on.
    QPointer<ConnectedDevice> device;

    int keepDays() const { return keepDays_; }
    // Another value is stored and scanned for.
    void setKeepDays(int days);
    const std::vector<Group> &groups() const { return groups_; }
    bool nothingBackedUp() const { return nothingBackedUp_; }
    // "Back Up Photos" and/or "Back Up Apps" when their folder here is missing.
    const std::vector<QString> &unreachable() const { return unreachable_; }
    const Phase &phase() const { return phase_; }
    long long filesChecked() const { return filesChecked_; }
    int deletedCount() const { return deletedCount_; }

    // The candidates of the enabled groups, in order.
    std::vector<Candidate> chosen() const;
    std::uint64_t chosenBytes() const;
    void setEnabled(const QString &id, bool enabled);

    // Cancels the task under way and scans anew.
    void scan();
    // Checks and deletes the chosen files in a new task, without cancelling the one held.
    // The files found on a connection that has since ended are not deleted: the phone back
    // on a new one is scanned anew instead.
    void deleteChosen();
    // Stops the task under way.
    void cancel();

signals:
    void keepDaysChanged();
    void groupsChanged();
    void nothingBackedUpChanged();
    void unreachableChanged();
    void phaseChanged();
    void filesCheckedChanged();
    void deletedCountChanged();

private:
    struct Scan;
    struct Deletion;
    enum class Outcome { deleted, kept };

    void setGroups(std::vector<Group> groups);
    void setNothingBackedUp(bool nothing);
    void addUnreachable(const QString &tool);
    void setPhase(Phase phase);
    void setFilesChecked(long long count);
    void setDeletedCount(int count);
    // The storage with this shown name, else the phone's first; none without storages.
    std::optional<mtpkit::MTPStorage> storage(const QString &named) const;
    // Starts `body` as the model's task; `cancelHeld` stops the one held first.
    void startTask(bool cancelHeld, StoredTask::Body body);
    bool isLatest(std::uint64_t run) const { return run == runs; }

    static QCoro::Task<> runScan(std::weak_ptr<FreeUpSpaceModel> weak, std::uint64_t run,
                                 std::stop_token stop);
    QCoro::Task<> scanSources(Scan &scan);
    QCoro::Task<> scanPhotos(Scan &scan);
    QCoro::Task<> scanApps(Scan &scan);
    QCoro::Task<std::vector<mtpkit::MTPObject>> listing(Scan &scan, std::uint32_t storage,
                                                        std::uint32_t folder);
    QCoro::Task<> collect(Scan &scan, std::uint32_t storage, std::uint32_t parent, std::filesystem::path mac,
                          QString phonePath, Group &group);
    // A phone entry's copy below a folder here, with the size of the regular file there;
    // none where there is none.
    struct Copy {
        std::filesystem::path path;
        std::optional<std::uint64_t> size;
    };
    // The copies of `entries` below `mac`, in their order: a folder's at its name here, a
    // file's where it was saved, also under the name an earlier build gave it.
    QCoro::Task<std::vector<Copy>> copiesOf(Scan &scan, std::filesystem::path mac,
                                            std::vector<mtpkit::MTPObject> entries);
    QCoro::Task<bool> isThere(Scan &scan, std::filesystem::path folder);
    void visit(Scan &scan, const mtpkit::MTPObject &file, std::filesystem::path mac,
               std::optional<std::uint64_t> copySize, const QString &phonePath, Group &group);

    static QCoro::Task<> runDeletion(std::weak_ptr<FreeUpSpaceModel> weak, std::uint64_t run,
                                     std::vector<Candidate> list, std::stop_token stop);
    // Checks and deletes each file in turn; the phone's errors are thrown.
    QCoro::Task<> deleteEach(const std::vector<Candidate> &list, std::stop_token stop, Deletion &done);
    // Deletes the phone file when its copy still matches; the phone's errors are thrown.
    static QCoro::Task<Outcome> deleteIfCopied(const Candidate &candidate,
                                               std::shared_ptr<mtpkit::MTPDevice> mtp,
                                               std::shared_ptr<mtpkit::SerialQueue> disk,
                                               std::stop_token stop);
    // Removes the deleted files from the groups, and the groups left empty.
    void prune(const std::set<std::uint32_t> &deleted);
    void refreshBrowsers() const;

    int keepDays_ = 30;
    std::vector<Group> groups_;
    bool nothingBackedUp_ = false;
    std::vector<QString> unreachable_;
    Phase phase_;
    long long filesChecked_ = 0;
    ShownCount checked;
    int deletedCount_ = 0;
    StoredTask task;
    std::shared_ptr<mtpkit::SerialQueue> disk;
    // The connection the groups were found on.
    QPointer<ConnectedDevice> scannedOn;
    // Which start the latest task was: an earlier one changes nothing once replaced.
    std::uint64_t runs = 0;
};

} // namespace corvane
