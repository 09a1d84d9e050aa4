#include "app/transfers/detail/PartialFiles.h"

#include "app/platform/EventLog.h"
#include "app/transfers/DestinationVolume.h"
#include "app/transfers/PartialJournal.h"
#include "app/transfers/TransferItem.h"
#include "app/transfers/detail/DriveWatch.h"
#include "app/transfers/detail/MadePartial.h"

#include "MTPKit/files/PartialFile.h"

#include <QRandomGenerator>

#include <utility>

namespace corvane {

PartialFiles::PartialFiles(PartialJournal &journal, const VolumeRoots &roots, Release release)
    : journal(journal), roots(roots), release(std::move(release)) {}

void PartialFiles::clear(const Item &item) {
    if (const std::optional<PartialDownload> &partial = item->partialDownload())
        journal.forget(item->id, partial->partial.filename().string());
    item->setPartialDownload(std::nullopt);
    release(item);
}

void PartialFiles::discard(const Item &item) {
    const std::optional<PartialDownload> &partial = item->partialDownload();
    if (!partial)
        return;
    followFileSystem(*item);
    const std::optional<mtpkit::PartialIdentity> identity =
        partial->record ? partial->record->identity() : std::nullopt;
    if (!identity) {
        clear(item);
        return;
    }
    using Removal = mtpkit::PartialFile::Removal;
    switch (mtpkit::PartialFile::remove(partial->partial, *identity).kind) {
    case Removal::Kind::removed:
        clear(item);
        break;
    case Removal::Kind::absent:
        // The file may be on a drive, or another file system, that is away: everything stays
        // for its return, its journal entry too.
        if ((!item->drive() || item->drive()->isMounted(roots)) &&
            (!item->destinationVolume ||
             item->destinationVolume->holds(partial->partial.parent_path(), roots)))
            clear(item);
        break;
    case Removal::Kind::changed:
        EventLog::add("A partial file had been replaced by another file: left alone");
        item->partialToken = QRandomGenerator::system()->generate64();
        clear(item);
        break;
    case Removal::Kind::failed:
        // The journal keeps the file, so the clean-up at the next start tries again.
        break;
    }
}

void PartialFiles::removeStale(const TransferItem &item, MadePartial &made) {
    const std::optional<MadePartial::Current> named = made.get();
    if (!named)
        return;
    const std::optional<PartialDownload> &kept = item.partialDownload();
    // The new attempt's partial file under the same name is the new attempt's alone: its
    // journal entry goes by that name, and a file system that gives a removed file's inode
    // to the next file would let it pass for the stale one.
    if (kept && (kept->record == named->record || kept->partial == named->url))
        return;
    const std::optional<mtpkit::PartialIdentity> identity = named->record->identity();
    if (!identity)
        return;
    mtpkit::PartialFile::remove(named->url, *identity);
    journal.forget(item.id, named->url.filename().string());
}

bool PartialFiles::followFileSystem(TransferItem &item) {
    if (!item.destinationVolume)
        return true;
    const std::optional<std::filesystem::path> folder = DriveWatch::localFolder(item);
    if (!folder || !item.destinationVolume->holds(*folder, roots))
        return false;
    FolderVolume &planned = item.destinationVolume->volume;
    const std::optional<std::uint64_t> now = DestinationVolume::deviceOf(*folder);
    if (!now || *now == planned.device)
        return true;
    const std::uint64_t before = std::exchange(planned.device, *now);
    const std::optional<PartialDownload> &partial = item.partialDownload();
    std::optional<mtpkit::PartialIdentity> identity =
        partial && partial->record ? partial->record->identity() : std::nullopt;
    if (identity && identity->device == before) {
        identity->device = *now;
        partial->record->setIdentity(identity);
        journal.note(item.id, partial->partial, *identity);
    }
    return true;
}

void PartialFiles::noteKept(const TransferItem &item) {
    if (const std::optional<PartialDownload> &partial = item.partialDownload()) {
        if (const std::optional<mtpkit::PartialIdentity> identity =
                partial->record ? partial->record->identity() : std::nullopt)
            journal.note(item.id, partial->partial, *identity);
    }
}

} // namespace corvane
