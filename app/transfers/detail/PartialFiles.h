#pragma once

#include "app/platform/VolumeRoots.h"

#include <functional>
#include <memory>

namespace corvane {

struct MadePartial;
class PartialJournal;
class TransferItem;

// The partial files downloads write into, and their journal entries: kept while an item may
// continue from one, gone once nothing will. Main thread only.
class PartialFiles {
public:
    using Item = std::shared_ptr<TransferItem>;
    // Lets go of an item's destination once it keeps no partial file there.
    using Release = std::function<void(const Item &)>;

    // `journal` and `roots` outlive this.
    PartialFiles(PartialJournal &journal, const VolumeRoots &roots, Release release);

    // The item no longer keeps its partial file: its journal entry goes, and its destination.
    void clear(const Item &item);
    // Deletes the item's partial file while it is still the recorded file.
    void discard(const Item &item);
    // Only the partial file a stale attempt named that the item no longer records goes.
    void removeStale(const TransferItem &item, MadePartial &made);
    // A partial file kept for a later attempt is journalled as it is now.
    void noteKept(const TransferItem &item);
    // Whether the item's folder is on the file system its download was planned on. One that
    // came back under another device number is followed: the item, its partial file's
    // identity and its journal entry take the new number, so the file is resumed or
    // removed as its own.
    bool followFileSystem(TransferItem &item);

private:
    PartialJournal &journal;
    const VolumeRoots &roots;
    const Release release;
};

} // namespace corvane
