#pragma once

#include <QObject>
#include <QPointer>

#include "app/transfers/TransferManager.h"

#include <qcoro/qcorotask.h>

#include <deque>
#include <map>
#include <optional>
#include <set>
#include <stop_token>
#include <vector>

namespace corvane {

// The counters every state change of an item keeps in step, and the progress snapshot
// published from them: on a change that the interface must see at once, and by a ticker
// while there is work. Main thread only.
class ProgressPublisher : public QObject {
    Q_OBJECT

public:
    using Item = TransferManager::Item;
    using Progress = TransferManager::Progress;
    using Totals = TransferManager::Totals;

    // `pausedPhones` is read at every publication; it outlives the publisher.
    explicit ProgressPublisher(const std::set<std::uint64_t> &pausedPhones);
    // Wakes the ticker, which ends as it finds the publisher gone.
    ~ProgressPublisher() override;

    // Counts an item's change of state: none before it was listed, none after it was removed.
    void count(const Item &item, const std::optional<TransferItem::State> &from,
               const std::optional<TransferItem::State> &to);
    // Whether the published snapshot no longer tells whether there is work or something to retry.
    bool stale() const;

    bool lightLoad() const;
    void publish();
    const Progress &progress() const { return progress_; }

    void setLooking(std::optional<QString> text, std::optional<std::uint64_t> device);
    // Shows `to` (none: takes the line away) for the phone when the line shown is `from`
    // for that phone (none: no line at all), and tells whether it did: a copy being
    // planned shows what it looks at without hiding or ending a scan's line. A line shown
    // while nothing is on its way starts a new batch.
    bool swapLooking(const std::optional<QString> &from, const std::optional<QString> &to,
                     std::uint64_t device);
    const std::optional<QString> &looking() const { return lookingAt; }
    const std::optional<std::uint64_t> &lookingDevice() const { return lookingDevice_; }
    void setAlreadyPresent(int files, std::uint64_t bytes);

    Totals totals(const std::optional<QString> &deviceKey) const;
    // The progress of the phones with these IDs and history keys alone: their part of the
    // batch, a scan of one of them, their speed as last published.
    Progress progressOf(const std::set<std::uint64_t> &devices, const std::set<QString> &deviceKeys) const;
    int activeCount() const { return activeCount_; }
    int retryableCount() const { return retryableCount_; }
    int retryableCount(const QString &deviceKey) const;
    std::uint64_t pendingBytes() const { return pendingBytes_; }
    int completedCount() const { return completedCount_; }
    std::uint64_t completedBytes() const { return completedBytes_; }
    const std::vector<Item> &running() const { return running_; }

signals:
    void changed();

private:
    using Samples = std::deque<std::pair<mtpkit::Date, std::uint64_t>>;
    // What a snapshot is made of, for every phone or for some.
    struct Share {
        int active = 0;
        std::uint64_t pendingBytes = 0;
        int retryable = 0;
        Totals completed;
        std::uint64_t runningBytes = 0;
        int alreadyFiles = 0;
        std::uint64_t alreadyBytes = 0;
        std::optional<QString> folder;
        std::optional<QString> looking;
        std::set<std::uint64_t> pausedPhones;
    };
    static Progress progressFrom(const Share &share, double bytesPerSecond, mtpkit::Date now);
    // Bytes a second over the samples, once they span the warm-up; 0 before.
    static double speedOf(const Samples &samples);
    // Adds a sample at `now` and lets go of those older than the speed window.
    static void sample(Samples &samples, mtpkit::Date now, std::uint64_t doneBytes);

    static QCoro::Task<> tick(QPointer<ProgressPublisher> publisher, std::stop_token stop);
    void endBatch();
    void startBatch();
    void setProgress(Progress next);

    const std::set<std::uint64_t> &pausedPhones;
    int activeCount_ = 0;
    std::map<QString, Totals> activeByPhone;
    int retryableCount_ = 0;
    std::map<QString, int> retryableByPhone;
    // Items completed in the batch and their bytes, by phone, as the totals below.
    std::map<QString, Totals> completedByPhone;
    std::uint64_t pendingBytes_ = 0;
    int completedCount_ = 0;
    std::uint64_t completedBytes_ = 0;
    std::vector<Item> running_;
    // Queued downloads that keep a partial file: their bytes here count as copied.
    std::vector<Item> partlyHere;
    int alreadyFiles = 0;
    std::uint64_t alreadyBytes = 0;
    std::optional<QString> lookingAt;
    std::optional<std::uint64_t> lookingDevice_;
    // The phone whose scan found the files already present.
    std::optional<std::uint64_t> alreadyDevice;
    Progress progress_;
    mtpkit::Date publishedAt;
    std::optional<QCoro::Task<>> ticker;
    // Asked when the publisher goes, so that a ticker asleep then does not sleep for good.
    std::stop_source tickerStop;
    Samples speedSamples;
    std::map<QString, Samples> speedSamplesByPhone;
};

} // namespace corvane
