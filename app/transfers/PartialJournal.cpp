/*
 * Keeps a JSON record of the partial download files each run of the program creates, so that a
 * later run can delete those left behind. Notes and removals from the public methods are posted to
 * one serial queue, where the core changes its list of entries and marks it dirty; a write follows
 * at once or after a delay that gathers several changes. The file is loaded on first need, before
 * the list is used. The orphan cleanup passes over the entries of the present session, checks the
 * others one by one against the file system, and ends each as deleted, dropped or kept. What is
 * read from the file is checked again before it can lead to a deletion.
 */
#include "app/transfers/PartialJournal.h"

#include "app/platform/AtomicFile.h"
#include "app/platform/Clock.h"
#include "app/platform/Convert.h"
#include "app/platform/Describe.h"
#include "app/platform/DeveloperLog.h"
#include "app/platform/EventLog.h"
#include "app/platform/Folders.h"
#include "app/platform/MainActor.h"
#include "app/platform/Paths.h"
#include "app/transfers/LocalName.h"

#include "MTPKit/files/FileDescriptor.h"
#include "MTPKit/files/PartialFile.h"
#include "MTPKit/runtime/SerialQueue.h"

#include <nlohmann/json.hpp>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

namespace {

namespace fs = std::filesystem;
using mtpkit::FileDescriptor;
using mtpkit::PartialFile;
using nlohmann::json;

const char *const unreadableMessage = "The partial-download journal could not be read and was ignored";
// Limits on what is read back: the file is outside input at the next start.
constexpr std::size_t maximumFileBytes = 4 * 1024 * 1024;
// A list longer than this makes the whole file count as unreadable; it is not cut down to the
// limit.
constexpr std::size_t maximumEntries = 5000;
constexpr std::size_t maximumNameBytes = 1024;
// How many entries of earlier runs stay, and for how long after their creation.
constexpr std::size_t maximumKept = 200;
// This is 7,776,000 seconds. The limit applies only to entries the cleanup would otherwise keep.
constexpr double maximumAgeSeconds = 90 * 24 * 60 * 60;

double secondsSince1970(mtpkit::Date date) {
    return std::chrono::duration<double>(date.time_since_epoch()).count();
}

// Owners and sessions are compared as text in the entries, so whatever is stored or looked up has
// to go through this one form.
QString uuidString(const QUuid &id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

// How an owner appears in a partial file's name: 32 lowercase hexadecimal digits.
std::string ownerDigits(const QUuid &id) { return Convert::toStdString(id.toString(QUuid::Id128)); }

// The digits of a UUID written with dashes (in either case); none for any other text.
std::optional<std::string> ownerDigits(const std::string &uuid) {
    // 32 digits and 4 dashes make 36 characters. The dashes have to stand at 8, 13, 18 and 23, and
    // capitals are lowered, so "AB" at the start becomes "ab" and the result can be compared with
    // the digits in a file name.
    if (uuid.size() != 36)
        return std::nullopt;
    std::string digits;
    for (std::size_t i = 0; i < uuid.size(); ++i) {
        const char c = uuid[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-')
                return std::nullopt;
        } else if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) {
            digits += c;
        } else if (c >= 'A' && c <= 'F') {
            digits += static_cast<char>(c - 'A' + 'a');
        } else {
            return std::nullopt;
        }
    }
    return digits;
}

// The file only holds text: a name or folder that is not UTF-8 cannot be journalled.
bool isUTF8(const std::string &text) { return Convert::toStdString(Convert::toQString(text)) == text; }

// The name is later joined to an opened folder, so a slash or ".." in it would let an entry reach
// a file outside that folder.
bool isSingleComponent(const std::string &name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos && name.size() <= maximumNameBytes;
}

// A folder as realpath gives it: absolute, without NUL, and without ".", ".." or empty
// components that could lead elsewhere.
bool isRealFolderPath(const std::string &root) {
    if (!root.starts_with('/') || root.find('\0') != std::string::npos)
        return false;
    if (root == "/")
        return true;
    // The bound is inclusive so that a trailing slash is seen: for "/a/" the second round starts
    // at 3, the size, finds an empty component and refuses the path. "/a//b" fails the same way at
    // its second slash, while "/a" ends after one round.
    for (std::size_t start = 1; start <= root.size();) {
        const std::size_t end = std::min(root.find('/', start), root.size());
        const std::string_view component(root.data() + start, end - start);
        if (component.empty() || component == "." || component == "..")
            return false;
        start = end + 1;
    }
    return true;
}

// The folder entries of different runs could name the same file through: letter case and
// Unicode composition do not tell files apart on every file system.
QString folderAndNameKey(const PartialJournal::Entry &entry) {
    // The NUL marks where the folder ends; without it, folder "/a" with name "bc" and folder "/ab"
    // with name "c" would give the same text.
    return Convert::toQString(entry.root + '\0' + entry.name)
        .normalized(QString::NormalizationForm_D)
        .toLower();
}

// Reading entries back: every field must be there with its type, and numbers must be
// exact integers or finite numbers, so an entry never judges a file on a guessed value.
template <class T> bool take(const json &object, const char *key, T &value) {
    const auto found = object.find(key);
    if (found == object.end())
        return false;
    if constexpr (std::is_same_v<T, std::string>) {
        if (!found->is_string())
            return false;
        value = found->template get<std::string>();
    } else if constexpr (std::is_same_v<T, double>) {
        // Whole numbers are accepted here too, since a JSON writer may leave out the fraction of a
        // value such as a boot time.
        if (!found->is_number() || !std::isfinite(found->template get<double>()))
            return false;
        value = found->template get<double>();
    } else if constexpr (std::is_unsigned_v<T>) {
        // The parser stores a number as unsigned only when it is written as a whole number without
        // a minus sign, so both -5 and 5.0 are refused.
        if (!found->is_number_unsigned())
            return false;
        value = found->template get<T>();
    } else {
        if (!found->is_number_integer())
            return false;
        const auto number = found->template get<std::int64_t>();
        // A value above the signed range would wrap when read as signed: 18446744073709551615
        // would become -1 and then pass the range test below as a process number.
        if (found->is_number_unsigned() && found->template get<std::uint64_t>() > INT64_MAX)
            return false;
        if (number < std::numeric_limits<T>::min() || number > std::numeric_limits<T>::max())
            return false;
        value = static_cast<T>(number);
    }
    return true;
}

// The token is the one optional field: absent or null leaves it empty and still succeeds, while a
// value of another type refuses the whole entry.
bool takeToken(const json &object, std::optional<std::string> &token) {
    const auto found = object.find("token");
    if (found == object.end() || found->is_null())
        return true;
    if (!found->is_string())
        return false;
    token = found->get<std::string>();
    return true;
}

std::optional<PartialJournal::Entry> entryFrom(const json &element) {
    if (!element.is_object())
        return std::nullopt;
    PartialJournal::Entry entry;
    // The chain stops at the first field that fails, which leaves the entry half filled; it is
    // therefore returned only when every step succeeded.
    const bool complete = take(element, "schema", entry.schema) && take(element, "owner", entry.owner) &&
                          takeToken(element, entry.token) && take(element, "session", entry.session) &&
                          take(element, "pid", entry.pid) && take(element, "boot", entry.boot) &&
                          take(element, "root", entry.root) && take(element, "volume", entry.volume) &&
                          take(element, "name", entry.name) && take(element, "device", entry.device) &&
                          take(element, "inode", entry.inode) && take(element, "size", entry.size) &&
                          take(element, "created", entry.created);
    if (!complete)
        return std::nullopt;
    return entry;
}

json jsonOf(const PartialJournal::Entry &entry) {
    json object = {{"schema", entry.schema}, {"owner", entry.owner}, {"session", entry.session},
                   {"pid", entry.pid},       {"boot", entry.boot},   {"root", entry.root},
                   {"volume", entry.volume}, {"name", entry.name},   {"device", entry.device},
                   {"inode", entry.inode},   {"size", entry.size},   {"created", entry.created}};
    // The key is left out when there is no token, which takeToken reads back as none.
    if (entry.token)
        object["token"] = *entry.token;
    return object;
}

// The whole file, when it is a regular file of at most the limit; none otherwise.
std::optional<std::string> readLimited(const fs::path &file) {
    std::ifstream in(file, std::ios::binary);
    // One byte more than the limit is asked for, so a file that grew after its size was checked is
    // noticed: receiving 4,194,305 bytes means it is too long. A file that cannot be opened gives
    // empty text, which the caller then rejects because it does not parse.
    std::string bytes(maximumFileBytes + 1, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (in.bad() || static_cast<std::size_t>(in.gcount()) > maximumFileBytes)
        return std::nullopt;
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

// Runs `job` on the main thread once `delay` has passed on its clock.
QCoro::Task<> runLater(mtpkit::Seconds delay, std::function<void()> job) {
    // Callers do not wait for this task, so an exception is logged here or it would be lost. Both
    // parameters are taken by value because the coroutine outlives the call that started it.
    try {
        co_await Clock::shared().sleep(delay);
        job();
    } catch (...) {
        qCWarning(logTransfers).noquote() << "A delayed job failed:" << describe(std::current_exception());
    }
}

// Signal 0 delivers nothing and only tests for the process; EPERM means that it exists but belongs
// to another user. The number must be positive, as kill takes zero and negative values for groups
// of processes.
bool processExists(std::int32_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

} // namespace

struct PartialJournal::Core : std::enable_shared_from_this<Core> {
    Core(std::optional<fs::path> file, QUuid session, std::optional<double> bootTime,
         mtpkit::Seconds flushDelay, Log log, VolumeRoots roots)
        : session(Convert::toStdString(uuidString(session))), file(std::move(file)),
          bootTime(bootTime ? *bootTime : currentBootTime(roots.system.proc)), flushDelay(flushDelay),
          log(std::move(log)), roots(std::move(roots)), clock(takeClock()) {}

    // The clock installed when the journal was made: its dates are read on the queue,
    // where the installed one cannot be looked up.
    static std::shared_ptr<const Clock> takeClock() {
        Clock::shared();
        return Installed<Clock>::handle();
    }

    const std::string session; // upper case with dashes
    const std::optional<fs::path> file;
    // Has to stay declared before the roots member: its initializer may read the constructor's
    // roots parameter, which initializing that member moves from.
    const double bootTime;
    const mtpkit::Seconds flushDelay;
    const Log log;
    const VolumeRoots roots;
    const std::shared_ptr<const Clock> clock;

    // Read and written on the queue only.
    std::vector<Entry> entries;
    bool loaded = false;
    // Set when the entries differ from the file, and cleared only after a write has succeeded.
    bool dirty = false;
    // True from the moment a delayed write is arranged until its job starts on the queue, so a
    // burst of changes shares one write.
    bool flushScheduled = false;
    bool reportedCorrupt = false;
    std::optional<CleanupReport> lastReport;
    std::optional<fs::path> resolved;

    // Last, so that it is destroyed first: the jobs still queued run while the state
    // above is intact.
    mtpkit::SerialQueue queue{"Corvane.PartialJournal"};

    // The default path is worked out on first use and then kept, so loading and writing use the
    // same file for the life of the journal.
    const fs::path &resolvedFile() {
        if (!resolved)
            resolved = file ? *file : Folders::applicationSupport() / "Corvane" / "Partial Downloads.json";
        return *resolved;
    }

    void reportCorrupt() {
        if (reportedCorrupt)
            return;
        reportedCorrupt = true;
        log(QString::fromUtf8(unreadableMessage));
    }

    void ensureLoaded() {
        if (loaded)
            return;
        // Set before anything can fail, so an unreadable file is tried and reported once, and the
        // journal then goes on with an empty list that the next write puts in its place.
        loaded = true;
        struct stat facts;
        // No file is the normal state of a first run, so this leaves the list empty without a
        // report.
        if (::stat(resolvedFile().c_str(), &facts) != 0)
            return;
        // Checked before opening, because opening something like a named pipe for reading could
        // block the queue.
        if (!S_ISREG(facts.st_mode) || static_cast<std::uintmax_t>(facts.st_size) > maximumFileBytes)
            return reportCorrupt();
        const std::optional<std::string> bytes = readLimited(resolvedFile());
        if (!bytes)
            return reportCorrupt();
        // With exceptions turned off, a syntax error yields a discarded value, which the object
        // test below also catches.
        const json document = json::parse(*bytes, nullptr, false);
        if (!document.is_object())
            return reportCorrupt();
        int schema = 0;
        const auto list = document.find("entries");
        if (!take(document, "schema", schema) || schema != 1 || list == document.end() || !list->is_array() ||
            list->size() > maximumEntries)
            return reportCorrupt();
        // A bad entry is skipped by itself and the others are still used. It vanishes from the
        // file at the next write.
        for (const json &element : *list)
            if (std::optional<Entry> entry = entryFrom(element))
                entries.push_back(std::move(*entry));
    }

    void changed() {
        dirty = true;
        // Without a delay the write happens inside the call that made the change, still on the
        // queue.
        if (flushDelay.count() <= 0)
            return writeIfDirty();
        if (flushScheduled)
            return;
        flushScheduled = true;
        // The delay runs on the main thread's clock, so that tests step it.
        MainActor::post([weak = weak_from_this(), delay = flushDelay] {
            // The timer holds only a weak reference, so a waiting flush does not keep a closed
            // journal alive. When the time is up it goes back to the queue, because the entries
            // and flags may be touched only there.
            runLater(delay, [weak] {
                if (const std::shared_ptr<Core> core = weak.lock())
                    core->queue.post([raw = core.get()] {
                        // Cleared before the write, so that even if the write fails the next
                        // change can arrange another one.
                        raw->flushScheduled = false;
                        raw->writeIfDirty();
                    });
            });
        });
    }

    void writeIfDirty() {
        if (!dirty)
            return;
        try {
            json list = json::array();
            for (const Entry &entry : entries)
                list.push_back(jsonOf(entry));
            const std::string bytes = json{{"entries", std::move(list)}, {"schema", 1}}.dump();
            ::mkdir(resolvedFile().parent_path().c_str(), 0700);
            // The result of the mkdir above is ignored since the folder usually exists already; if
            // it could not be made, the failure shows up in this write.
            writeFileAtomically(resolvedFile(), bytes);
            dirty = false;
        } catch (const std::exception &error) {
            // Stays dirty: the next change or the flush at quit tries again.
            qCWarning(logTransfers).noquote()
                << "The partial-download journal was not written:" << error.what();
        }
    }

    // The volume's UUID is preferred because it outlasts a restart. The device number is only the
    // fallback, and its "dev:" prefix tells evaluate to trust it within the same boot alone.
    std::optional<std::string> volumeIdentity(int folder) const {
        if (const std::optional<std::string> uuid =
                PartialFile::volumeUUID(folder, roots.system.dev / "disk" / "by-uuid"))
            return "uuid:" + *uuid;
        struct stat facts;
        if (::fstat(folder, &facts) != 0)
            return std::nullopt;
        return "dev:" + std::to_string(PartialFile::deviceNumber(facts.st_dev));
    }

    // Records a partial file, or updates its entry when its identity has changed. Whatever could
    // not be verified later is left out silently: an inode that does not last, a name without this
    // owner's digits, or a folder that cannot be resolved, opened or identified.
    void note(const QUuid &owner, const fs::path &partial, const mtpkit::PartialIdentity &identity) {
        if (!identity.hasLastingInode())
            return;
        const std::string name = partial.filename().string();
        // The JSON library throws when it writes text that is not UTF-8, so a single such name
        // would keep the entire journal from being written.
        if (!isSingleComponent(name) || !isUTF8(name))
            return;
        const std::optional<LocalName::PartialParts> parts = LocalName::ownedPartialParts(name);
        if (!parts || parts->owner != ownerDigits(owner))
            return;
        const std::optional<fs::path> realFolder = Paths::real(partial.parent_path());
        if (!realFolder || !isUTF8(realFolder->native()))
            return;
        const std::string &root = realFolder->native();
        const FileDescriptor folder(PartialFile::openFolder(root));
        if (!folder)
            return;
        const std::optional<std::string> volume = volumeIdentity(folder.get());
        if (!volume)
            return;
        ensureLoaded();
        Entry entry{1,
                    Convert::toStdString(uuidString(owner)),
                    parts->token,
                    session,
                    static_cast<std::int32_t>(::getpid()),
                    bootTime,
                    root,
                    *volume,
                    name,
                    identity.device,
                    identity.inode,
                    identity.size,
                    secondsSince1970(clock->now())};
        // Session, owner and name make an entry the same one. The folder is not compared, so a
        // note with another folder replaces the entry.
        const auto same = std::find_if(entries.begin(), entries.end(), [&](const Entry &existing) {
            return existing.session == entry.session && existing.owner == entry.owner &&
                   existing.name == name;
        });
        if (same == entries.end()) {
            entries.push_back(std::move(entry));
        } else {
            // The first creation time is carried over, so age counts from the first note. It also
            // lets the comparison below find an unchanged entry; with a fresh time the two would
            // differ and cause a needless write.
            entry.created = same->created;
            if (entry == *same)
                return;
            *same = std::move(entry);
        }
        changed();
    }

    // Removes only the entry, not the file, and only one made by this session; those of earlier
    // runs are left to cleanOrphans.
    void forget(const QUuid &owner, const std::string &name) {
        ensureLoaded();
        const std::string ownerText = Convert::toStdString(uuidString(owner));
        const std::size_t removed = std::erase_if(entries, [&](const Entry &entry) {
            return entry.session == session && entry.owner == ownerText && entry.name == name;
        });
        if (removed > 0)
            changed();
    }

    // True only when the path lies under a removable mount point that does not exist at present.
    // An error other than ENOENT does not count as absence.
    bool isOnAbsentVolume(const std::string &root) const {
        const std::optional<fs::path> mountPoint = roots.removableMountPoint(root);
        struct stat facts;
        return mountPoint && ::lstat(mountPoint->c_str(), &facts) != 0 && errno == ENOENT;
    }

    // The first rule that applies decides; only the last one deletes, and only the file
    // that is still provably the one recorded.
    Outcome evaluate(const Entry &entry, bool ambiguous, bool sameBoot) const {
        const std::optional<std::string> owner = ownerDigits(entry.owner);
        if (entry.schema != 1 || !owner || !isRealFolderPath(entry.root) || entry.volume.empty())
            return Outcome::dropped(Reason::malformed);
        if (!isSingleComponent(entry.name))
            return Outcome::dropped(Reason::badName);
        const std::optional<LocalName::PartialParts> parts = LocalName::ownedPartialParts(entry.name);
        if (!parts || parts->owner != *owner || parts->token != entry.token)
            return Outcome::dropped(Reason::notOwnedName);
        if ((entry.inode & mtpkit::PartialIdentity::notLastingInodeBit) != 0)
            return Outcome::dropped(Reason::notLasting);
        if (ambiguous)
            return Outcome::dropped(Reason::duplicate);
        // An entry of another session that carries this process's own number comes from a run that
        // has ended and whose number was used again, so it does not count as a running instance.
        if (entry.pid > 0 && entry.pid != ::getpid() && processExists(entry.pid))
            return Outcome::kept(Reason::otherInstanceRunning);

        const int opened = PartialFile::openFolder(entry.root);
        // Saved at once, because the calls that follow can overwrite errno before it is examined.
        const int openError = errno;
        const FileDescriptor folder(opened);
        if (!folder) {
            struct stat facts;
            // The folder was recorded with its links resolved, so a link in its place now means
            // that something else has been put there.
            if (::lstat(entry.root.c_str(), &facts) == 0 && S_ISLNK(facts.st_mode))
                return Outcome::dropped(Reason::rootNotAFolder);
            if (openError == ENOENT || openError == ENOTDIR)
                return isOnAbsentVolume(entry.root) ? Outcome::kept(Reason::volumeAway)
                                                    : Outcome::dropped(Reason::rootGone);
            if (openError == ELOOP)
                return Outcome::dropped(Reason::rootNotAFolder);
            return Outcome::dropped(Reason::rootGone);
        }
        const std::optional<std::string> volume = volumeIdentity(folder.get());
        // Device numbers can be given out anew after a restart, so a "dev:" entry from another
        // boot proves nothing and is dropped, leaving its file alone.
        if (!volume || (entry.volume.starts_with("dev:") && !sameBoot))
            return Outcome::dropped(Reason::volumeUnverifiable);
        // At a removable mount point another disk may be in place for now, so the entry waits for
        // the right one to return. Elsewhere it is given up.
        if (*volume != entry.volume)
            return roots.removableMountPoint(entry.root) ? Outcome::kept(Reason::wrongVolume)
                                                         : Outcome::dropped(Reason::wrongVolume);

        // The size may have grown since the last note, so larger is accepted and smaller is not:
        // with 500 recorded, 800 passes and 400 fails. A second hard link rules the file out, and
        // the device number is compared only within the same boot.
        const auto isRecordedFile = [&](const struct stat &facts) {
            return S_ISREG(facts.st_mode) && facts.st_nlink == 1 &&
                   static_cast<std::uint64_t>(facts.st_ino) == entry.inode &&
                   (!sameBoot || PartialFile::deviceNumber(facts.st_dev) == entry.device) &&
                   static_cast<std::uint64_t>(facts.st_size) >= entry.size;
        };
        switch (PartialFile::remove(folder.get(), entry.name, isRecordedFile).kind) {
        case PartialFile::Removal::Kind::removed:
            return Outcome::deleted();
        case PartialFile::Removal::Kind::absent:
            return Outcome::dropped(Reason::missing);
        case PartialFile::Removal::Kind::changed:
            return Outcome::dropped(Reason::mismatch);
        case PartialFile::Removal::Kind::failed:
            break;
        }
        // The file may still be there, so the entry stays and a later cleanup tries again.
        return Outcome::kept(Reason::removeFailed);
    }

    void cleanOrphans(const std::function<void(const CleanupReport &)> &completion) {
        ensureLoaded();
        CleanupReport report;
        report.onMainThread = MainActor::isMainThread();

        std::map<QString, int> keyCounts;
        // Entries of the present session are counted as well, so an old entry that may name a file
        // now in use is ambiguous and cannot lead to its deletion.
        for (const Entry &entry : entries)
            ++keyCounts[folderAndNameKey(entry)];

        struct Candidate {
            // Points into the entries list, which must therefore stay unchanged until the last
            // candidate has been copied.
            const Entry *entry;
            Reason reason;
        };
        std::vector<Entry> next;
        std::vector<Candidate> candidates;
        for (const Entry &entry : entries) {
            // Files of this session may still be being written, so their entries pass through
            // without being judged or counted against the limits.
            if (entry.session == session) {
                next.push_back(entry);
                continue;
            }
            const bool ambiguous = keyCounts[folderAndNameKey(entry)] >= 2;
            // Two boot times less than one second apart count as the same boot; a difference of
            // exactly one second already does not.
            const bool sameBoot = std::abs(entry.boot - bootTime) < 1;
            const Outcome outcome = evaluate(entry, ambiguous, sameBoot);
            if (outcome.kind == Outcome::Kind::kept)
                candidates.push_back({&entry, *outcome.reason});
            else
                report.outcomes.push_back(outcome);
        }

        const double now = secondsSince1970(clock->now());
        // Newest first, so the limit falls on the oldest: of 203 candidates young enough to stay,
        // the first 200 are kept and the 3 oldest expire.
        std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate &a, const Candidate &b) {
            return a.entry->created > b.entry->created;
        });
        std::size_t kept = 0;
        for (const Candidate &candidate : candidates) {
            // A creation time in the future counts as age 0.
            const double age = now - std::min(now, candidate.entry->created);
            if (age > maximumAgeSeconds || kept >= maximumKept) {
                report.outcomes.push_back(Outcome::dropped(Reason::expired));
                continue;
            }
            ++kept;
            report.outcomes.push_back(Outcome::kept(candidate.reason));
            next.push_back(*candidate.entry);
        }

        // Entries are only ever left out here, never added, so an equal size means that all of
        // them stayed and there is nothing to write.
        if (next.size() != entries.size()) {
            entries = std::move(next);
            dirty = true;
            writeIfDirty();
        }
        lastReport = report;
        if (completion)
            completion(report);
    }
};

std::size_t PartialJournal::CleanupReport::deleted() const {
    return static_cast<std::size_t>(std::count(outcomes.begin(), outcomes.end(), Outcome::deleted()));
}

PartialJournal::PartialJournal(std::optional<fs::path> file, QUuid session, std::optional<double> bootTime,
                               mtpkit::Seconds flushDelay, Log log, VolumeRoots roots)
    : core(std::make_shared<Core>(std::move(file), session, bootTime, flushDelay, std::move(log),
                                  std::move(roots))) {}

PartialJournal::~PartialJournal() = default;

void PartialJournal::note(const QUuid &owner, const fs::path &partial,
                          const mtpkit::PartialIdentity &identity) {
    // The arguments are copied into the job because it runs after this call may have returned. The
    // plain pointer relies on the queue being destroyed before the rest of the core.
    core->queue.post([raw = core.get(), owner, partial, identity] { raw->note(owner, partial, identity); });
}

void PartialJournal::forget(const QUuid &owner, const std::string &name) {
    core->queue.post([raw = core.get(), owner, name] { raw->forget(owner, name); });
}

void PartialJournal::flush(mtpkit::Seconds timeout) {
    std::future<void> written = core->queue.submit([raw = core.get()] {
        raw->ensureLoaded();
        raw->writeIfDirty();
    });
    // Waits no longer than the timeout and does not tell the caller whether the write was finished
    // by then.
    written.wait_for(timeout);
}

void PartialJournal::cleanOrphans(std::function<void(const CleanupReport &)> completion) {
    core->queue.post(
        [raw = core.get(), completion = std::move(completion)] { raw->cleanOrphans(completion); });
}

std::optional<PartialJournal::CleanupReport> PartialJournal::lastReport() const {
    // Read on the queue because cleanOrphans sets it there; none until a cleanup has run.
    return core->queue.runSync([raw = core.get()] { return raw->lastReport; });
}

PartialJournal::Log PartialJournal::eventLog() {
    // The journal calls its log from the queue, so the text is handed to the main thread before it
    // is added.
    return [](const QString &text) { MainActor::post([text] { EventLog::add(text); }); };
}

double PartialJournal::currentBootTime(const fs::path &procRoot) {
    std::ifstream stat(procRoot / "stat");
    for (std::string line; std::getline(stat, line);) {
        if (!line.starts_with("btime "))
            continue;
        char *end = nullptr;
        const long long seconds = std::strtoll(line.c_str() + 6, &end, 10);
        // The number starts after the six characters of "btime ", so "btime 1700000000" gives
        // 1700000000. Text without digits, or a value that is not positive, gives 0, as does a
        // file without such a line.
        return end != line.c_str() + 6 && seconds > 0 ? static_cast<double>(seconds) : 0;
    }
    return 0;
}

} // namespace corvane
