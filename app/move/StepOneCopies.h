#pragma once

#include <QString>
#include <QUuid>

#include "app/move/PhoneMove.h"

#include "MTPKit/codec/Date.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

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

    // What became of the copies the step follows, each file counted once, by its latest copy.
    struct Tally {
        std::uint64_t bytes = 0; // of every file counted
        long long copied = 0;
        std::uint64_t copiedBytes = 0;
        long long failed = 0;
        long long cancelled = 0;
        long long onTheirWay = 0;
        long long files() const { return copied + failed + cancelled + onTheirWay; }
        bool operator==(const Tally &) const = default;
    };

    // A step 1 starts for the record's folder: nothing is compared yet, the files found to
    // copy before are forgotten but for the copies still on their way, and the tally starts
    // anew. Saves the record.
    static std::shared_ptr<StepOneCopies> begin(PhoneMove record);
    // The folder's, while one lives.
    static std::shared_ptr<StepOneCopies> of(const QString &folder);

    explicit StepOneCopies(PhoneMove record);

    // The step carries on after its phone came back: it compares everything again, so what
    // ended without its file is planned anew; the tally goes on. Saves the record.
    void resume();

    // A copy handed over for the move, followed from now on.
    void follow(const std::shared_ptr<TransferItem> &item);
    // Whether the step follows a copy of the phone file at this path.
    bool follows(const QString &phonePath) const { return latest.contains(phonePath); }
    // Files found to copy that were not handed over: they are not here.
    void leftOut(long long files, std::uint64_t bytes);
    // Every chosen folder and app has been compared.
    void compared();
    // Cancels every followed copy still on its way, and tells what is not here.
    Left cancel(TransferManager &transfers);

    // The record as it stands now.
    const PhoneMove &record() const { return record_; }
    const Tally &tally() const { return tally_; }
    // Told whenever the tally changes.
    std::function<void()> tallied;
    // Writes the record now.
    void save();

private:
    struct Followed {
        std::weak_ptr<TransferItem> item;
        bool active = false;
    };

    enum class Outcome { onTheirWay, copied, failed, cancelled };
    // The latest copy of one phone file.
    struct Latest {
        QUuid id;
        Outcome outcome = Outcome::onTheirWay;
        std::uint64_t bytes = 0;
    };

    // Forgets what a step compared before: copies that ended without their file, and those
    // left out.
    void restart();
    void stateChanged(const TransferItem &item);
    void count(const TransferItem &item);
    void add(const Latest &latest, int sign);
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
    std::map<QString, Latest> latest; // by phone path
    std::set<QUuid> watched;
    Tally tally_;
};

} // namespace corvane
