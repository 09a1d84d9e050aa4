#pragma once

#include <QString>

#include "app/autocopy/PlannedCopy.h"

#include <map>
#include <memory>
#include <vector>

namespace corvane {

class TransferItem;
class TransferManager;

// What a phone's transfers already do for planned copies, as they stood when a hand-over
// began: items queued later in the same hand-over are not seen, so two plans that hold the
// same file both queue it. An item stands for a copy when it is of the same phone file
// and, when the copy names the file it writes, writes that very file.
class PendingCopies {
public:
    enum class Standing {
        toQueue,    // nothing stands for it
        onItsWay,   // an item for it is queued, running, or cut off and resuming
        alreadyHere // an item for it completed, and its file is there whole
    };

    PendingCopies(const TransferManager &transfers, const QString &deviceKey);

    Standing of(const PlannedCopy &copy) const;
    // Whether any item of the phone is on its way.
    bool any() const { return anyPending; }

private:
    std::map<QString, std::vector<std::shared_ptr<TransferItem>>> byPath;
    bool anyPending = false;
};

} // namespace corvane
