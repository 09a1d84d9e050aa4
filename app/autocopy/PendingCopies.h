#pragma once

#include <QString>

#include "app/autocopy/PlannedCopy.h"

#include <filesystem>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace corvane {

class TransferItem;
class TransferManager;

// What a phone's transfers already do for planned copies, as they stood when a hand-over
// began: items queued later in the same hand-over are not seen, so two plans that hold the
// same file both queue it, unless both write one file. An item stands for a copy when it
// is of the same phone file and, when the copy names the file it writes here or on the
// phone, writes that very file; a finished one only when it copied the source at the size
// and modification time the copy was planned with.
class PendingCopies {
public:
    enum class Standing {
        toQueue,     // nothing stands for it
        onItsWay,    // an item for it is queued, running, or cut off and resuming
        alreadyHere, // an item for it completed: its file is there whole, or it was sent there
        queuedWithIt // an earlier plan of this hand-over queued an item writing the same file,
                     // here or on the phone
    };

    // How a copy stands, and the item that stands for it, if any.
    struct Found {
        Standing standing = Standing::toQueue;
        std::shared_ptr<TransferItem> item;
    };

    PendingCopies(const TransferManager &transfers, const QString &deviceKey);

    Found of(const PlannedCopy &copy) const;
    // The item queued for `copy` in this hand-over: a later plan's copy of the same phone
    // file into the very same file, or its copy to the very same phone file, stands with
    // it, as two items writing one file would meet there.
    void queued(const PlannedCopy &copy, const std::shared_ptr<TransferItem> &item);
    // Whether any item of the phone is on its way.
    bool any() const { return anyPending; }

private:
    std::map<QString, std::vector<std::shared_ptr<TransferItem>>> byPath;
    std::map<std::pair<QString, std::filesystem::path>, std::shared_ptr<TransferItem>> queuedHere;
    // By the phone file, its case left out as the phone ignores it.
    std::map<QString, std::shared_ptr<TransferItem>> sentThere;
    bool anyPending = false;
};

} // namespace corvane
