#include "app/transfers/detail/DriveWatch.h"

#include "app/transfers/TransferManager.h"

#include "app/phones/Prefs.h"
#include "app/platform/Clock.h"
#include "app/platform/Convert.h"
#include "app/platform/Describe.h"
#include "app/platform/DeveloperLog.h"
#include "app/platform/EventLog.h"
#include "app/platform/MainActor.h"
#include "app/platform/MountWatcher.h"
#include "app/platform/Notice.h"
#include "app/platform/NoticePresenter.h"
#include "app/platform/Paths.h"
#include "app/platform/RememberedFolders.h"
#include "app/platform/TaskHandle.h"
#include "app/transfers/PartialJournal.h"
#include "app/transfers/detail/DestinationReservations.h"
#include "app/transfers/detail/PartialFiles.h"
#include "app/transfers/detail/TransferQueue.h"

#include "MTPKit/files/PartialFile.h"

#include <QRandomGenerator>

#include <algorithm>
#include <map>

#include <set>
#include <unordered_set>

namespace corvane {

using State = TransferItem::State;

namespace {

// Failures this close before an unmount report were most likely caused by the drive
// going away.
constexpr std::chrono::seconds recentFailure{15};
// Finished files written this close before a loss may not have reached the drive.
constexpr std::chrono::seconds unsureFinish{30};
// What may have been lost of a partial file when its drive was pulled out.
constexpr std::uint64_t unsureTail = 8 * 1024 * 1024;
// A failure this soon after the drive came back restarts the download once.
constexpr mtpkit::Seconds driveReturnWindow{300.0};

QString disconnectedTitle(const MacDrive &drive) { return "“" + drive.name + "” was disconnected"; }
// As the tools say it of a folder whose drive is away before they start.
QString notConnectedTitle(const MacDrive &drive) { return "“" + drive.name + "” isn't connected."; }

bool isOn(const std::optional<MacDrive> &drive, const QString &id) { return drive && drive->id == id; }

// Asks in a task of its own, so the handler returns before the notice shows; the answer
// changes nothing.
QCoro::Task<> tell(QString title, QString message) {
    try {
        co_await Notice::ask(std::move(title), std::move(message), {}, {QStringLiteral("OK")},
                             Notice::Style::warning);
    } catch (...) {
        qCWarning(logTransfers).noquote() << "A drive notice ended:" << describe(std::current_exception());
    }
}

// The drives mounted now, read from the mount table at the first question only: a
// handler asks about many items' drives, and most mount events concern none.
class MountedDrives {
public:
    explicit MountedDrives(const VolumeRoots &roots) : roots(roots) {}

    std::optional<MacDrive> find(const QString &id) {
        if (!drives)
            drives = MacDrive::allMounted(roots);
        for (const MacDrive &drive : *drives)
            if (drive.id == id)
                return drive;
        return std::nullopt;
    }

private:
    const VolumeRoots &roots;
    std::optional<std::vector<MacDrive>> drives;
};

// The items of `items`, in list order, grouped by the ID of the drive `of` gives them.
std::map<QString, std::vector<DriveWatch::Item>>
groupedByDrive(const std::vector<DriveWatch::Item> &items,
               const std::function<const std::optional<MacDrive> &(const TransferItem &)> &of) {
    std::map<QString, std::vector<DriveWatch::Item>> groups;
    for (const DriveWatch::Item &item : items)
        if (const std::optional<MacDrive> &drive = of(*item))
            groups[drive->id].push_back(item);
    return groups;
}

} // namespace

DriveWatch::DriveWatch(TransferManager &manager, VolumeRoots roots)
    : manager(manager), roots_(std::move(roots)) {}

DriveWatch::~DriveWatch() = default;

std::optional<std::filesystem::path> DriveWatch::localFolder(const TransferItem &item) {
    std::optional<std::filesystem::path> file = item.source();
    if (item.direction == TransferItem::Direction::download) {
        file = item.exactDestination();
        if (!file)
            file = item.destinationFolder().value_or(Prefs::downloadFolderURL()) /
                   Convert::toPath(item.name).relative_path();
    }
    if (!file)
        return std::nullopt;
    return file->parent_path();
}

std::optional<MacDrive> DriveWatch::drive(const TransferItem &item) {
    const std::optional<std::filesystem::path> local = localFolder(item);
    if (!local)
        return std::nullopt;
    const std::filesystem::path &folder = *local;
    const QString key = Convert::fromPath(folder);
    if (const auto known = driveOfFolder.find(key); known != driveOfFolder.end())
        return known->second;
    std::optional<MacDrive> found = MacDrive::of(folder, roots_);
    driveOfFolder.emplace(key, found);
    return found;
}

std::optional<DestinationVolume> DriveWatch::volume(const TransferItem &item) {
    const std::optional<std::filesystem::path> folder = localFolder(item);
    if (item.direction != TransferItem::Direction::download || !folder)
        return std::nullopt;
    // A folder's file system is read once, and again when another is mounted there since.
    const QString key = Convert::fromPath(*folder);
    const std::optional<std::uint64_t> device = DestinationVolume::deviceOf(*folder);
    if (const auto known = volumeOfFolder.find(key);
        known != volumeOfFolder.end() && device && known->second.volume.device == *device)
        return known->second;
    learnDownloadFolder(*folder);
    std::optional<DestinationVolume> found = DestinationVolume::of(*folder, roots_);
    if (found)
        volumeOfFolder.insert_or_assign(key, *found);
    return found;
}

void DriveWatch::learnDownloadFolder(const std::filesystem::path &folder) const {
    const std::optional<std::filesystem::path> chosen = Prefs::chosenDownloadFolder();
    if (chosen && Paths::below(folder.lexically_normal(), chosen->lexically_normal()))
        RememberedFolders::writing(*chosen, roots_);
}

std::optional<MacDrive> DriveWatch::volumeLeft(TransferItem &item) {
    const std::optional<std::filesystem::path> folder = localFolder(item);
    if (item.direction != TransferItem::Direction::download || !folder)
        return std::nullopt;
    if (!item.destinationVolume) {
        if (std::optional<MacDrive> away = absentDrive(*folder))
            return away;
        item.destinationVolume = volume(item);
    }
    if (!item.destinationVolume || manager.partials->followFileSystem(item))
        return std::nullopt;
    return item.destinationVolume->asDrive(*folder);
}

std::optional<MacDrive> DriveWatch::absentDrive(const std::filesystem::path &folder) const {
    const std::optional<std::filesystem::path> away = RememberedFolders::absentMountPoint(folder, roots_);
    return away ? std::optional(DestinationVolume::absentAt(*away)) : std::nullopt;
}

void DriveWatch::refuse(const Item &row, const MacDrive &volume) {
    const QString title = notConnectedTitle(volume);
    // Known as stopped by the drive, the row is done with once the drive is back.
    row->setStoppedByDrive(volume);
    row->setState(State::failed(title));
    row->setFinishedAt(Clock::shared().now());
    manager.addFinished(row);
    // Told at the next turn, with what else of the same choice is planned in this one (other
    // folders refused, downloads queued for the drive), unless a download's run tells first.
    std::vector<Item> &refused = refusedRows[volume.id];
    refused.push_back(row);
    if (refused.size() > 1)
        return;
    MainActor::post([watch = QPointer<DriveWatch>(this), volume, title] {
        if (watch)
            watch->stop(watch->withQueuedFor({}, volume), volume, title, watch->takeRefused(volume));
    });
}

std::vector<DriveWatch::Item> DriveWatch::takeRefused(const MacDrive &volume) {
    const auto found = refusedRows.find(volume.id);
    if (found == refusedRows.end())
        return {};
    std::vector<Item> rows = std::move(found->second);
    refusedRows.erase(found);
    return rows;
}

void DriveWatch::left(const MacDrive &volume, const std::vector<Item> &items) {
    // Downloads planned while their folder's drive was away never saw it leave.
    const bool neverThere = std::none_of(
        items.begin(), items.end(), [](const Item &item) { return item->destinationVolume.has_value(); });
    if (!neverThere) {
        stop(items, volume, disconnectedTitle(volume));
        return;
    }
    stop(withQueuedFor(items, volume), volume, notConnectedTitle(volume), takeRefused(volume));
}

std::vector<DriveWatch::Item> DriveWatch::withQueuedFor(std::vector<Item> items, const MacDrive &volume) {
    // The downloads queued behind these for the same absent drive are stopped with them, so
    // the one notice counts every file that isn't copied. Their folders are asked once each.
    std::map<std::filesystem::path, bool> awayByFolder;
    std::unordered_set<const TransferItem *> stopping;
    for (const Item &item : items)
        stopping.insert(item.get());
    const std::vector<Item> listed = manager.items();
    for (const Item &item : listed) {
        if (item->state().kind != State::Kind::queued || item->destinationVolume || item->waitingFor() ||
            item->direction != TransferItem::Direction::download)
            continue;
        const std::optional<std::filesystem::path> folder = localFolder(*item);
        if (!folder)
            continue;
        const auto [known, added] = awayByFolder.try_emplace(*folder, false);
        if (added) {
            const std::optional<MacDrive> away = absentDrive(*folder);
            known->second = away && away->id == volume.id;
        }
        if (known->second && stopping.insert(item.get()).second)
            items.push_back(item);
    }
    return items;
}

void DriveWatch::watch() {
    mountWatcher = std::make_unique<MountWatcher>(roots_.system.proc);
    // The notification says which file system changed; the handlers look at the drives
    // themselves.
    connect(mountWatcher.get(), &MountWatcher::unmounted, this, [this] { unmounted(); });
    connect(mountWatcher.get(), &MountWatcher::mounted, this, [this] { mounted(); });
    if (!mountWatcher->start())
        qCWarning(logTransfers) << "The mount table cannot be watched; drives that go away are noticed late";
}

void DriveWatch::unmounted() {
    const mtpkit::Date cutOff = Clock::shared().now() - recentFailure;
    const std::vector<Item> listed = manager.items();
    MountedDrives mounted(roots_);

    // A copy that failed just before the report most likely failed because the drive
    // went: it waits for the drive as well.
    if (Prefs::resumesTransfers()) {
        for (const Item &item : listed) {
            if (!item->drive() || item->interruptedByDisconnect() || item->waitingFor() ||
                item->state().kind != State::Kind::failed || !item->finishedAt() ||
                *item->finishedAt() <= cutOff || mounted.find(item->drive()->id))
                continue;
            // Queued under a phone that is gone it would never run: it is cut off as by
            // the phone's loss, and carries on when the phone is back.
            if (!manager.isAttached(item->deviceID())) {
                item->setInterruptedByDisconnect(true);
                continue;
            }
            item->setState(State::queued());
            item->setFinishedAt(std::nullopt);
            item->setTransferredBytes(0);
            item->setWaitingFor(item->drive());
        }
    }

    std::vector<Item> affected;
    for (const Item &item : listed)
        if (item->state().isActive() && !item->waitingFor() && item->drive())
            affected.push_back(item);
    for (const auto &[id, group] : groupedByDrive(affected, &TransferItem::drive)) {
        // Some other file system went away.
        if (mounted.find(id))
            continue;
        lost(*group.front()->drive(), group);
    }
}

void DriveWatch::lost(const MacDrive &drive, const std::vector<Item> &items) {
    if (!Prefs::resumesTransfers()) {
        stop(items, drive, disconnectedTitle(drive));
        return;
    }
    for (const Item &item : items) {
        item->setWaitingFor(drive);
        // The run ends the copy and puts the item back to wait.
        if (item->state().kind == State::Kind::running && item->task)
            item->task->cancel();
    }
    // A run that found the drive gone tells of its own item only.
    const std::vector<Item> listed = manager.items();
    for (const Item &item : listed)
        if (item->state().kind == State::Kind::queued && !item->waitingFor() && isOn(item->drive(), drive.id))
            item->setWaitingFor(drive);

    if (driveLostAt.contains(drive.id))
        return;
    driveLostAt[drive.id] = Clock::shared().now();
    EventLog::add("Drive disconnected during transfers: " + QString::number(items.size()) + "+ waiting");
    Notice::presenter().post(
        disconnectedTitle(drive),
        QStringLiteral("Copying to and from it pauses, and carries on where it stopped when you connect it "
                       "again. Nothing copied so far is lost."),
        {}, {QStringLiteral("OK"), QStringLiteral("Cancel Copies")}, Notice::Style::warning,
        [watch = QPointer<DriveWatch>(this), drive](int answer) {
            if (answer == 1 && watch)
                watch->cancelCopies(drive);
        });
}

void DriveWatch::cancelCopies(const MacDrive &drive) {
    // A cancelled item keeps its partial file while the drive is away; the return removes it.
    const std::vector<Item> listed = manager.items();
    for (const Item &item : listed)
        if (isOn(item->waitingFor(), drive.id))
            manager.cancel(item);
}

void DriveWatch::stop(const std::vector<Item> &items, const MacDrive &drive, const QString &title,
                      std::vector<Item> refused) {
    std::set<QUuid> given;
    for (const Item &item : items)
        given.insert(item->id);

    std::vector<Item> stopped = std::move(refused);
    const std::vector<Item> listed = manager.items();
    for (const Item &item : listed) {
        if (!item->state().isActive() || (!given.contains(item->id) && !isOn(item->drive(), drive.id)))
            continue;
        item->setWaitingFor(std::nullopt);
        item->setStoppedByDrive(drive);
        stopped.push_back(item);
        if (item->state().kind == State::Kind::running) {
            // The run ends it as failed.
            if (item->task)
                item->task->cancel();
            continue;
        }
        item->setState(State::failed(title));
        item->setFinishedAt(Clock::shared().now());
        manager.reportFinished(item);
    }
    if (stopped.empty() || driveLostAt.contains(drive.id))
        return;
    driveLostAt[drive.id] = Clock::shared().now();
    EventLog::add("Drive disconnected during transfers: " + QString::number(stopped.size()) +
                  " stopped (no automatic resuming)");
    // A copy run reports its own failures.
    if (std::all_of(stopped.begin(), stopped.end(), [](const Item &item) { return item->inCopyRun(); }))
        return;
    const QString files =
        stopped.size() == 1 ? QStringLiteral("1 file") : QString::number(stopped.size()) + " files";
    tell(title, "Copying to and from it stopped with " + files +
                    " not copied. Connect it again, then click Retry All in Transfers.");
}

void DriveWatch::mounted() {
    const std::vector<Item> listed = manager.items();
    MountedDrives mounted(roots_);

    // Items waiting for a drive that is back.
    for (const auto &[id, group] : groupedByDrive(listed, &TransferItem::waitingFor)) {
        const MacDrive from = *group.front()->waitingFor();
        const std::optional<MacDrive> on = mounted.find(id);
        if (!on)
            continue;
        if (!on->isWritable(roots_)) {
            EventLog::add(QStringLiteral("Drive back but read-only; transfers keep waiting"));
            tell("“" + on->name + "” can't be written to",
                 QStringLiteral(
                     "It's connected again but read-only on this computer, so copying can't carry on. A "
                     "drive formatted for Windows needs a driver to be written to on Linux. Copying "
                     "carries on once it can be written to: disconnect it and connect it again."));
            continue;
        }
        resume(group, from, *on);
    }

    // Items a loss stopped: they start from the beginning when they are retried.
    for (const Item &item : listed) {
        const std::optional<MacDrive> stoppedBy = item->stoppedByDrive();
        if (!stoppedBy)
            continue;
        if (const std::optional<MacDrive> on = mounted.find(stoppedBy->id))
            follow(item, *stoppedBy, *on);
        // A file system that is no drive is back once the item's folder is on it again.
        else if (item->drive() || volumeLeft(*item))
            continue;
        manager.partials->discard(item);
        item->setStoppedByDrive(std::nullopt);
        driveLostAt.erase(stoppedBy->id);
    }

    // Finished items whose partial files stayed while their drive was away.
    for (const Item &item : listed) {
        if (item->state().isActive() || item->interruptedByDisconnect() || !item->partialDownload() ||
            !item->drive())
            continue;
        const MacDrive drive = *item->drive();
        const std::optional<MacDrive> on = mounted.find(drive.id);
        if (!on)
            continue;
        follow(item, drive, *on);
        manager.partials->discard(item);
    }
}

void DriveWatch::resume(const std::vector<Item> &items, const MacDrive &from, const MacDrive &on) {
    const mtpkit::Date now = Clock::shared().now();
    mtpkit::Date lostAt = now;
    if (const auto lost = driveLostAt.find(on.id); lost != driveLostAt.end()) {
        lostAt = lost->second;
        driveLostAt.erase(lost);
    }
    driveResumedAt[on.id] = now;

    const std::vector<Item> listed = manager.items();
    for (const Item &item : listed)
        if (isOn(item->drive(), on.id))
            follow(item, from, on);

    const int trimmed = trimUnsureTails(items);
    const int copiedAgain = copyAgainUnsure(on, lostAt);

    EventLog::add("Drive back: " + QString::number(items.size()) + " transfers carry on, " +
                  QString::number(trimmed) + " partial files trimmed, " + QString::number(copiedAgain) +
                  " finished files copied again");

    std::set<std::uint64_t> phones;
    for (const Item &item : items) {
        item->setWaitingFor(std::nullopt);
        if (item->state().kind != State::Kind::queued)
            continue;
        // Its phone's queue went past it while it waited.
        manager.queue_->push(item);
        phones.insert(item->deviceID());
    }
    Notice::presenter().close(disconnectedTitle(on));
    for (std::uint64_t phone : phones)
        if (manager.isAttached(phone))
            manager.queue_->startWorker(phone);
}

int DriveWatch::trimUnsureTails(const std::vector<Item> &items) {
    // The last bytes written before the drive went may never have reached it: they are
    // cut off, and fetched again.
    int trimmed = 0;
    for (const Item &item : items) {
        const std::optional<PartialDownload> partial = item->partialDownload();
        const std::optional<mtpkit::PartialIdentity> identity =
            partial && partial->record ? partial->record->identity() : std::nullopt;
        if (!identity)
            continue;
        using Trim = mtpkit::PartialFile::Trim;
        const Trim trim = mtpkit::PartialFile::trim(partial->partial, *identity, [](std::uint64_t size) {
            return size > unsureTail ? size - unsureTail : 0;
        });
        switch (trim.kind) {
        case Trim::Kind::trimmed:
            partial->record->setIdentity(trim.identity);
            manager.journal().note(item->id, partial->partial, trim.identity);
            ++trimmed;
            break;
        case Trim::Kind::removed:
            manager.partials->clear(item);
            break;
        case Trim::Kind::changed:
            EventLog::add(QStringLiteral("A partial file had been replaced by another file: left alone"));
            item->partialToken = QRandomGenerator::system()->generate64();
            manager.partials->clear(item);
            break;
        case Trim::Kind::absent:
        case Trim::Kind::failed:
            break;
        }
    }
    return trimmed;
}

int DriveWatch::copyAgainUnsure(const MacDrive &on, mtpkit::Date lostAt) {
    const mtpkit::Date now = Clock::shared().now();
    const std::vector<Item> listed = manager.items();
    // A file finished just before the loss may be short on the drive: it is copied again,
    // and the short file is left where it is.
    int copiedAgain = 0;
    for (const Item &item : listed) {
        if (!isOn(item->drive(), on.id) || item->direction != TransferItem::Direction::download ||
            item->state().kind != State::Kind::completed || !item->finishedAt() ||
            *item->finishedAt() <= lostAt - unsureFinish || !item->resultURL())
            continue;
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(*item->resultURL(), error);
        if (!error && size == item->totalBytes())
            continue;
        item->setResultURL(std::nullopt);
        item->setPartialDownload(std::nullopt);
        if (manager.isAttached(item->deviceID())) {
            manager.requeue(item);
        } else {
            // Its phone is gone: the copy is made again when the phone is back.
            item->setInterruptedByDisconnect(true);
            item->setState(State::failed(QStringLiteral("Phone disconnected")));
            item->setFinishedAt(now);
            manager.reportFinished(item);
        }
        ++copiedAgain;
    }
    return copiedAgain;
}

void DriveWatch::follow(const Item &item, const MacDrive &from, const MacDrive &to) {
    const auto moved = [&](const std::optional<std::filesystem::path> &url) {
        return from.moved(url, to.root);
    };
    item->setExactDestination(moved(item->exactDestination()));
    item->setDestinationFolder(moved(item->destinationFolder()));
    item->setSource(moved(item->source()));
    item->setResultURL(moved(item->resultURL()));

    if (const std::optional<PartialDownload> partial = item->partialDownload()) {
        PartialDownload followed = *partial;
        followed.partial = *moved(partial->partial);
        followed.target = *moved(partial->target);
        // Mounted again, the drive may have another device number; the file is the same.
        if (std::optional<mtpkit::PartialIdentity> identity =
                partial->record ? partial->record->identity() : std::nullopt) {
            if (const std::optional<std::uint64_t> device = mtpkit::PartialFile::device(to.root)) {
                identity->device = *device;
                partial->record->setIdentity(identity);
                manager.journal().note(item->id, followed.partial, *identity);
            }
        }
        // The items waiting for the destination wait for it where it is now.
        manager.reservations->move(partial->target, followed.target, item->id);
        item->setPartialDownload(std::move(followed));
    }

    item->setDrive(to);
    if (item->destinationVolume)
        if (const std::optional<std::filesystem::path> folder = localFolder(*item))
            item->destinationVolume = DestinationVolume::of(*folder, roots_);
    if (from.root != to.root)
        driveOfFolder.clear();
}

bool DriveWatch::cameBackRecently(const QString &drive) const {
    const auto resumed = driveResumedAt.find(drive);
    return resumed != driveResumedAt.end() &&
           Clock::shared().now() - resumed->second <
               std::chrono::duration_cast<mtpkit::Date::duration>(driveReturnWindow);
}

std::optional<mtpkit::Date> DriveWatch::lostAt(const QString &drive) const {
    const auto found = driveLostAt.find(drive);
    return found == driveLostAt.end() ? std::nullopt : std::optional(found->second);
}

std::optional<mtpkit::Date> DriveWatch::resumedAt(const QString &drive) const {
    const auto found = driveResumedAt.find(drive);
    return found == driveResumedAt.end() ? std::nullopt : std::optional(found->second);
}

} // namespace corvane
