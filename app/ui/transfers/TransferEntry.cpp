/*
 * Merges finished queue items and history records into the one list the panel shows. Items go in
 * first and their IDs are noted, so that a record of the same transfer is skipped; the list is
 * then sorted and cut.
 */
#include "app/ui/transfers/TransferEntry.h"

#include "app/ui/transfers/TransfersPanelTexts.h"
#include "app/ui/transfers/TransfersSnapshot.h"

#include <algorithm>

namespace corvane {

std::vector<TransferEntry> TransferEntry::finished(const TransfersSnapshot &snapshot, HistoryPeriod period,
                                                   bool rememberHistory, mtpkit::Date now) {
    std::vector<TransferEntry> entries;
    std::set<QUuid> itemIDs;
    for (const TransferManager::Item &item : snapshot.latest) {
        // An item without a finish time counts as finished now.
        const mtpkit::Date date = item->finishedAt().value_or(now);
        if (!TransfersPanelTexts::contains(period, date, now))
            continue;
        // Noted only after the period test, so an item that is filtered out does not hide its
        // record.
        itemIDs.insert(item->id);
        entries.push_back({.id = item->id, .date = date, .item = item, .record = std::nullopt});
    }
    if (rememberHistory)
        for (const TransferRecord &record : snapshot.past)
            if (!itemIDs.contains(record.id) && TransfersPanelTexts::contains(period, record.finishedAt, now))
                entries.push_back(
                    {.id = record.id, .date = record.finishedAt, .item = nullptr, .record = record});
    // Stability keeps items ahead of records with the same date, as they were added first.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const TransferEntry &a, const TransferEntry &b) { return a.date > b.date; });
    // Cutting after the sort drops the oldest: of 130 entries, the last 30 go.
    if (entries.size() > shownLimit)
        entries.resize(shownLimit);
    return entries;
}

std::set<QUuid> TransferEntry::idsOf(const std::vector<TransferEntry> &entries) {
    std::set<QUuid> ids;
    for (const TransferEntry &entry : entries)
        ids.insert(entry.id);
    return ids;
}

} // namespace corvane
