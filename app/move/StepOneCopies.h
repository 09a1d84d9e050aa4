#pragma once

#include <QString>
#include <QUuid>

#include "app/move/PhoneMove.h"

#include "MTPKit/codec/Date.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>

namespace corvane {

class TransferItem;
class TransferManager;

// The copies that copying from the old phone handed over for one move folder, followed
// until each has ended, so that the move's record always says whether every file it found
// to copy is here: a step 1 cut short, a copy that failed or was cancelled, or a quit in
// the middle leaves the record saying how many are not. One per move folder while any of
// its copies lives (each followed item keeps it); a step 1 started again for the folder
// takes over the copies still on their way. Main thread only.
class StepOneCopies : public std::enable_shared_from_this<StepOneCopies> {
public:
    // What a stop left behind: the files found to copy that are not here, and their bytes
    // as far as they are known.
    struct Left {
        long long files = 0;
        std::uint64_t bytes = 0;
    };

    // A step 1 starts for the record's folder: nothing is compared yet, the files found to
    // copy before are forgotten but for the copies still on their way. Saves the record.
    static std::shared_ptr<StepOneCopies> begin(PhoneMove record);
    // The folder's, while one lives.
    static std::shared_ptr<StepOneCopies> of(const QString &folder);

    explicit StepOneCopies(PhoneMove record);

    // A copy handed over for the move, followed from now on.
    void follow(const std::shared_ptr<TransferItem> &item);
    // Files found to copy that were not handed over: they are not here.
    void leftOut(long long files, std::uint64_t bytes);
    // Every chosen folder and app has been compared.
    void compared();
    // Cancels every followed copy still on its way, and tells what is not here.
    Left cancel(TransferManager &transfers);

    // The record as it stands now.
    const PhoneMove &record() const { return record_; }
    // Writes the record now.
    void save();

private:
    struct Followed {
        std::weak_ptr<TransferItem> item;
        bool active = false;
    };

    void stateChanged(const QUuid &id);
    // The record follows the copies: saved at once when none is on its way any more, else
    // at most every few seconds, as a move may hold many thousands of files.
    void changed();

    PhoneMove record_;
    // The copies not completed (on their way, failed or cancelled), by item ID.
    std::map<QUuid, Followed> notHere;
    int active = 0;
    long long leftOutFiles = 0;
    std::uint64_t leftOutBytes = 0;
    std::optional<mtpkit::MonotonicTime> lastSaved;
};

} // namespace corvane
