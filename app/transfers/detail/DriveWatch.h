#pragma once

#include <QObject>

#include "app/platform/VolumeRoots.h"
#include "app/transfers/DestinationVolume.h"
#include "app/transfers/MacDrive.h"
#include "app/transfers/TransferItem.h"

#include "MTPKit/codec/Date.h"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace corvane {

class MountWatcher;
class TransferManager;

// The external drives the items' files are on: which drive a folder is on, and what becomes
// of the items when their drive goes away (they wait, or stop) and when it comes back (they
// follow it to where it is mounted now and carry on). Owned by the manager whose items it
// looks after. Main thread only.
class DriveWatch : public QObject {
public:
    using Item = std::shared_ptr<TransferItem>;

    DriveWatch(TransferManager &manager, VolumeRoots roots);
    ~DriveWatch() override;

    const VolumeRoots &roots() const { return roots_; }

    // The folder of the item's file on this computer.
    static std::optional<std::filesystem::path> localFolder(const TransferItem &item);
    // The external drive of the item's file on this computer, looked up once per folder.
    std::optional<MacDrive> drive(const TransferItem &item);
    // The file system a download writes to, as it is now.
    std::optional<DestinationVolume> volume(const TransferItem &item);
    // The file system the item's download was planned on as a drive, when its folder is no
    // longer on it, or the place of the drive its folder belongs on while that is away. A
    // file system that came back under another device number is followed first; a download
    // planned while its folder's drive was away learns the file system it goes to now.
    std::optional<MacDrive> volumeLeft(TransferItem &item);
    // The drive `folder` belongs on, as the place it is mounted on, while it is away.
    std::optional<MacDrive> absentDrive(const std::filesystem::path &folder) const;

    // Starts watching drives being mounted and unmounted; called once.
    void watch();
    // Each finds out by itself which items' drives went or came back.
    void unmounted();
    void mounted();

    // The items' drive is gone: they wait for its return, or with "resumeTransfers" off
    // they stop. The user is told once per loss.
    void lost(const MacDrive &drive, const std::vector<Item> &items);
    // The file system of the items' downloads went that is no drive: its return cannot be
    // recognised, so they stop as for a drive lost with "resumeTransfers" off. Downloads
    // whose folder's drive was away before they were planned say it isn't connected.
    void left(const MacDrive &volume, const std::vector<Item> &items);
    // Lists the row of a folder download that made nothing, as its folder's drive is away:
    // it says the drive isn't connected, in the one notice with the downloads queued for it.
    void refuse(const Item &row, const MacDrive &volume);
    // The loss notice's Cancel Copies: the items still waiting for the drive end.
    void cancelCopies(const MacDrive &drive);
    // Whether the drive came back so shortly ago that a failure of its files is its doing.
    bool cameBackRecently(const QString &drive) const;

    std::size_t foldersWithKnownDrive() const { return driveOfFolder.size(); }
    std::optional<mtpkit::Date> lostAt(const QString &drive) const;
    std::optional<mtpkit::Date> resumedAt(const QString &drive) const;

private:
    // A download folder chosen before its file system was kept learns it at its first
    // download into `folder`, as a tool's folder does at its first copy.
    void learnDownloadFolder(const std::filesystem::path &folder) const;
    // `title`: what the stopped items and the notice say of the drive. The notice counts
    // `refused` with them: rows stopped already.
    void stop(const std::vector<Item> &items, const MacDrive &drive, const QString &title,
              std::vector<Item> refused = {});
    // The folder rows refused for the absent drive and not yet told, taken.
    std::vector<Item> takeRefused(const MacDrive &volume);
    // `items` with the downloads queued for the same absent drive that never saw it.
    std::vector<Item> withQueuedFor(std::vector<Item> items, const MacDrive &volume);
    // The drive the items wait for is back, writable, as `on`: they carry on.
    void resume(const std::vector<Item> &items, const MacDrive &from, const MacDrive &on);
    // Cuts off what may never have reached the drive of the partial files written before it went.
    int trimUnsureTails(const std::vector<Item> &items);
    // Copies again what finished just before the loss and may be short on the drive.
    int copyAgainUnsure(const MacDrive &on, mtpkit::Date lostAt);
    // Points the item's files on the drive at its mount point now.
    void follow(const Item &item, const MacDrive &from, const MacDrive &to);

    TransferManager &manager;
    const VolumeRoots roots_;
    std::map<QString, std::optional<MacDrive>> driveOfFolder;
    std::map<QString, DestinationVolume> volumeOfFolder;
    // By the ID of an absent drive: folder rows refused for it, for its notice to count.
    std::map<QString, std::vector<Item>> refusedRows;
    std::unique_ptr<MountWatcher> mountWatcher;
    // By drive ID: when its loss was first reported, and when it last came back.
    std::map<QString, mtpkit::Date> driveLostAt;
    std::map<QString, mtpkit::Date> driveResumedAt;
};

} // namespace corvane
