#pragma once

#include "app/platform/VolumeRoots.h"

#include "MTPKit/codec/Date.h"
#include "MTPKit/files/PartialIdentity.h"

#include <QString>
#include <QUuid>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane {

// Records every partial-download file this run makes, with enough facts to recognise
// that very file later (its folder as a real path, its volume, name, device, inode and
// size, the transfer that owns it and the run that wrote the record), so that the next
// start deletes only leftovers that are provably still ours.
//
// All work runs on the journal's own queue ("Corvane.PartialJournal"): note, forget and
// cleanOrphans return at once; only flush blocks, for at most its time-out. The file is
// written there too, atomically, and a burst of changes costs one write after a delay,
// which runs on the main thread's clock.
class PartialJournal {
public:
    enum class Reason {
        malformed,
        badName,
        notOwnedName,
        duplicate,
        rootGone,
        rootNotAFolder,
        wrongVolume,
        volumeUnverifiable,
        missing,
        mismatch,
        notLasting,
        removeFailed,
        volumeAway,
        otherInstanceRunning,
        expired
    };

    // What the clean-up did with one entry of an earlier run.
    struct Outcome {
        enum class Kind {
            dropped, // the entry left the journal; no file was touched
            kept,    // the entry stays to be judged again at the next start
            deleted  // the file was deleted and the entry left the journal
        };
        Kind kind;
        std::optional<Reason> reason; // for dropped and kept

        static Outcome dropped(Reason reason) { return {Kind::dropped, reason}; }
        static Outcome kept(Reason reason) { return {Kind::kept, reason}; }
        static Outcome deleted() { return {Kind::deleted, std::nullopt}; }

        bool operator==(const Outcome &) const = default;
    };

    struct CleanupReport {
        // The dropped and deleted entries in journal order, then the kept and expired
        // ones newest first.
        std::vector<Outcome> outcomes;
        bool onMainThread = false;

        std::size_t deleted() const;
        bool operator==(const CleanupReport &) const = default;
    };

    // One journalled partial file. The field names are the file's keys.
    struct Entry {
        int schema = 1;
        std::string owner;                // the transfer's UUID, upper case with dashes
        std::optional<std::string> token; // the token in the file's name
        std::string session;              // the run that wrote the entry
        std::int32_t pid = 0;
        double boot = 0;    // kernel boot time of that run, seconds since 1970
        std::string root;   // real path of the folder holding the file
        std::string volume; // "uuid:" + volume UUID, else "dev:" + device number
        std::string name;
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::uint64_t size = 0;
        double created = 0; // when first written, seconds since 1970

        bool operator==(const Entry &) const = default;
    };

    using Log = std::function<void(const QString &)>;

    // `file` none: "Partial Downloads.json" in the program's data folder. `bootTime` none:
    // the kernel's boot time now. The default log adds its line to the event log on the
    // main thread.
    PartialJournal(std::optional<std::filesystem::path> file, QUuid session, std::optional<double> bootTime,
                   mtpkit::Seconds flushDelay, Log log = eventLog(), VolumeRoots roots = {});
    // Writes nothing: call flush() first to keep the changes not yet written.
    ~PartialJournal();
    PartialJournal(const PartialJournal &) = delete;
    PartialJournal &operator=(const PartialJournal &) = delete;

    // Records (or updates) the partial file `partial` of the transfer `owner`. A file
    // whose identity cannot last, whose name is not the owner's, or whose folder or
    // volume cannot be established is not recorded; the download does not depend on it.
    void note(const QUuid &owner, const std::filesystem::path &partial,
              const mtpkit::PartialIdentity &identity);
    // Drops this run's record of the owner's partial file `name`.
    void forget(const QUuid &owner, const std::string &name);
    // Writes pending changes now, waiting at most `timeout`.
    void flush(mtpkit::Seconds timeout);
    // Judges every entry of an earlier run (see the .cpp) and hands the report, on the
    // journal's queue, to `completion`.
    void cleanOrphans(std::function<void(const CleanupReport &)> completion = {});
    // The report of the last clean-up; waits for the work queued before it.
    std::optional<CleanupReport> lastReport() const;

    static Log eventLog();
    // The kernel's boot time in seconds since 1970; 0 when it cannot be read.
    static double currentBootTime(const std::filesystem::path &procRoot = "/proc");

private:
    struct Core;
    std::shared_ptr<Core> core;
};

} // namespace corvane
