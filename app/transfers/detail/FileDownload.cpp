/*
 * Downloads one phone file into a partial file beside its target, which a background writer then
 * puts in place under the final name. perform drives this: it carries on an earlier attempt's
 * partial file when the checks allow, otherwise it picks and reserves a target, then awaits the
 * device call and the writer in turn. What a later attempt needs stays recorded on the item and in
 * the journal until the file is in place. The folder's file system is checked before the first
 * write and again after a failure, so a drive that went away is reported as disconnected.
 */
#include "app/transfers/detail/FileDownload.h"

#include "app/phones/Prefs.h"
#include "app/platform/Awaited.h"
#include "app/platform/Cancellation.h"
#include "app/platform/Caught.h"
#include "app/platform/Convert.h"
#include "app/platform/DeveloperLog.h"
#include "app/platform/DeviceCall.h"
#include "app/platform/EventLog.h"
#include "app/platform/Format.h"
#include "app/platform/MainActor.h"
#include "app/transfers/LocalName.h"
#include "app/transfers/PartialJournal.h"
#include "app/transfers/TransferError.h"
#include "app/transfers/TransferItem.h"
#include "app/transfers/detail/DestinationReservations.h"
#include "app/transfers/detail/DriveWatch.h"
#include "app/transfers/detail/FreeName.h"
#include "app/transfers/detail/MadePartial.h"
#include "app/transfers/detail/PartialFiles.h"
#include "app/transfers/detail/ProgressReporter.h"

#include "MTPKit/device/MTPDevice.h"
#include "MTPKit/files/BackgroundWriter.h"
#include "MTPKit/files/FileDescriptor.h"
#include "MTPKit/files/PartialFile.h"
#include "MTPKit/runtime/CancellationError.h"
#include "MTPKit/runtime/MTPError.h"

#include <QPointer>
#include <QRandomGenerator>

#include <system_error>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvane {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t readChunk = 8 * 1024 * 1024;

bool isPartialChanged(const std::exception_ptr &error) {
    const auto *mtpError = caught<mtpkit::MTPError>(error);
    return mtpError && mtpError->kind() == mtpkit::MTPError::Kind::partialChanged;
}

// createPartial's filesystem_error is a system_error too, and its EEXIST in the generic category
// compares equal to file_exists. One test therefore serves both the partial file's name and the
// target's.
bool isNameTaken(const std::exception_ptr &error) {
    const auto *systemError = caught<std::system_error>(error);
    return systemError && systemError->code() == std::errc::file_exists;
}

std::uint64_t newToken() { return QRandomGenerator::system()->generate64(); }

// Waits on the main thread until the writer has put the file in place, and gives its
// outcome. Counted as queue work, so a manual clock waits for it as for a device call.
QCoro::Task<> placed(std::shared_ptr<mtpkit::BackgroundWriter> writer) {
    Completion<void> done;
    // Counted before the callback is registered, so a writer that has already finished cannot end
    // the call before it was started.
    detail::deviceCallStarted();
    // The callback goes through MainActor::post, so the count and the completion are touched on
    // the main thread, whichever thread the writer reports from.
    writer->completed([done](std::exception_ptr outcome) {
        MainActor::post([done, outcome]() mutable {
            detail::deviceCallEnded();
            if (outcome)
                done.fail(outcome);
            else
                done.complete();
        });
    });
    co_await done;
}

} // namespace

FileDownload::FileDownload(std::shared_ptr<PartialJournal> journal, DestinationReservations &reservations,
                           PartialFiles &partials, const VolumeRoots &roots)
    : journal(std::move(journal)), reservations(reservations), partials(partials), roots(roots) {}

// The name follows from the item's ID, its token and the target, so a later attempt with the same
// three arrives at the same file. The ID gives 32 hex digits, so the suffix is 1 + 32 + 13 = 46
// characters, or 63 with a token, whose number is padded to 16 digits: 255 becomes
// "-00000000000000ff". The whole name is fitted to the name limit.
QString FileDownload::partialName(const TransferItem &item, const fs::path &target) {
    QString suffix = QStringLiteral(".") + item.id.toString(QUuid::Id128).toLower();
    if (item.partialToken)
        suffix += QStringLiteral("-") +
                  QString::asprintf("%016llx", static_cast<unsigned long long>(*item.partialToken));
    suffix += QStringLiteral(".corvane-part");
    return LocalName::fitted(QStringLiteral("."), Convert::fromPath(target.filename()), suffix,
                             LocalName::nameLimit, true, LocalName::nameLimit);
}

// Does nothing for an item without a planned file system or a local folder. Otherwise it throws
// when the folder now lies on another file system, as a mount point's path can once the drive is
// gone.
void FileDownload::requireOwnFileSystem(const TransferItem &item) const {
    const std::optional<DestinationVolume> &planned = item.destinationVolume;
    const std::optional<fs::path> folder = DriveWatch::localFolder(item);
    if (planned && folder && !planned->holds(*folder, roots))
        throw disconnected(planned->asDrive(*folder));
}

TransferError FileDownload::disconnected(const MacDrive &away) {
    return TransferError::failed(QStringLiteral("“") + away.name + QStringLiteral("” was disconnected"));
}

// Makes the partial file, empty, and returns its identity. The folder is opened once, and both the
// check and the creation go through that descriptor, so a drive unmounted or swapped in between
// cannot send the file to whatever the path means by then.
mtpkit::PartialIdentity FileDownload::createPartial(const fs::path &partial,
                                                    const std::optional<DestinationVolume> &planned,
                                                    const VolumeRoots &roots) {
    const fs::path folder = partial.parent_path();
    const mtpkit::FileDescriptor opened(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!opened)
        throw std::filesystem::filesystem_error("The folder could not be opened", folder,
                                                std::error_code(errno, std::generic_category()));
    if (planned && !planned->volume.holds(opened.get(), roots))
        throw disconnected(planned->asDrive(folder));
    // O_EXCL makes an existing entry, even a symbolic link, fail with EEXIST instead of being
    // opened; perform turns that into its message about the temporary name.
    const mtpkit::FileDescriptor made(::openat(opened.get(), partial.filename().c_str(),
                                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!made)
        throw std::filesystem::filesystem_error("The partial file could not be made", partial,
                                                std::error_code(errno, std::generic_category()));
    // Taken from the open descriptor, not the path, so it describes the file just made even if the
    // name has been given to another since.
    const std::optional<mtpkit::PartialIdentity> identity = mtpkit::PartialFile::identity(made.get());
    if (!identity)
        throw std::filesystem::filesystem_error("The partial file could not be examined", partial,
                                                std::error_code(EIO, std::generic_category()));
    return *identity;
}

// Asks the phone once per device ID and remembers the answer, yes or no. A call that throws stores
// nothing, so the next download asks again.
QCoro::Task<bool> FileDownload::canReadParts(std::uint64_t deviceID, std::shared_ptr<mtpkit::MTPDevice> mtp,
                                             std::stop_token stop) {
    if (const auto known = partReads.find(deviceID); known != partReads.end())
        co_return known->second;
    QPointer<FileDownload> self(this);
    const bool answer = co_await deviceCall(
        mtp, stop, [](mtpkit::MTPDevice &device) { return device.supportsPartialRead(); });
    // This object may have been destroyed during the wait; the answer still goes to the caller,
    // but there is no map left to keep it in.
    if (self)
        partReads[deviceID] = answer;
    co_return answer;
}

// Tells from what is recorded whether carrying on is worth trying; the phone is asked about
// partial reads last, after the checks that need no device call. The item must have an object,
// which perform makes sure of first.
QCoro::Task<bool> FileDownload::resumable(const TransferItem &item,
                                          const std::shared_ptr<mtpkit::MTPDevice> &mtp,
                                          std::stop_token stop) {
    const std::optional<PartialDownload> &kept = item.partialDownload();
    const mtpkit::MTPObject &object = *item.object();
    if (!kept || kept->size != object.size || kept->modified != object.modified || !kept->record)
        co_return false;
    const std::optional<mtpkit::PartialIdentity> identity = kept->record->identity();
    // For a file of 1000 bytes, a record of 400 can carry on, and so can one of 1000, which still
    // has to be put in place. With 0 there is nothing to keep, and 1200 cannot belong to this
    // file.
    if (!identity || identity->size == 0 || identity->size > kept->size)
        co_return false;
    co_return co_await canReadParts(item.deviceID(), mtp, stop);
}

// Recognises an attempt that put its file in place but ended before its record was cleared: the
// partial file is gone, and the target has the full size that was recorded.
bool FileDownload::placedAlready(const PartialDownload &kept) {
    struct stat facts {};
    const std::optional<mtpkit::PartialIdentity> recorded =
        kept.record ? kept.record->identity() : std::nullopt;
    // Only ENOENT proves the partial file is gone. Another error, such as a denied permission,
    // says nothing about it, so the answer is no.
    if (!recorded || ::lstat(kept.partial.c_str(), &facts) == 0 || errno != ENOENT)
        return false;
    const std::optional<mtpkit::PartialIdentity> there = mtpkit::PartialFile::identity(kept.target);
    if (!there || there->size != kept.size || recorded->size != kept.size)
        return false;
    // Where inode numbers last, the file must be the very one written.
    return !recorded->hasLastingInode() ||
           (there->device == recorded->device && there->inode == recorded->inode);
}

// Uses lstat so that a link is not followed, and leaves everything but a regular file alone. A
// failed removal is not reported here: the name then stays taken, and createPartial fails on it.
void FileDownload::removeOwnLeftover(const fs::path &partial) {
    struct stat facts {};
    if (::lstat(partial.c_str(), &facts) != 0 || !S_ISREG(facts.st_mode))
        return;
    if (::unlink(partial.c_str()) == 0)
        qCInfo(logTransfers).noquote()
            << "A partial file this copy had left was removed:" << Convert::fromPath(partial);
}

QCoro::Task<bool> FileDownload::stillTheSameOnPhone(Item item, std::shared_ptr<mtpkit::MTPDevice> mtp,
                                                    std::stop_token stop) {
    QPointer<FileDownload> self(this);
    // The item's object may date from an earlier listing, so the phone is asked for the file's
    // facts as they are now.
    const mtpkit::MTPObject now =
        co_await deviceCall(mtp, stop, [handle = item->object()->handle](mtpkit::MTPDevice &device) {
            return device.objectInfo(handle);
        });
    // What ended the copy meanwhile (a cancel, the quit) may have dropped its partial file,
    // and with it what this would compare: there is nothing left to carry on from.
    if (!self || !item->partialDownload())
        co_return false;
    const PartialDownload &kept = *item->partialDownload();
    if (now.size == kept.size && now.modified == kept.modified && now.name == item->object()->name)
        co_return true;
    qCInfo(logTransfers).noquote() << "The phone's file changed since its partial file was written; the copy "
                                      "starts from the beginning:"
                                   << item->phonePath();
    // perform reads the object after this call, so the new start uses the new size and date. The
    // old partial file is still recorded here; perform discards it.
    item->setObject(now);
    item->setTotalBytes(now.size);
    co_return false;
}

// An exact destination is used as it stands, even if a file is there: whether that may be replaced
// is settled when the file is put in place. Otherwise a free name is sought in the folder. Missing
// folders are created, which is why perform checks the file system first.
fs::path FileDownload::freshTarget(const TransferItem &item) {
    if (const std::optional<fs::path> &exact = item.exactDestination()) {
        fs::create_directories(exact->parent_path());
        if (reservations.isHeldByOther(*exact, item.id))
            throw TransferError::failed("This file is already being copied.");
        return *exact;
    }
    const fs::path folder = item.destinationFolder().value_or(Prefs::downloadFolderURL());
    fs::create_directories(folder);
    const QString name = Convert::toQString(item.object()->name);
    fs::path candidate = FreeName::onThisComputer(folder, name);
    const LocalName::Parts parts = LocalName::split(LocalName::safe(name));
    // Both tests are needed: a running download holds its name by reservation before a file of
    // that name exists. If the first candidate is taken, number 1 is tried, then 2, and so on.
    for (long long number = 1; reservations.holder(candidate) || FreeName::isTaken(candidate); ++number)
        candidate = folder / Convert::toPath(LocalName::numbered(parts.stem, number, parts.ext,
                                                                 LocalName::Side::thisComputer));
    return candidate;
}

// Runs one attempt from start to end and returns with the result URL set, or throws. This object
// can be destroyed at each wait, so self is tested afterwards before members are used; the item,
// the reporter and the device are held by the coroutine itself.
QCoro::Task<> FileDownload::perform(Item item, std::shared_ptr<mtpkit::MTPDevice> mtp,
                                    std::shared_ptr<ProgressReporter> reporter,
                                    std::shared_ptr<MadePartial> made, std::stop_token stop) {
    QPointer<FileDownload> self(this);
    if (!item->object())
        co_return;
    bool resuming = co_await resumable(*item, mtp, stop);
    if (!self)
        throw mtpkit::CancellationError();
    if (resuming) {
        resuming = co_await stillTheSameOnPhone(item, mtp, stop);
        if (!self || stop.stop_requested())
            throw mtpkit::CancellationError();
    }
    // Copied only now, as stillTheSameOnPhone may just have replaced the item's object.
    const mtpkit::MTPObject object = *item->object();

    if (resuming && placedAlready(*item->partialDownload())) {
        // The path is copied out before clear, which drops the record it is read from.
        const fs::path target = item->partialDownload()->target;
        partials.clear(item);
        item->setResultURL(target);
        co_return;
    }

    // Nothing is written, and no partial file given up, while the file system is away.
    requireOwnFileSystem(*item);
    fs::path partial;
    fs::path target;
    std::shared_ptr<mtpkit::PartialRecord> record;
    std::optional<mtpkit::PartialIdentity> resumeFrom;
    std::uint64_t offset = 0;
    if (resuming) {
        const PartialDownload &kept = *item->partialDownload();
        partial = kept.partial;
        target = kept.target;
        record = kept.record;
        resumeFrom = record->identity();
        offset = resumeFrom->size;
    } else {
        if (item->partialDownload()) {
            partials.discard(item);
            // A file that could not be removed keeps its name: the new one needs another.
            if (item->partialDownload()) {
                // Set before partialName is called below, which builds the token into the new
                // name.
                item->partialToken = newToken();
                partials.clear(item);
            }
        }
        target = freshTarget(*item);
        partial = target.parent_path() / Convert::toPath(partialName(*item, target));
        // Must come before createPartial, whose O_EXCL would fail on a file left under this name.
        removeOwnLeftover(partial);
        record = std::make_shared<mtpkit::PartialRecord>();
    }

    // Nothing is awaited between choosing the target and reserving it, so no other download on
    // this thread can take the name in between.
    reservations.reserve(target, item->id);
    item->setPartialDownload(PartialDownload{partial, target, object.size, object.modified, record});
    made->set({partial, record});
    // Holds the journal and copies of the ID and path rather than this object, so it keeps working
    // if the object goes while the writer runs. It is in place before the device call sets a new
    // file's identity.
    record->observe([journal = journal, owner = item->id, partial](const mtpkit::PartialIdentity &identity) {
        journal->note(owner, partial, identity);
    });
    item->setResumedFrom(offset);
    item->setTransferredBytes(offset);
    if (offset != 0)
        EventLog::add(QStringLiteral("Download carries on from ") + Format::bytes(offset) +
                      QStringLiteral(" of ") + Format::bytes(object.size));
    // A planner that checked the name itself lets nothing that came there since be replaced.
    const bool replace = item->exactDestination().has_value() && item->mayReplace();
    // On a drive that can be pulled out, the record never counts bytes the disk does not hold.
    const bool syncEachChunk = item->drive().has_value();

    // The lambda works on copies, including its own resumeFrom, which it fills for a new file; the
    // coroutine's stays empty, so the code below goes by resuming. The error comes back as a
    // value, to be sorted out before it is thrown on.
    Awaited<std::shared_ptr<mtpkit::BackgroundWriter>> writer = co_await awaited(deviceCall(
        mtp, stop, [=, planned = item->destinationVolume, roots = roots](mtpkit::MTPDevice &device) mutable {
            // The copy may have waited behind another for minutes: the file system is
            // checked as the file is made in it, in one step, and the writer then opens
            // only that very file.
            if (!resumeFrom) {
                resumeFrom = createPartial(partial, planned, roots);
                // The size recorded at this point is 0, so an attempt that ends before a byte is
                // counted is not taken for one to carry on.
                record->setIdentity(resumeFrom);
            }
            return device.downloadFile(
                object.handle, object.size, offset, partial, target, replace, object.modified, readChunk,
                resumeFrom, record, [reporter](std::uint64_t bytes) { reporter->report(bytes); },
                syncEachChunk);
        }));
    if (const std::exception_ptr &error = writer.error()) {
        if (!self)
            std::rethrow_exception(error);
        // Gone with its file system, the partial file is not "changed": it stays recorded.
        if (!isCancellation(error))
            requireOwnFileSystem(*item);
        if (resuming && isPartialChanged(error)) {
            EventLog::add("Download restarted: its partial file had been changed by something else");
            // The changed file is left where it is, and the new token gives the next one another
            // name. With the record cleared, the nested call cannot resume and so cannot come back
            // to this branch.
            item->partialToken = newToken();
            partials.clear(item);
            if (stop.stop_requested())
                throw mtpkit::CancellationError();
            co_await perform(item, mtp, reporter, made, stop);
            co_return;
        }
        if (!resuming && isNameTaken(error)) {
            // The next attempt builds its name with this token and does not meet the same file
            // again.
            item->partialToken = newToken();
            throw TransferError::failed(
                "Corvane couldn't start this copy: a file already uses its temporary name. "
                "Nothing was changed. Try the copy again.");
        }
        std::rethrow_exception(error);
    }

    // The device call has returned by now, but the file counts as downloaded only once the writer
    // reports it in place.
    const Awaited<void> placement = co_await awaited(placed(writer.value()));
    if (const std::exception_ptr &error = placement.error()) {
        // The partial file stays recorded, so a later attempt can finish from it.
        if (self && !isCancellation(error))
            requireOwnFileSystem(*item);
        if (isNameTaken(error))
            throw TransferError::failed(
                QStringLiteral("“") + Convert::fromPath(target.filename()) +
                QStringLiteral("” appeared in the folder while it was copying, so it was "
                               "not replaced. Try the copy again."));
        std::rethrow_exception(error);
    }
    // The file is in place, but its record can no longer be cleared here; a later attempt can
    // recognise it through placedAlready.
    if (!self)
        throw mtpkit::CancellationError();
    partials.clear(item);
    item->setResultURL(target);
}

} // namespace corvane
