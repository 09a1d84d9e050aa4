#pragma once

#include <QList>
#include <QString>

#include "app/transfers/TransferManager.h"
#include "app/transfers/TransferRecord.h"
#include "app/ui/transfers/TransferRowValues.h"

#include <map>
#include <optional>
#include <vector>

namespace corvane {

class TransferHistory;

// What the transfers panel shows of one phone (of every phone without a key), read from
// the queue and the history in one go. The panel compares each new snapshot with the one
// it shows and redraws only when they differ.
struct TransfersSnapshot {
    static constexpr int upcomingLimit = 20;
    static constexpr int finishedLimit = 100;
    static constexpr qsizetype pastLimit = 100;

    // Running items, then queued ones in queue order.
    std::vector<TransferManager::Item> active;
    // Finished items, the most recently finished first.
    std::vector<TransferManager::Item> latest;
    // The row values of every item above, by the item object's identity.
    std::map<const TransferItem *, TransferRowValues> rows;
    TransferManager::Totals totals;
    // Some failed item of the phone (of any phone without a key) could be copied again.
    bool hasRetryable = false;
    // The newest records of the phone's history, oldest first, but those of items still
    // queued or running.
    QList<TransferRecord> past;

    static TransfersSnapshot of(const TransferManager &transfers, const TransferHistory &history,
                                const std::optional<QString> &key);

    // Whether this snapshot shows the same as `other`: the cheap tests first, the row
    // values last.
    bool showsTheSameAs(const TransfersSnapshot &other) const;
};

} // namespace corvane
