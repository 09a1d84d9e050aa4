/*
 * Gives up the partial files that downloads leave behind. A file is deleted only while it still
 * matches its recorded identity; then its journal entry, the item's record of it and the claim on
 * the destination go together. Where the file may still exist on an absent drive or could not be
 * deleted, those records stay.
 */
#include "app/transfers/TransferManager.h"

#include "app/platform/EventLog.h"
#include "app/transfers/PartialJournal.h"
#include "app/transfers/detail/DriveWatch.h"

#include "MTPKit/files/PartialFile.h"

#include <QRandomGenerator>

namespace corvane {

void TransferManager::clearPartial(const Item &item) {
    if (const std::optional<PartialDownload> &partial = item->partialDownload())
        journal_->forget(item->id, partial->partial.filename().string());
    // Comes after the journal call, which needs the file name held here.
    item->setPartialDownload(std::nullopt);
    release(item);
}

void TransferManager::discardPartial(const Item &item) {
    const std::optional<PartialDownload> &partial = item->partialDownload();
    if (!partial)
        return;
    const std::optional<mtpkit::PartialIdentity> identity =
        partial->record ? partial->record->identity() : std::nullopt;
    // With no recorded identity nothing proves whose file this is, so only the records go.
    if (!identity) {
        clearPartial(item);
        return;
    }
    using Removal = mtpkit::PartialFile::Removal;
    switch (mtpkit::PartialFile::remove(partial->partial, *identity).kind) {
    case Removal::Kind::removed:
        clearPartial(item);
        break;
    case Removal::Kind::absent:
        // The file may be on the drive that is away: everything stays for its return.
        if (!item->drive() || item->drive()->isMounted(drives->roots()))
            clearPartial(item);
        break;
    case Removal::Kind::changed:
        EventLog::add("A partial file had been replaced by another file: left alone");
        // The token is part of the partial's name, so a new one keeps the next download off the
        // foreign file.
        item->partialToken = QRandomGenerator::system()->generate64();
        clearPartial(item);
        break;
    case Removal::Kind::failed:
        // The journal keeps the file, so the clean-up at the next start tries again.
        break;
    }
}

void TransferManager::discardPartials() {
    const std::vector<Item> listed = items_;
    for (const Item &item : listed) {
        if (item->partialDownload())
            discardPartial(item);
    }
}

} // namespace corvane
