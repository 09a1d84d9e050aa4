#pragma once

#include <QUuid>

#include "app/transfers/HistoryPeriod.h"
#include "app/transfers/TransferManager.h"
#include "app/transfers/TransferRecord.h"

#include "MTPKit/codec/Date.h"

#include <optional>
#include <set>
#include <vector>

namespace corvane {

struct TransfersSnapshot;

// One line of the transfers panel's finished list: a finished item the queue still holds,
// or a record of the phone's history. Exactly one of the two is set.
struct TransferEntry {
    static constexpr std::size_t shownLimit = 100;

    QUuid id;
    mtpkit::Date date;
    TransferManager::Item item;
    std::optional<TransferRecord> record;

    // The entries the panel lists for `period`, newest first, at most 100: the finished
    // items, then (while the history is remembered) the records that are not also an item
    // listed; items first among equal dates. Clear removes exactly these.
    static std::vector<TransferEntry> finished(const TransfersSnapshot &snapshot, HistoryPeriod period,
                                               bool rememberHistory, mtpkit::Date now);

    static std::set<QUuid> idsOf(const std::vector<TransferEntry> &entries);
};

} // namespace corvane
