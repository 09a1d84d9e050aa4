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

// Whether `item` writes the file `copy` writes: the very file here it names, or the phone
// file it sends; a copy the other way of the same phone file writes elsewhere.
bool writesItsFile(const TransferItem &item, const PlannedCopy &copy) {
    if (copy.destination)
        return item.exactDestination() == copy.destination;
    if (copy.phoneFile)
        return item.direction == TransferItem::Direction::upload;
    return true;
}

// Whether the finished `item` copied the source of `copy` as it is now: a file edited
// since, whatever its size, is copied again.
bool copiedAsItIsNow(const TransferItem &item, const PlannedCopy &copy) {
    if (item.direction == TransferItem::Direction::upload)
        return item.totalBytes() == copy.bytes && item.sourceModified == copy.modified;
    return item.object() && item.object()->size == copy.bytes && item.object()->modified == copy.modified;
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

PendingCopies::Found PendingCopies::of(const PlannedCopy &copy) const {
    if (copy.destination)
        if (const auto here = queuedHere.find({copy.phonePath, *copy.destination}); here != queuedHere.end())
            return {Standing::queuedWithIt, here->second};
    if (copy.phoneFile)
        if (const auto there = sentThere.find(copy.phoneFile->toCaseFolded()); there != sentThere.end())
            return {Standing::queuedWithIt, there->second};
    const auto found = byPath.find(copy.phonePath);
    if (found == byPath.end())
        return {};
    std::shared_ptr<TransferItem> completed;
    std::shared_ptr<TransferItem> sent;
    for (const std::shared_ptr<TransferItem> &item : found->second) {
        if (!writesItsFile(*item, copy))
            continue;
        if (TransferManager::isPending(*item))
            return {Standing::onItsWay, item};
        if (item->state().kind != TransferItem::State::Kind::completed || !copiedAsItIsNow(*item, copy))
            continue;
        completed = item;
        if (item->direction == TransferItem::Direction::upload)
            sent = item;
    }
    // Only a copy that names its file can be found whole there; the file may have gone since.
    if (completed && copy.destination && holds(*copy.destination, copy.bytes))
        return {Standing::alreadyHere, completed};
    // This very file was just sent to that phone file: sending it again would meet it there.
    if (sent && copy.phoneFile)
        return {Standing::alreadyHere, sent};
    return {};
}

void PendingCopies::queued(const PlannedCopy &copy, const std::shared_ptr<TransferItem> &item) {
    if (copy.destination)
        queuedHere[{copy.phonePath, *copy.destination}] = item;
    if (copy.phoneFile)
        sentThere[copy.phoneFile->toCaseFolded()] = item;
}

} // namespace corvane
