#include "app/foldersync/PlannedFiles.h"

#include "app/transfers/TransferItem.h"
#include "app/transfers/TransferManager.h"

namespace corvane {

void PlannedFiles::handedOver(const QString &path, const std::shared_ptr<TransferItem> &item) {
    started = true;
    items[path] = item;
}

QSet<QString> PlannedFiles::claimed() const {
    if (!started)
        return paths;
    // A copy that failed, was stopped or was removed leaves its file to whichever pair
    // plans it next; a finished one is in the pair's record by now.
    QSet<QString> onTheirWay;
    for (const auto &[path, held] : items)
        if (const std::shared_ptr<TransferItem> item = held.lock(); item && TransferManager::isPending(*item))
            onTheirWay.insert(path);
    return onTheirWay;
}

} // namespace corvane
