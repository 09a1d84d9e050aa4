/*
 * Gathers the panel's state in one pass: totals, a capped list of active items, a capped list of
 * finished ones, the row values of both and the phone's past records. The static function fills a
 * fresh snapshot, and showsTheSameAs weighs two of them against each other. Row values come last
 * because they are read from the items just listed.
 */
#include "app/ui/transfers/TransfersSnapshot.h"

#include "app/transfers/TransferHistory.h"

#include <algorithm>
#include <set>

namespace corvane {

namespace {

bool sameItems(const std::vector<TransferManager::Item> &a, const std::vector<TransferManager::Item> &b) {
    // Both end iterators are given, so a shorter list never passes as the start of a longer one.
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

// The newest records but those of copies still on their way: a copy cut off by its phone
// and queued again keeps the record of the cut until it finishes, and its row in the queue
// stands for it alone.
QList<TransferRecord> pastOf(const QList<TransferRecord> &records, const std::set<QUuid> &onTheirWay) {
    if (onTheirWay.empty())
        return records.size() > TransfersSnapshot::pastLimit ? records.last(TransfersSnapshot::pastLimit)
                                                             : records;
    // Walks back from the newest record and prepends, which keeps the result oldest first. Skipped
    // records don't count towards the limit: of 103 records with 2 on their way, the newest 100 of
    // the other 101 are returned.
    QList<TransferRecord> past;
    for (auto record = records.crbegin();
         record != records.crend() && past.size() < TransfersSnapshot::pastLimit; ++record)
        if (!onTheirWay.contains(record->id))
            past.prepend(*record);
    return past;
}

// Looks through the whole queue rather than snapshot.active, which stops at 20 items: the record
// of the 30th waiting copy has to be left out too.
std::set<QUuid> activeIDs(const TransferManager &transfers, const QString &key) {
    std::set<QUuid> ids;
    for (const TransferManager::Item &item : transfers.items())
        if (item->state().isActive() && item->deviceKey() == key)
            ids.insert(item->id);
    return ids;
}

std::optional<QUuid> lastID(const QList<TransferRecord> &records) {
    if (records.isEmpty())
        return std::nullopt;
    return records.last().id;
}

} // namespace

TransfersSnapshot TransfersSnapshot::of(const TransferManager &transfers, const TransferHistory &history,
                                        const std::optional<QString> &key) {
    TransfersSnapshot snapshot;
    snapshot.totals = transfers.activeTotals(key);
    snapshot.active = transfers.upcoming(key, upcomingLimit);
    snapshot.latest = transfers.latestFinished(key, finishedLimit);
    snapshot.hasRetryable = (key ? transfers.retryableCount(*key) : transfers.retryableCount()) > 0;
    // Records are looked up by phone, so without a key the past stays empty, as it does for a
    // phone with no history.
    if (key) {
        const auto found = history.records().find(*key);
        if (found != history.records().end())
            snapshot.past = pastOf(found->second, activeIDs(transfers, *key));
    }
    for (const auto *items : {&snapshot.active, &snapshot.latest})
        for (const TransferManager::Item &item : *items)
            snapshot.rows.insert_or_assign(item.get(), TransferRowValues::of(*item));
    return snapshot;
}

bool TransfersSnapshot::showsTheSameAs(const TransfersSnapshot &other) const {
    return sameItems(active, other.active) && sameItems(latest, other.latest) && totals == other.totals &&
           hasRetryable == other.hasRetryable && lastID(past) == lastID(other.past) &&
           past.size() == other.past.size() && rows == other.rows;
}

} // namespace corvane
