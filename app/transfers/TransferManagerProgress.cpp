/*
 * Passes progress calls straight on to the publisher and keeps, for each phone, the stop callbacks
 * of its scans, filed under a fresh ID that the scan hands back when it ends.
 */
#include "app/transfers/TransferManager.h"

#include "app/transfers/detail/ProgressPublisher.h"

namespace corvane {

bool TransferManager::lightLoad() const { return publisher->lightLoad(); }

void TransferManager::publishProgress() { publisher->publish(); }

void TransferManager::setLooking(std::optional<QString> text, std::optional<std::uint64_t> device) {
    publisher->setLooking(std::move(text), device);
}

void TransferManager::setAlreadyPresent(int files, std::uint64_t bytes) {
    publisher->setAlreadyPresent(files, bytes);
}

QUuid TransferManager::registerScan(std::uint64_t device, std::function<void()> stop) {
    const QUuid id = QUuid::createUuid();
    scans[device][id] = std::move(stop);
    return id;
}

void TransferManager::endScan(const QUuid &id, std::uint64_t device) {
    const auto found = scans.find(device);
    if (found == scans.end())
        return;
    found->second.erase(id);
    // A phone without scans keeps no empty entry, so the keys of `scans` name just the phones
    // being scanned.
    if (found->second.empty())
        scans.erase(found);
}

} // namespace corvane
