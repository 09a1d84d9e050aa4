#include "app/autocopy/PendingCopies.h"

#include "app/transfers/TransferItem.h"
#include "app/transfers/TransferManager.h"

#include <filesystem>
#include <system_error>

namespace corvane {

namespace {

// A regular file of this size at `path`; anything unreadable counts as absent.
bool holds(const std::filesystem::path &path, std::uint64_t bytes) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(path, error)))
        return false;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    return !error && size == bytes;
}

} // namespace

PendingCopies::PendingCopies(const TransferManager &transfers, const QString &deviceKey) {
    for (const std::shared_ptr<TransferItem> &item : transfers.items()) {
        if (item->deviceKey() != deviceKey)
            continue;
        byPath[item->phonePath()].push_back(item);
        anyPending = anyPending || TransferManager::isPending(*item);
    }
}

PendingCopies::Standing PendingCopies::of(const PlannedCopy &copy) const {
    const auto found = byPath.find(copy.phonePath);
    if (found == byPath.end())
        return Standing::toQueue;
    bool completedThere = false;
    for (const std::shared_ptr<TransferItem> &item : found->second) {
        if (copy.destination && item->exactDestination() != copy.destination)
            continue;
        if (TransferManager::isPending(*item))
            return Standing::onItsWay;
        completedThere = completedThere || item->state().kind == TransferItem::State::Kind::completed;
    }
    // Only a copy that names its file can be found whole there; the file may have gone since.
    return completedThere && copy.destination && holds(*copy.destination, copy.bytes) ? Standing::alreadyHere
                                                                                      : Standing::toQueue;
}

} // namespace corvane
