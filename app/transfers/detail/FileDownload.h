#pragma once

#include <QObject>
#include <QString>

#include "app/platform/VolumeRoots.h"
#include "app/transfers/DestinationVolume.h"
#include "app/transfers/PartialDownload.h"
#include "app/transfers/TransferError.h"

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>

namespace mtpkit {
class MTPDevice;
}

namespace corvane {

class DestinationReservations;
struct MadePartial;
class PartialFiles;
class PartialJournal;
class ProgressReporter;
class TransferItem;

// Copies one item's phone file to this computer: into a hidden partial file beside its
// target, continued from where an earlier attempt stopped when the phone and the file allow
// it, and put in place once whole. Main thread only.
class FileDownload : public QObject {
public:
    using Item = std::shared_ptr<TransferItem>;

    // The reservations, partial files and roots outlive this.
    FileDownload(std::shared_ptr<PartialJournal> journal, DestinationReservations &reservations,
                 PartialFiles &partials, const VolumeRoots &roots);

    QCoro::Task<> perform(Item item, std::shared_ptr<mtpkit::MTPDevice> mtp,
                          std::shared_ptr<ProgressReporter> reporter, std::shared_ptr<MadePartial> made,
                          std::stop_token stop);

    // The hidden partial file beside `target` that the item downloads into: "." + the
    // target's name + "." + the item's ID + "-" + its token when it has one +
    // ".corvane-part", the name cut to fit 255 units and 255 bytes.
    static QString partialName(const TransferItem &item, const std::filesystem::path &target);

private:
    // Whether an earlier attempt's file reached its target although the attempt did not
    // see its placement end (the drive went as it was synced): the partial file is gone
    // and the target holds the whole file written.
    static bool placedAlready(const PartialDownload &kept);
    // A file under the item's own partial name (the name holds the item's ID) is one its
    // earlier attempt left, such as a placement a pulled-out drive never wrote: it goes,
    // so the fresh copy can start.
    static void removeOwnLeftover(const std::filesystem::path &partial);
    // Whether the item's kept partial file can be continued now.
    QCoro::Task<bool> resumable(const TransferItem &item, const std::shared_ptr<mtpkit::MTPDevice> &mtp,
                                std::stop_token stop);
    // Whether the phone's file is still the one the item's partial file was written
    // from, asked of the phone now; when it is not, the item takes the file as it is now.
    QCoro::Task<bool> stillTheSameOnPhone(Item item, std::shared_ptr<mtpkit::MTPDevice> mtp,
                                          std::stop_token stop);
    QCoro::Task<bool> canReadParts(std::uint64_t deviceID, std::shared_ptr<mtpkit::MTPDevice> mtp,
                                   std::stop_token stop);
    // Throws when the item's folder is no longer on the file system it was planned on.
    void requireOwnFileSystem(const TransferItem &item) const;
    static TransferError disconnected(const MacDrive &away);
    // Makes a new, empty partial file, in one step with the check that its folder is on the
    // file system the copy was planned on: the folder is opened, its file system compared,
    // and the file made inside that open folder. Gives the file's identity; throws the
    // system's error, or the disconnect when the folder is on another file system now.
    // Runs on the phone's queue.
    static mtpkit::PartialIdentity createPartial(const std::filesystem::path &partial,
                                                 const std::optional<DestinationVolume> &planned,
                                                 const VolumeRoots &roots);
    // The download's target when it starts afresh; throws when it cannot have one. Its
    // folder is made whenever it is not there: the person may have removed the one an
    // earlier download made.
    std::filesystem::path freshTarget(const TransferItem &item);

    const std::shared_ptr<PartialJournal> journal;
    DestinationReservations &reservations;
    PartialFiles &partials;
    const VolumeRoots &roots;
    std::map<std::uint64_t, bool> partReads;
};

} // namespace corvane
