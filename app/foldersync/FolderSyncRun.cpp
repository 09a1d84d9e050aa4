/*
 * Plans one folder pair by walking its source folder and turning the files it meets into
 * decisions. pullFromPhone() and pushToPhone() find the phone folder, then recurse through pull()
 * or push(), which ask decide() about a file; that weighs transfers on their way, overlapping
 * pairs, the pair's record and the destination's size. A file to copy becomes a PlannedCopy, whose
 * maker builds the transfer only when it is called. The record is written at once for a file taken
 * over as it is, and on completion for a copied one.
 */
#include "app/foldersync/FolderSyncRun.h"

#include "app/autocopy/LocalFolder.h"
#include "app/autocopy/PhoneListing.h"
#include "app/foldersync/FolderSyncError.h"
#include "app/phones/ConnectedDevice.h"
#include "app/phones/ShownName.h"
#include "app/platform/Convert.h"
#include "app/platform/DeviceCall.h"
#include "app/platform/Paths.h"
#include "app/transfers/LocalName.h"
#include "app/transfers/NamedListing.h"
#include "app/transfers/NamesHere.h"
#include "app/transfers/TransferItem.h"
#include "app/transfers/TransferManager.h"

#include "MTPKit/codec/MTPDate.h"
#include "MTPKit/codec/MTPNewObjectInfo.h"
#include "MTPKit/runtime/CancellationError.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

namespace corvane {

namespace {

namespace fs = std::filesystem;
using mtpkit::MTPDevice;
using mtpkit::MTPObject;

// Whole seconds since 1970, halves away from zero.
std::optional<long long> roundedSeconds(const std::optional<mtpkit::Date> &date) {
    if (!date)
        return std::nullopt;
    return std::llround(std::chrono::duration<double>(date->time_since_epoch()).count());
}

// The phone's own text of a date it listed: the listing read it in this computer's zone,
// and writing it back in the same zone gives the text again.
std::optional<QString> dateTextOf(const std::optional<mtpkit::Date> &date) {
    if (!date)
        return std::nullopt;
    return QString::fromStdString(mtpkit::MTPDate::format(*date));
}

// Zones lie whole quarter hours apart; a date moved by more than this is a changed file.
constexpr long long zoneStep = 15 * 60;
// The largest shift movedByZone() accepts: 50400 seconds, or 56 steps of 900.
constexpr long long widestZoneShift = 14 * 60 * 60;

// The cast is explicit because the date's own unit may be coarser than nanoseconds; what doesn't
// fit is cut off.
mtpkit::Date dateOf(const timespec &time) {
    return mtpkit::Date(std::chrono::duration_cast<mtpkit::Date::duration>(
        std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec)));
}

// An empty `relative` is the pair's own folder and adds no slash: "" and "a.jpg" give "a.jpg", "x"
// and "a.jpg" give "x/a.jpg".
QString joined(const QString &relative, const QString &name) {
    return relative.isEmpty() ? name : relative + u'/' + name;
}

// The facts of the regular file at `path`; none for anything else, a link included.
std::optional<struct stat> regularFileFacts(const fs::path &path) {
    struct stat facts {};
    // lstat() describes a link itself, where stat() would give the facts of the file it leads to.
    if (::lstat(path.c_str(), &facts) != 0 || !S_ISREG(facts.st_mode))
        return std::nullopt;
    return facts;
}

std::optional<std::uint64_t> regularFileSize(const fs::path &path) {
    const std::optional<struct stat> facts = regularFileFacts(path);
    return facts ? std::optional(static_cast<std::uint64_t>(facts->st_size)) : std::nullopt;
}

// Gives the item what every copy of a pair carries, its completion recording the source
// as planned, hands it to the manager and tells the plan's files.
std::shared_ptr<TransferItem> handOver(std::shared_ptr<TransferItem> item,
                                       const QPointer<ConnectedDevice> &device, const QString &phonePath,
                                       std::shared_ptr<SyncRecord> record, const QString &relative,
                                       SyncRecord::Entry source, PlannedFiles &planned,
                                       TransferManager &transfers) {
    // The phone may be gone by the time the plan is handed over; the item then goes without a
    // device name.
    if (device)
        item->setDeviceName(shownName(*device));
    item->setPhonePath(phonePath);
    // Set before add(), so the manager never holds an item that can't record itself. The entry is
    // the source as planned: if the file changes before it is copied, the next planning sees a
    // difference and updates it. The callback shares ownership of the record, which may thus
    // outlive the run.
    item->onCompleted = [record = std::move(record), relative, source] { record->store(relative, source); };
    transfers.add(item);
    planned.handedOver(relative, item);
    return item;
}

} // namespace

// The first initializer moves the parameter `folder` away, so the later ones read this->folder.
// That works only while the member is declared before those that use it.
FolderSyncRun::FolderSyncRun(SyncFolder folder, ConnectedDevice &device, std::shared_ptr<SyncRecord> record,
                             QSet<QString> pending, std::vector<OverlappingPair> overlapping,
                             std::function<void(int)> onChecked, std::stop_token stop)
    : folder(std::move(folder)), device(&device), mtp(device.mtp()), deviceID(device.id()),
      record(std::move(record)), pending(std::move(pending)), overlapping(std::move(overlapping)),
      macFolder(Paths::resolved(Convert::toPath(this->folder.macPath))),
      writesTo(SyncPlace::destinationOf(this->folder, device.historyKey())),
      readsFrom(SyncPlace::sourceOf(this->folder, device.historyKey())), onChecked(std::move(onChecked)),
      stop(std::move(stop)) {}

// The QPointer turns null when the device object is destroyed, which ends the planning just as a
// stop request does.
void FolderSyncRun::throwIfStopped() const {
    if (stop.stop_requested() || !device)
        throw mtpkit::CancellationError();
}

QCoro::Task<FolderSyncRun::Location> FolderSyncRun::phoneFolder() {
    throwIfStopped();
    const ConnectedDevice::Location location = co_await device->locate(folder.phonePath, stop);
    // A location that comes without an object is accepted; only an object known not to be a folder
    // is refused.
    if (location.object && !location.object->isFolder())
        throw FolderSyncError::notAFolder(folder.phonePath);
    co_return Location{location.storage.id, location.handle};
}

QCoro::Task<std::vector<MTPObject>> FolderSyncRun::children(std::uint32_t storage, std::uint32_t parent) {
    co_return co_await deviceCall(
        mtp, stop, [storage, parent](MTPDevice &phone) { return phone.children(storage, parent); });
}

QSet<QString> FolderSyncRun::beingWritten(const TransferManager &transfers, const QString &deviceKey,
                                          SyncFolder::Direction direction) {
    QSet<QString> written;
    // One folder here may be named by several paths; many items share a folder, resolved once.
    std::map<fs::path, fs::path> resolvedFolders;
    for (const std::shared_ptr<TransferItem> &item : transfers.items()) {
        if (item->deviceKey() != deviceKey || !TransferManager::isPending(*item))
            continue;
        // A download without an exact destination is left out, as it has no path to compare with
        // the pair's files.
        if (direction == SyncFolder::Direction::toMac &&
            item->direction == TransferItem::Direction::download && item->exactDestination()) {
            const fs::path &file = *item->exactDestination();
            auto folder = resolvedFolders.find(file.parent_path());
            if (folder == resolvedFolders.end())
                folder =
                    resolvedFolders.emplace(file.parent_path(), Paths::resolved(file.parent_path())).first;
            // Only the folder's links are resolved, not the file's own name: with /link leading to
            // /data, /link/a.jpg is entered as /data/a.jpg.
            written.insert(Convert::fromPath(folder->second / file.filename()));
        } else if (direction == SyncFolder::Direction::toPhone &&
                   item->direction == TransferItem::Direction::upload)
            written.insert(item->phonePath().toCaseFolded());
    }
    return written;
}

// The keys must be built just as beingWritten() builds them, or a file on its way is missed and
// queued twice: the case-folded phone path in one direction, the path below the resolved macFolder
// in the other.
bool FolderSyncRun::onItsWay(const QString &path, const QString &phonePath) const {
    if (folder.direction == SyncFolder::Direction::toPhone)
        return pending.contains(phonePath.toCaseFolded());
    return pending.contains(Convert::fromPath(macFolder / Convert::toPath(path)));
}

QCoro::Task<NamedListing> FolderSyncRun::namedChildren(std::uint32_t storage, std::uint32_t parent) {
    // The names are worked out inside the call, on the phone's queue, which keeps that work for a
    // large folder off the main thread.
    co_return co_await deviceCall(mtp, stop, [storage, parent](MTPDevice &phone) {
        return NamedListing(phone.children(storage, parent));
    });
}

// The first check that applies settles the file, so their order matters: transfers on their way,
// other pairs' plans, a free name, and only then the record.
FolderSyncRun::Decision FolderSyncRun::decide(const QString &path, const QString &phonePath,
                                              const SyncRecord::Entry &source,
                                              std::optional<std::uint64_t> destinationSize) {
    onChecked(++checked);
    // Must come before the size is looked at: a file still on its way may not be in place yet and
    // would be planned again.
    if (onItsWay(path, phonePath))
        return Decision::unchanged;
    using Kind = Claim::Kind;
    const Claim claim = claimOn(path);
    // Another pair's plan copies it already: once is enough, and a second copy would find
    // the first in its place. A file that only a plan still waiting to be handed over
    // holds stays this pair's too, as that plan may yet be declined: the hand-over that
    // takes both queues it once, and a later one finds it on its way or in place.
    if (claim.planned && claim.kind == Kind::otherFile)
        return Decision::conflict;
    if (claim.planned && !claim.waiting)
        return Decision::unchanged;
    // The record isn't asked here, so a copy that was removed from the destination is made again
    // even if its source is unchanged.
    if (!destinationSize)
        return Decision::copy;
    const SyncRecord::Entry *known = record->find(path);
    if (!known) {
        if (claim.kind == Kind::sameFile)
            return Decision::unchanged; // the other pair keeps its copy up to date
        // With no record, size alone tells whether the file there can be ours: 500 bytes on both
        // sides is taken over, 500 against 400 is a conflict.
        if (claim.kind == Kind::otherFile || *destinationSize != source.size)
            return Decision::conflict;
        record->store(path, source);
        return Decision::unchanged;
    }
    // From here on the source is compared with what was recorded of it; the destination's size
    // plays no part.
    if (*known == source)
        return Decision::unchanged;
    if (movedByZone(*known, source)) {
        // Storing the moved date lets the next planning stop at the plain comparison, and measures
        // a later zone change from the new date.
        record->store(path, source);
        return Decision::unchanged;
    }
    // The source has changed, but if another pair puts a different file under this name, an update
    // would replace that pair's copy.
    return claim.kind == Kind::otherFile ? Decision::conflict : Decision::update;
}

// Goes through all overlapping pairs, since several may hold the same destination file. One that
// fills it from another source decides at once, whatever the pairs before it said; those with the
// same source are merged into one claim.
FolderSyncRun::Claim FolderSyncRun::claimOn(const QString &path) const {
    Claim claim;
    for (const OverlappingPair &other : overlapping) {
        // Translates our path into the other pair's terms, as its destination may start higher or
        // lower in the tree. Without such a path, or a file of theirs at it, that pair has no say.
        const std::optional<QString> theirs = writesTo.relativeIn(other.destination, path);
        const auto named = theirs ? other.files.find(*theirs) : other.files.end();
        if (named == other.files.end())
            continue;
        const bool planned = other.planned.contains(*theirs);
        const bool waiting = other.waiting.contains(*theirs);
        const QString ours = readsFrom.fileKey(path);
        // A destination path can stand for several source spellings; one that leads to a different
        // source file is enough to make it another file.
        if (!std::ranges::all_of(
                *named, [&](const QString &spelled) { return other.source.fileKey(spelled) == ours; }))
            return {Claim::Kind::otherFile, planned, waiting};
        const bool anyPlanned = claim.planned || planned;
        // `waiting` holds only if every plan with the file is still waiting. A first pair that is
        // planned and waiting gives true; a second that is planned but not waiting turns it false,
        // and no later pair turns it back. A pair without a plan for the file changes nothing.
        claim = {Claim::Kind::sameFile, anyPlanned,
                 anyPlanned && (claim.waiting || !claim.planned) && (waiting || !planned)};
    }
    return claim;
}

bool FolderSyncRun::movedByZone(const SyncRecord::Entry &known, const SyncRecord::Entry &source) const {
    // Only a phone's dates depend on the zone they are read in, so files from this computer are
    // left out, and a different size always means a changed file.
    if (folder.direction != SyncFolder::Direction::toMac || known.size != source.size)
        return false;
    if (known.dateText && known.dateText == source.dateText)
        return true;
    if (!known.modified || !source.modified)
        return false;
    // A shift of 3600 seconds is 4 whole steps and passes; 1000 leaves a remainder of 100 and
    // doesn't; 54000 is 60 steps but beyond the widest shift. A shift of 0 passes too.
    const long long shift = std::llabs(*source.modified - *known.modified);
    return shift % zoneStep == 0 && shift <= widestZoneShift;
}

// Changes the counters, so it must be called just once for each decision.
bool FolderSyncRun::isCopy(Decision decision) {
    if (decision == Decision::unchanged)
        ++upToDate;
    else if (decision == Decision::conflict)
        ++conflicts;
    return decision == Decision::copy || decision == Decision::update;
}

void FolderSyncRun::clash() {
    // Such a file never reaches decide(), so it is added to the progress here.
    onChecked(++checked);
    ++conflicts;
}

QCoro::Task<> FolderSyncRun::pullFromPhone() {
    const Location from = co_await phoneFolder();
    co_await pull(from.storage, from.handle, QString(), folder.phonePath);
}

QCoro::Task<> FolderSyncRun::pull(std::uint32_t storage, std::uint32_t handle, QString relative,
                                  QString phoneFolder) {
    if (walked.contains(handle))
        co_return;
    // Marked before anything below it is walked, so a folder that turns up again further down ends
    // there.
    walked.insert(handle);
    const NamedListing listed = co_await namedChildren(storage, handle);
    const fs::path root = Convert::toPath(folder.macPath);
    const NamesHere &names = listed.names;
    for (const MTPObject &object : listed.entries) {
        if (object.name.starts_with('.'))
            continue;
        co_await pace.step();
        // The run may have been suspended in the step above, and the phone unplugged or the
        // planning stopped meanwhile.
        throwIfStopped();
        const QString phoneName = Convert::toQString(object.name);
        // Three names are in play: phoneName is the phone's own and builds phonePath, `name` is
        // given to the transfer item, and `path` below, taken from `names`, is how the record and
        // the destination know the file.
        const QString name = LocalName::safe(phoneName);
        const QString phonePath = phoneFolder + u'/' + phoneName;
        if (object.isFolder()) {
            co_await pull(storage, object.handle, joined(relative, names.of(phoneName)), phonePath);
            continue;
        }
        // A copy saved under the name an earlier build gave it is the one kept up to date.
        const QString path = joined(
            relative,
            Convert::fromPath(names.savedCopy(root / Convert::toPath(relative), phoneName).filename()));
        // Two phone entries can lead to one path here. Deciding the second as well would plan two
        // copies onto the same target, so it counts as a conflict.
        if (decided.contains(path)) {
            clash();
            continue;
        }
        decided.insert(path);
        const SyncRecord::Entry source{object.size, roundedSeconds(object.modified),
                                       dateTextOf(object.modified)};
        // A folder or a link in the file's place gives no size and so reads as a free name; the
        // copy is then planned without leave to replace it.
        const Decision decision =
            decide(path, phonePath, source, regularFileSize(root / Convert::toPath(path)));
        // Only our own earlier copy may be replaced: anything else that takes the name
        // before the copy lands is left alone, and the copy fails.
        if (isCopy(decision)) {
            copies.push_back(download(object, name, path, phonePath, source, decision == Decision::update));
            planned->add(path);
        }
    }
}

PlannedCopy FolderSyncRun::download(const MTPObject &object, QString name, const QString &relative,
                                    const QString &phonePath, SyncRecord::Entry source,
                                    bool mayReplace) const {
    const fs::path target = Convert::toPath(folder.macPath) / Convert::toPath(relative);
    // The maker captures copies and shared pointers, never `this`, so it can still be called when
    // the run is gone.
    return {phonePath,
            object.size,
            [device = device, deviceID = deviceID, object, name = std::move(name), target, phonePath,
             record = record, relative, source, mayReplace, planned = planned](TransferManager &transfers) {
                auto item = std::make_shared<TransferItem>(TransferItem::Direction::download, deviceID, name,
                                                           object.size);
                item->setObject(object);
                // The exact destination is also what lets beingWritten() find this download at a
                // later planning.
                item->setExactDestination(target);
                item->setMayReplace(mayReplace);
                return handOver(std::move(item), device, phonePath, record, relative, source, *planned,
                                transfers);
            },
            target,
            nullptr,
            std::nullopt,
            object.modified};
}

QCoro::Task<> FolderSyncRun::pushToPhone() {
    const Location to = co_await phoneFolder();
    const LocalFolder root = LocalFolder::open(Convert::toPath(folder.macPath));
    co_await push(root, to.storage, to.handle, QString(), folder.phonePath);
}

// `from` is a reference held across suspensions. It stays valid because both callers await this
// call while their LocalFolder is still in scope.
QCoro::Task<> FolderSyncRun::push(const LocalFolder &from, std::uint32_t storage, std::uint32_t parent,
                                  QString relative, QString phoneFolder) {
    std::vector<LocalFolder::Entry> entries = from.entries();
    // Hidden entries go before the phone is asked, so a folder holding nothing else costs no
    // listing.
    std::erase_if(entries, [](const LocalFolder::Entry &entry) { return entry.bytes.starts_with('.'); });
    if (entries.empty())
        co_return;
    auto listing = std::make_unique<PhoneListing>(co_await children(storage, parent));
    // The names of this phone folder already given to an entry: the phone ignores case, so
    // a second entry of the same name in other letters would land on the first one's file.
    QSet<QString> claimed;
    for (const LocalFolder::Entry &entry : entries) {
        co_await pace.step();
        throwIfStopped();
        const struct stat facts = from.facts(entry);
        const bool isFolder = S_ISDIR(facts.st_mode);
        // A folder that encloses() reports isn't entered, and what is neither a folder nor a
        // regular file is passed over without being counted.
        if (isFolder ? from.encloses(facts) : !S_ISREG(facts.st_mode))
            continue;
        const QString path = joined(relative, entry.name);
        // A name longer than the phone keeps is sent fitted, never cut by the way it is sent.
        const QString fitted = LocalName::shortened(entry.name, LocalName::Side::phone);
        // The fitted name is compared, not the one on disk, so two long names that are shortened
        // to the same text clash as well, just like "Photo.jpg" and "photo.JPG".
        const QString folded = fitted.toCaseFolded();
        if (claimed.contains(folded)) {
            // Only files count as checked, so a clashing folder adds to the conflicts alone.
            if (isFolder)
                ++conflicts;
            else
                clash();
            continue;
        }
        claimed.insert(folded);
        const MTPObject *existing = listing->counterpart(fitted);
        // The phone's spelling wins where it has the name already, so phonePath and the paths
        // below it match what the phone lists.
        const QString phoneName = existing ? Convert::toQString(existing->name) : fitted;
        const QString phonePath = phoneFolder + u'/' + phoneName;
        if (isFolder) {
            if (existing && !existing->isFolder()) {
                ++conflicts;
                continue;
            }
            const LocalFolder subfolder = from.subfolder(entry);
            std::uint32_t handle = existing ? existing->handle : 0;
            if (!existing) {
                const std::string name = Convert::toStdString(phoneName);
                // The folder is made while planning, not at the hand-over: the walk below it needs
                // its handle, and so does each upload into it as its parent.
                handle = co_await deviceCall(mtp, stop, [storage, parent, name](MTPDevice &phone) {
                    return phone.createFolder(storage, parent, name);
                });
                // The listing held learns of the folder from its creation: listing the
                // parent again for each new folder would read it whole each time.
                listing->add(
                    mtpkit::MTPNewObjectInfo::folder(storage, parent, name, std::nullopt).made(handle));
            }
            co_await push(subfolder, storage, handle, path, phonePath);
            continue;
        }
        if (existing && existing->isFolder()) {
            ++conflicts;
            continue;
        }
        // There is no date text, as the date comes from this computer's file system and not from a
        // phone's listing.
        const SyncRecord::Entry source{static_cast<std::uint64_t>(facts.st_size),
                                       roundedSeconds(dateOf(facts.st_mtim)), std::nullopt};
        if (isCopy(
                decide(path, phonePath, source, existing ? std::optional(existing->size) : std::nullopt))) {
            // The file is found again by the bytes of its name on disk, while `path` uses its text
            // form.
            copies.push_back(upload(from.path() / entry.bytes, existing, fitted, storage, parent, path,
                                    phonePath, source, dateOf(facts.st_mtim)));
            planned->add(path);
        }
    }
}

PlannedCopy FolderSyncRun::upload(fs::path source, const MTPObject *existing, QString name,
                                  std::uint32_t storage, std::uint32_t parent, const QString &relative,
                                  const QString &phonePath, SyncRecord::Entry entry,
                                  mtpkit::Date modified) const {
    // The phone keeps its own form of a name it already has.
    if (existing)
        name = Convert::toQString(existing->name);
    // Only the handle is kept: `existing` points into push()'s listing, which may be gone when the
    // maker runs.
    std::optional<std::uint32_t> replaces;
    if (existing)
        replaces = existing->handle;
    return {
        phonePath,
        entry.size,
        [device = device, deviceID = deviceID, source = std::move(source), name = std::move(name), storage,
         parent, replaces, phonePath, record = record, relative, entry,
         planned = planned](TransferManager &transfers) {
            // The file is measured again at the hand-over, so the item carries its current size
            // and date while the record still gets the planned entry. A file that has vanished by
            // then is handed over with size 0 and no date.
            const std::optional<struct stat> facts = regularFileFacts(source);
            const std::uint64_t size = facts ? static_cast<std::uint64_t>(facts->st_size) : 0;
            auto item = std::make_shared<TransferItem>(TransferItem::Direction::upload, deviceID, name, size);
            if (facts)
                item->sourceModified = dateOf(facts->st_mtim);
            item->setSource(source);
            item->setStorageID(storage);
            item->setParentHandle(parent);
            item->setReplaces(replaces);
            return handOver(std::move(item), device, phonePath, record, relative, entry, *planned, transfers);
        },
        std::nullopt,
        nullptr,
        phonePath,
        modified};
}

} // namespace corvane
