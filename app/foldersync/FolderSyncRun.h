#pragma once

#include <QPointer>
#include <QSet>
#include <QString>

#include "app/autocopy/PlannedCopy.h"
#include "app/foldersync/OverlappingPair.h"
#include "app/foldersync/PlannedFiles.h"
#include "app/foldersync/SyncFolder.h"
#include "app/foldersync/SyncPlace.h"
#include "app/foldersync/SyncRecord.h"
#include "app/platform/PlanningPace.h"

#include "MTPKit/codec/MTPObject.h"
#include "MTPKit/device/MTPDevice.h"

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace corvane {

class ConnectedDevice;
class LocalFolder;
class TransferManager;
struct NamedListing;

// One planning of a folder pair: walks the source folder and the destination folder
// together and decides, file by file, from the pair's record, the files already on their
// way and the sizes on the other side, what is up to date, what to copy and what clashes
// with a different file of the same name. Never deletes, and never overwrites a file that
// is not the copy this pair made. Main thread; each phone call runs on the phone's queue.
class FolderSyncRun {
public:
    enum class Decision {
        unchanged,
        copy,   // nothing holds the destination's name yet
        update, // our own earlier copy, whose source changed since
        conflict
    };

    // `pending`: the files that the phone's items on their way write on the pair's
    // destination side, as beingWritten() gives them.
    FolderSyncRun(SyncFolder folder, ConnectedDevice &device, std::shared_ptr<SyncRecord> record,
                  QSet<QString> pending, std::vector<OverlappingPair> overlapping,
                  std::function<void(int checked)> onChecked, std::stop_token stop);

    // The files that the items of the phone with `deviceKey` on their way write in
    // `direction`: a download's file here by its path (its folder's links resolved), an
    // upload's phone file by its path with the case left out, as the phone ignores it. An
    // item of the same phone file that writes elsewhere (a photo backup's copy into its own
    // folder) is not on its way for a pair.
    static QSet<QString> beingWritten(const TransferManager &transfers, const QString &deviceKey,
                                      SyncFolder::Direction direction);

    // Plans a phone-to-Mac pair; throws what stopped it.
    QCoro::Task<> pullFromPhone();
    // Plans a Mac-to-phone pair, making the phone folders that are missing; throws what
    // stopped it.
    QCoro::Task<> pushToPhone();

    // Counts the file at `path` below the pair's folders (its own path on the phone is
    // `phonePath`) and decides it; a file of the same size on both sides that the record
    // does not know is taken over into the record, unless another pair's it is.
    Decision decide(const QString &path, const QString &phonePath, const SyncRecord::Entry &source,
                    std::optional<std::uint64_t> destinationSize);

    std::vector<PlannedCopy> copies; // in walk order
    // Their paths below the pair's folder, held by the copies' makers, which report to it
    // what they hand over.
    const std::shared_ptr<PlannedFiles> planned = std::make_shared<PlannedFiles>();
    int upToDate = 0;
    int conflicts = 0;

private:
    // What the overlapping pairs hold of a destination file: nothing, a copy of the same
    // source file, or of another one; recorded, or in a plan of theirs.
    struct Claim {
        enum class Kind { none, sameFile, otherFile };
        Kind kind = Kind::none;
        bool planned = false;
        bool waiting = false; // planned only by plans not handed over yet
    };

    struct Location {
        std::uint32_t storage;
        std::uint32_t handle;
    };

    // The pair's phone folder; throws when the path names a file or is not there.
    QCoro::Task<Location> phoneFolder();
    QCoro::Task<std::vector<mtpkit::MTPObject>> children(std::uint32_t storage, std::uint32_t parent);
    QCoro::Task<NamedListing> namedChildren(std::uint32_t storage, std::uint32_t parent);
    // Each walks a folder at `relative` below the pair's folders, whose own path on the
    // phone is `phoneFolder`: the names of a file's copy and of the file on the phone may
    // differ, and the phone finds a file by its own.
    QCoro::Task<> pull(std::uint32_t storage, std::uint32_t handle, QString relative, QString phoneFolder);
    QCoro::Task<> push(const LocalFolder &folder, std::uint32_t storage, std::uint32_t parent,
                       QString relative, QString phoneFolder);
    // A phone's dates are read in this computer's zone, so after either side's zone
    // changed, an unchanged phone file comes back with its size and its date text, or with
    // its date moved by a whole zone offset.
    bool movedByZone(const SyncRecord::Entry &known, const SyncRecord::Entry &source) const;
    // Whether an item on its way writes the pair's own file at `path`, whose phone file is
    // `phonePath`.
    bool onItsWay(const QString &path, const QString &phonePath) const;
    Claim claimOn(const QString &path) const;
    // Counts an unchanged or clashing file; true for a file to copy.
    bool isCopy(Decision decision);
    // Counts a decided file that clashes with a name decided before it in this walk.
    void clash();
    void throwIfStopped() const;
    PlannedCopy download(const mtpkit::MTPObject &object, QString name, const QString &relative,
                         const QString &phonePath, SyncRecord::Entry source, bool mayReplace) const;
    PlannedCopy upload(std::filesystem::path source, const mtpkit::MTPObject *existing, QString name,
                       std::uint32_t storage, std::uint32_t parent, const QString &relative,
                       const QString &phonePath, SyncRecord::Entry entry, mtpkit::Date modified) const;

    const SyncFolder folder;
    QPointer<ConnectedDevice> device;
    const std::shared_ptr<mtpkit::MTPDevice> mtp;
    const std::uint64_t deviceID;
    const std::shared_ptr<SyncRecord> record;
    const QSet<QString> pending; // the pair's side's files that items on their way write
    const std::vector<OverlappingPair> overlapping;
    const std::filesystem::path macFolder; // with its links resolved
    const SyncPlace writesTo;
    const SyncPlace readsFrom;
    const std::function<void(int)> onChecked;
    const std::stop_token stop;
    int checked = 0;
    PlanningPace pace;
    // Phone to Mac: the folders walked, so a folder listed inside itself is walked once,
    // and the paths decided, so a name the phone lists twice is copied once.
    QSet<std::uint32_t> walked;
    QSet<QString> decided;
};

} // namespace corvane
