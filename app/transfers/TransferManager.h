#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include "app/platform/VolumeRoots.h"
#include "app/transfers/MacDrive.h"
#include "app/transfers/TransferItem.h"

#include "MTPKit/codec/Date.h"
#include "MTPKit/codec/MTPObject.h"

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <vector>

namespace mtpkit {
class MTPDevice;
}

namespace corvane {

class ConnectedDevice;
class CopyPlanner;
class DestinationReservations;
class DriveWatch;
class FileDownload;
class PartialFiles;
class PartialJournal;
class PhoneScans;
class ProgressPublisher;
class Rebinder;
class TakenNames;
class TransferAttempt;
class TransferHost;
class TransferQueue;
class TransferRunner;

// The one transfer queue of the application: every copy between a phone and this computer,
// of every phone, is an item listed here. Each phone has its own queue and, while it has
// work, a worker that copies two of its files at a time; phones work side by side. The
// manager keeps counters, per-phone totals and the published progress in step with every
// state change of its items. Main thread only.
class TransferManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::vector<std::shared_ptr<corvane::TransferItem>> items READ items NOTIFY itemsChanged)
    Q_PROPERTY(corvane::TransferManager::Progress progress READ progress NOTIFY progressChanged)

public:
    using Item = std::shared_ptr<TransferItem>;

    // The summary of all transfers that the interface shows.
    struct Progress {
        int active = 0;                 // queued or running items
        std::uint64_t activeBytes = 0;  // their sizes
        std::uint64_t doneBytes = 0;    // copied in the current batch
        double fraction = 0;            // share of the batch done, 0 to 1
        std::optional<QString> folder;  // label of the first running item
        bool hasRetryable = false;      // some failed item can be retried
        std::optional<QString> looking; // a phone scan's progress line
        int copied = 0;                 // items completed in the current batch
        int alreadyFiles = 0;           // files a scan found already in place
        std::uint64_t alreadyBytes = 0; // and their bytes
        std::set<std::uint64_t> pausedPhones;
        double bytesPerSecond = 0; // over the last 60 s
        std::optional<mtpkit::Date> finishesAt;

        // Doubles compare numerically, so a NaN always makes a change.
        bool operator==(const Progress &) const = default;
    };

    // How many items are queued or running and the sum of their sizes.
    struct Totals {
        int count = 0;
        std::uint64_t bytes = 0;
        bool operator==(const Totals &) const = default;
    };

    static constexpr std::size_t queueCompactionHead = 4096;
    static constexpr int trimAboveCompleted = 3000;
    static constexpr int trimKeepsCompleted = 2000;
    static constexpr int lightLoadItems = 200;
    static constexpr mtpkit::Seconds lightTick{0.25};
    static constexpr mtpkit::Seconds heavyTick{3.0};
    static constexpr mtpkit::Seconds speedWindow{60.0};
    static constexpr mtpkit::Seconds speedWarmUp{5.0};
    // The deepest phone folder a planned download follows.
    static constexpr int maxFolderDepth = 256;

    // Without a journal the manager makes the application's own. Drives are looked up
    // under `roots`.
    explicit TransferManager(std::shared_ptr<PartialJournal> journal = nullptr, VolumeRoots roots = {},
                             QObject *parent = nullptr);
    ~TransferManager() override;

    PartialJournal &journal() const { return *journal_; }

    // The app model, which the manager asks for phones and tells of finished items. With
    // none, the manager finds no phone and tells nobody. The host outlives the manager or
    // is unset first.
    void setHost(TransferHost *host) { host_ = host; }

    // A copy every run performs in place of the manager's own download and upload: tests
    // and benchmarks of the queue give a stand-in.
    void setAttempt(std::shared_ptr<TransferAttempt> attempt);

    const std::vector<Item> &items() const { return items_; }
    const Progress &progress() const;
    // The progress of the phones with these IDs and history keys alone, for a window that
    // shows only its own phones.
    Progress progressOf(const std::set<std::uint64_t> &devices, const std::set<QString> &deviceKeys) const;

    // Lists and queues one prepared item, and starts its phone's worker.
    void add(const Item &item);
    // The external drive of the item's file on this computer, looked up once per folder.
    std::optional<MacDrive> drive(const TransferItem &item);

    // Deletes the partial file of every listed item while it is still the recorded file;
    // called at quit.
    void discardPartials();

    // --- Queueing ---

    // The phone folder text of an object, as the browser shows it.
    using PhoneFolderOf = std::function<QString(const mtpkit::MTPObject &)>;

    // Plans the objects one after the other in a task of its own and returns at once: a file
    // becomes a queued download, a folder a folder here with its files queued depth first.
    // An object that cannot be planned is listed as a failed item.
    void enqueueDownloads(const std::vector<mtpkit::MTPObject> &objects, const ConnectedDevice &from,
                          const std::filesystem::path &to, const PhoneFolderOf &phoneFolder);
    // Plans the files and folders one after the other in a task of its own and returns at
    // once. Each gets a name free among `existingNames` (what the phone folder holds) and
    // the names picked before it.
    void enqueueUploads(const std::vector<std::filesystem::path> &urls, const ConnectedDevice &to,
                        std::uint32_t storage, std::uint32_t parent, const QString &phoneFolder,
                        const std::set<QString> &existingNames);
    // Lists an item that has already finished with the outcome of `error`.
    void addFailed(TransferItem::Direction direction, const ConnectedDevice &device, const QString &name,
                   std::exception_ptr error);
    // Plans one object and waits until its files have finished: the downloaded file, or the
    // folder made for a phone folder. Throws TransferError with the first failed file's
    // text, or the cancellation error when one was cancelled or `stop` was stopped.
    QCoro::Task<std::filesystem::path> download(mtpkit::MTPObject object, const ConnectedDevice &from,
                                                std::filesystem::path into, QString phoneFolder,
                                                std::stop_token stop = {});
    // A place in `folder` for `name` (made safe) where nothing is yet, not even a link.
    // Throws the error of a place that cannot be looked at (a path too long, say).
    static std::filesystem::path uniqueURL(const std::filesystem::path &folder, const QString &name);
    // A phone name cleaned and free among `avoiding`, compared as the phone compares names:
    // ignoring case, composed.
    static QString uniqueName(const QString &proposed, const std::set<QString> &avoiding);
    // The same among names folded once, for a caller that picks many names in one folder.
    static QString uniqueName(const QString &proposed, const TakenNames &taken);
    // The hidden partial file beside `target` that the item downloads into: "." + the
    // target's name + "." + the item's ID + "-" + its token when it has one +
    // ".corvane-part", the name cut to fit 255 units and 255 bytes.
    static QString partialName(const TransferItem &item, const std::filesystem::path &target);

    // --- Phone loss and resumption ---

    // Stops the phone's scans and worker and fails its active items as cut off by `reason`.
    void deviceDisconnected(std::uint64_t deviceID, const QString &reason);
    // The phone's items a disconnect cut off that have not finished since: failed ones.
    std::vector<Item> interrupted(const ConnectedDevice &device) const;
    // Binds those items to the phone's new connection one after the other and queues them.
    // Should the phone go again meanwhile, those not yet bound stay cut off, for its return.
    void resumeInterrupted(ConnectedDevice &device);
    // Ends those items for good, as the phone is back and nothing resumes them: their
    // partial files go and their destinations are free for copies made anew.
    void abandonInterrupted(const ConnectedDevice &device);
    // Finds the item's object or folder again on `device` and queues it, or fails it.
    QCoro::Task<> rebind(Item item, QPointer<ConnectedDevice> device);
    // The user's Retry of a failed item. A download on a ready phone is found again by its
    // phone path first, so that it copies the file as the phone has it now.
    void retry(const Item &item);

    // --- Queue and workers ---

    void pause(const std::set<std::uint64_t> &devices);
    void resume(const std::set<std::uint64_t> &devices);
    void pauseAll();
    void resumeAll();
    // A queued item ends cancelled at once, as does one a disconnect cut off that waits for
    // its phone; a running one when its copy has stopped.
    void cancel(const Item &item);
    // Stops the scans, cancels the active items and lifts the pause of the phone with this
    // history key, or of every phone.
    void cancelAll(const std::optional<QString> &deviceKey);
    // Takes the finished items with these IDs off the list; active ones stay.
    void remove(const std::set<QUuid> &ids);
    void clearFinished(const std::optional<QString> &deviceKey);

    // The running items, then the next queued ones up to `limit` in all.
    std::vector<Item> upcoming(const std::optional<QString> &deviceKey, int limit) const;
    // The most recently finished items, newest first, each once.
    std::vector<Item> latestFinished(const std::optional<QString> &deviceKey, int limit) const;
    Totals activeTotals(const std::optional<QString> &deviceKey) const;
    // Active items that are not part of a copy run.
    int chosenByHand(const std::optional<QString> &deviceKey) const;
    // The phone's items on their way, by phone path: the active ones, and with
    // "resumeTransfers" on those a disconnect cut off.
    std::map<QString, Item> pendingItems(const QString &deviceKey) const;
    // Whether the item is on its way: active, or cut off by a disconnect while transfers resume.
    static bool isPending(const TransferItem &item);

    // --- Progress and scans ---

    // No scan line, some work, and at most 200 items active and completed in the batch.
    bool lightLoad() const;
    // Recomputes and publishes the snapshot, and keeps the ticker alive while there is work.
    void publishProgress();
    // Shows (or with none, clears) a phone scan's progress line.
    void setLooking(std::optional<QString> text, std::optional<std::uint64_t> device);
    void setAlreadyPresent(int files, std::uint64_t bytes);
    // A running scan of a phone, stopped by a cancel-all or the phone's loss.
    QUuid registerScan(std::uint64_t device, std::function<void()> stop);
    void endScan(const QUuid &id, std::uint64_t device);
    bool isScanning(std::uint64_t device) const;

    // Starts watching drives being mounted and unmounted; called once.
    void watchDrives();
    // Each finds out by itself which items' drives went or came back.
    void driveUnmounted();
    void driveMounted();

    // The outcome of a copy's error: cancelled for a cancellation, failed with its text
    // otherwise.
    static TransferItem::State state(std::exception_ptr error);
    // The progress label of an item: its group, else the phone folder that holds its file.
    static QString folderName(const TransferItem &item);

    // --- What the state bookkeeping keeps, for the interface and tests ---

    int activeCount() const;
    int retryableCount() const;
    // The failed items of the phone with this history key that can be retried.
    int retryableCount(const QString &deviceKey) const;
    std::uint64_t pendingBytes() const;
    int completedCount() const;
    std::uint64_t completedBytes() const;
    int completedInList() const { return completedInList_; }
    const std::vector<Item> &running() const;
    const std::vector<Item> &finishedLog() const { return finishedLog_; }
    const std::set<std::uint64_t> &pausedPhones() const;
    const std::optional<QString> &lookingAt() const;
    // A phone's queue and the index of its first entry not yet examined; none when the
    // phone has no queue.
    const std::vector<Item> *queue(std::uint64_t device) const;
    std::size_t head(std::uint64_t device) const;
    bool hasWorker(std::uint64_t device) const;

signals:
    void itemsChanged();
    void progressChanged();

private:
    friend class DriveWatch;
    friend class TransferItem;
    friend struct TransferManagerProbe;

    // Called by an item on every real change of its state, by add with no old state and by
    // remove with no new state.
    void stateChanged(const Item &item, const std::optional<TransferItem::State> &from,
                      const std::optional<TransferItem::State> &to);
    // Puts the item on the list, owned by this manager.
    void list(const Item &item);
    // Lists an item that has finished already.
    void addFinished(const Item &item);
    void trimCompleted();
    void setItems(std::vector<Item> items);
    bool belongs(const TransferItem &item, const std::optional<QString> &deviceKey) const;
    bool isPhoneOf(std::uint64_t device, const QString &deviceKey) const;
    // Stops the scans of every phone that `stops` picks.
    void stopScans(const std::function<bool(std::uint64_t device)> &stops);
    // The attached phone with this device ID, as the host knows it.
    ConnectedDevice *phone(std::uint64_t device) const;
    bool isAttached(std::uint64_t device) const;
    // Tells the host that the item has finished.
    void reportFinished(const Item &item);
    // Tells the host that an object was made in this phone folder.
    void madeOnPhone(std::uint64_t device, std::uint32_t storage, std::uint32_t parent,
                     const std::optional<mtpkit::MTPObject> &made);
    // Ends a queued item cancelled.
    void cancelQueued(const Item &item);
    // Puts a finished item back into its phone's queue for a fresh copy.
    void requeue(const Item &item);
    // Plans the folder of a folder download's row again, found as `folder` on `device`.
    void planAgain(const Item &row, const mtpkit::MTPObject &folder, ConnectedDevice &device);
    // Lets go of the item's destination; the items that waited for it are queued again.
    void release(const Item &item);

    std::vector<Item> items_;
    std::shared_ptr<PartialJournal> journal_;
    TransferHost *host_ = nullptr;
    // Each part comes after the parts it works with, so that none outlives what it uses.
    const std::unique_ptr<PhoneScans> scans;
    const std::unique_ptr<TransferQueue> queue_;
    const std::unique_ptr<ProgressPublisher> publisher;
    const std::unique_ptr<DestinationReservations> reservations;
    const std::unique_ptr<DriveWatch> drives;
    const std::unique_ptr<PartialFiles> partials;
    const std::unique_ptr<FileDownload> fileDownload;
    const std::unique_ptr<TransferRunner> runner;
    const std::unique_ptr<CopyPlanner> planner;
    const std::unique_ptr<Rebinder> rebinder;
    std::vector<Item> finishedLog_;
    int completedInList_ = 0;
};

} // namespace corvane
