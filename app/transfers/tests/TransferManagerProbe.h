#pragma once

#include "app/transfers/MadePartial.h"
#include "app/transfers/TransferManager.h"

#include <map>
#include <optional>
#include <vector>

namespace corvane {

// What tests see and do of the manager's inner workings: the drive handling a run calls,
// the notice's handler, the reservations and the cached drives of folders.
struct TransferManagerProbe {
    using Item = TransferManager::Item;

    static void driveLost(TransferManager &manager, const MacDrive &drive, const std::vector<Item> &items) {
        manager.driveLost(drive, items);
    }
    static void cancelCopies(TransferManager &manager, const MacDrive &drive) { manager.cancelCopies(drive); }

    static void reserve(TransferManager &manager, const std::filesystem::path &target, const Item &item) {
        manager.reservedBy[TransferManager::reservationKey(target)] = item->id;
    }
    static void hold(TransferManager &manager, const std::filesystem::path &target, const Item &item) {
        manager.held[TransferManager::reservationKey(target)].push_back(item);
    }
    // The item holding a destination, and those waiting for it.
    static std::optional<QUuid> holder(const TransferManager &manager, const std::filesystem::path &target) {
        const auto found = manager.reservedBy.find(TransferManager::reservationKey(target));
        return found == manager.reservedBy.end() ? std::nullopt : std::optional(found->second);
    }
    static std::vector<Item> heldFor(const TransferManager &manager, const std::filesystem::path &target) {
        const auto found = manager.held.find(TransferManager::reservationKey(target));
        return found == manager.held.end() ? std::vector<Item>{} : found->second;
    }
    static void release(TransferManager &manager, const Item &item) { manager.release(item); }
    // What a run whose item was handed on does with the partial file its attempt named.
    static void removeStalePartial(TransferManager &manager, const TransferItem &item, MadePartial &made) {
        manager.removeStalePartial(item, made);
    }

    static std::size_t foldersWithKnownDrive(const TransferManager &manager) {
        return manager.driveOfFolder.size();
    }
    static std::optional<mtpkit::Date> lostAt(const TransferManager &manager, const QString &drive) {
        const auto found = manager.driveLostAt.find(drive);
        return found == manager.driveLostAt.end() ? std::nullopt : std::optional(found->second);
    }
    static std::optional<mtpkit::Date> resumedAt(const TransferManager &manager, const QString &drive) {
        const auto found = manager.driveResumedAt.find(drive);
        return found == manager.driveResumedAt.end() ? std::nullopt : std::optional(found->second);
    }
};

} // namespace corvane
