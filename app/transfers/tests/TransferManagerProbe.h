#pragma once

#include "app/transfers/TransferManager.h"
#include "app/transfers/detail/DestinationReservations.h"
#include "app/transfers/detail/DriveWatch.h"
#include "app/transfers/detail/MadePartial.h"
#include "app/transfers/detail/PartialFiles.h"

#include <map>
#include <optional>
#include <vector>

namespace corvane {

// What tests see and do of the manager's inner workings: the drive handling a run calls,
// the notice's handler, the reservations and the cached drives of folders.
struct TransferManagerProbe {
    using Item = TransferManager::Item;

    static void driveLost(TransferManager &manager, const MacDrive &drive, const std::vector<Item> &items) {
        manager.drives->lost(drive, items);
    }
    static void cancelCopies(TransferManager &manager, const MacDrive &drive) {
        manager.drives->cancelCopies(drive);
    }

    static void reserve(TransferManager &manager, const std::filesystem::path &target, const Item &item) {
        manager.reservations->reserve(target, item->id);
    }
    static void hold(TransferManager &manager, const std::filesystem::path &target, const Item &item) {
        manager.reservations->hold(target, item);
    }
    // The item holding a destination, and those waiting for it.
    static std::optional<QUuid> holder(const TransferManager &manager, const std::filesystem::path &target) {
        return manager.reservations->holder(target);
    }
    static std::vector<Item> heldFor(const TransferManager &manager, const std::filesystem::path &target) {
        return manager.reservations->heldFor(target);
    }
    static void release(TransferManager &manager, const Item &item) { manager.release(item); }
    // What a run whose item was handed on does with the partial file its attempt named.
    static void removeStalePartial(TransferManager &manager, const TransferItem &item, MadePartial &made) {
        manager.partials->removeStale(item, made);
    }

    static std::size_t foldersWithKnownDrive(const TransferManager &manager) {
        return manager.drives->foldersWithKnownDrive();
    }
    static std::optional<mtpkit::Date> lostAt(const TransferManager &manager, const QString &drive) {
        return manager.drives->lostAt(drive);
    }
    static std::optional<mtpkit::Date> resumedAt(const TransferManager &manager, const QString &drive) {
        return manager.drives->resumedAt(drive);
    }
};

} // namespace corvane
