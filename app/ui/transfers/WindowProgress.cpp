/*
 * Narrows the queue's progress to the given phones by collecting their ids and history keys for
 * progressOf.
 */
#include "app/ui/transfers/WindowProgress.h"

#include "app/phones/ConnectedDevice.h"

namespace corvane::WindowProgress {

// The pointers must not be null, as they are dereferenced unchecked.
std::set<std::uint64_t> phoneIDs(const std::vector<ConnectedDevice *> &phones) {
    std::set<std::uint64_t> ids;
    for (const ConnectedDevice *phone : phones)
        ids.insert(phone->id());
    return ids;
}

TransferManager::Progress of(const TransferManager &transfers, const std::vector<ConnectedDevice *> &phones) {
    // Phones that share a history key add it once.
    std::set<QString> keys;
    for (const ConnectedDevice *phone : phones)
        keys.insert(phone->historyKey());
    return transfers.progressOf(phoneIDs(phones), keys);
}

} // namespace corvane::WindowProgress
