#include "app/ui/transfers/TransfersSnapshot.h"

#include "app/transfers/TransferHistory.h"

#include <algorithm>

namespace corvane {

namespace {

bool sameItems(const std::vector<TransferManager::Item> &a, const std::vector<TransferManager::Item> &b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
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
    snapshot.hasRetryable = transfers.retryableCount() > 0;
    if (key) {
        const auto found = history.records().find(*key);
        if (found != history.records().end())
            snapshot.past = found->second.size() > pastLimit ? found->second.last(pastLimit) : found->second;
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
