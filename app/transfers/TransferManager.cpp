/*
 * Keeps the list of copies between this computer and the attached phones, and hands each part of
 * the work to a helper: planning, queueing, running, counting, drives, partial files and
 * rebinding. A copy enters through list, and stateChanged then pushes it on its phone's queue if
 * it is queued, or logs it if it is already finished. The queue's worker runs it through the
 * runner, and the helpers call back here through the lambdas given to them in the constructor.
 * stateChanged keeps the counts, the queue and the finished log in step, so a state change that
 * bypasses it leaves them wrong. Items shared by the list, the queue and the log are recognised as
 * still listed by their manager pointer, which is cleared when a row is dropped.
 */
#include "app/transfers/TransferManager.h"

#include "app/transfers/TransferHost.h"

#include "app/phones/ConnectedDevice.h"
#include "app/phones/Prefs.h"
#include "app/phones/ShownName.h"
#include "app/platform/Cancellation.h"
#include "app/platform/Clock.h"
#include "app/platform/Describe.h"
#include "app/platform/EventLog.h"
#include "app/platform/TaskHandle.h"
#include "app/transfers/PartialJournal.h"
#include "app/transfers/detail/CopyPlanner.h"
#include "app/transfers/detail/DestinationReservations.h"
#include "app/transfers/detail/DriveWatch.h"
#include "app/transfers/detail/FileDownload.h"
#include "app/transfers/detail/FreeName.h"
#include "app/transfers/detail/PartialFiles.h"
#include "app/transfers/detail/PhoneScans.h"
#include "app/transfers/detail/ProgressPublisher.h"
#include "app/transfers/detail/Rebinder.h"
#include "app/transfers/detail/TransferQueue.h"
#include "app/transfers/detail/TransferRunner.h"

#include <algorithm>
#include <unordered_set>

namespace corvane {

using State = TransferItem::State;

namespace {

// An absent state matches no kind, so stateChanged can ask about a row that is just entering or
// leaving the list.
bool is(const std::optional<State> &state, State::Kind kind) { return state && state->kind == kind; }

// A burst of journal changes is written once, this long after the first.
constexpr mtpkit::Seconds journalDelay{0.5};

} // namespace

// The helpers are built from one another, so the order in which the members are declared matters:
// partials takes its roots from drives, fileDownload takes reservations and partials, and the
// runner takes references to all of these and to the queue. The fallback journal must also read
// roots before drives moves them away.
TransferManager::TransferManager(std::shared_ptr<PartialJournal> journal, VolumeRoots roots, QObject *parent)
    : QObject(parent),
      journal_(journal ? std::move(journal)
                       : std::make_shared<PartialJournal>(std::nullopt, QUuid::createUuid(), std::nullopt,
                                                          journalDelay, PartialJournal::eventLog(), roots)),
      scans(std::make_unique<PhoneScans>()),
      queue_(std::make_unique<TransferQueue>([this](Item item, std::stop_token laneStop) {
          // The runner is built after the queue, so it is looked up when an item is run and not
          // when this lambda is made. No worker may start before the constructor has finished.
          return runner->run(std::move(item), std::move(laneStop));
      })),
      publisher(std::make_unique<ProgressPublisher>(queue_->paused())),
      reservations(std::make_unique<DestinationReservations>()),
      drives(std::make_unique<DriveWatch>(*this, std::move(roots))),
      partials(std::make_unique<PartialFiles>(*journal_, drives->roots(),
                                              [this](const Item &item) { release(item); })),
      fileDownload(std::make_unique<FileDownload>(journal_, *reservations, *partials, drives->roots())),
      runner(std::make_unique<TransferRunner>(
          TransferRunner::Host{
              [this](std::uint64_t device) { return phone(device); },
              [this](const Item &item) { reportFinished(item); },
              [this](std::uint64_t device, std::uint32_t storage, std::uint32_t parent,
                     const std::optional<mtpkit::MTPObject> &made) {
                  madeOnPhone(device, storage, parent, made);
              },
              [this](const Item &item) { release(item); },
          },
          TransferRunner::Parts{*queue_, *reservations, *drives, *partials, *fileDownload})),
      planner(std::make_unique<CopyPlanner>(CopyPlanner::Listing{
          [this](const Item &item) { add(item); },
          [this](const Item &item) { addFinished(item); },
          [this](std::uint64_t device, std::uint32_t storage, std::uint32_t parent,
                 const std::optional<mtpkit::MTPObject> &made) {
              madeOnPhone(device, storage, parent, made);
          },
          [this](const std::optional<QString> &from, const std::optional<QString> &to, std::uint64_t device) {
              return publisher->swapLooking(from, to, device);
          },
          [this](const std::filesystem::path &folder) { return drives->absentDrive(folder); },
          [this](const Item &row, const MacDrive &drive) { drives->refuse(row, drive); },
          [this](std::uint64_t device) { return isAttached(device); },
      })),
      rebinder(std::make_unique<Rebinder>(
          [this](const Item &item) { requeue(item); }, [this](const Item &item) { reportFinished(item); },
          [this](std::uint64_t device) { return isAttached(device); },
          [this](const Item &row, const mtpkit::MTPObject &folder, ConnectedDevice &device) {
              planAgain(row, folder, device);
          })) {
    connect(publisher.get(), &ProgressPublisher::changed, this, &TransferManager::progressChanged);
}

// Defined here, where the helpers' headers are included, because a unique_ptr needs the complete
// type to delete what it owns.
TransferManager::~TransferManager() = default;

void TransferManager::setAttempt(std::shared_ptr<TransferAttempt> attempt) {
    runner->setAttempt(std::move(attempt));
}

// The drive, volume and phone key are filled in before list, which announces the row and pushes a
// queued one, so listeners and the worker meet a complete item. The worker is started last, when
// the item is already on its queue. If the phone is not attached, the key and name stay as the
// caller gave them.
void TransferManager::add(const Item &item) {
    item->setDrive(drive(*item));
    item->destinationVolume = drives->volume(*item);
    if (ConnectedDevice *phone = this->phone(item->deviceID())) {
        item->setDeviceKey(phone->historyKey());
        // A name the item already carries is kept; only an empty one is filled in.
        if (item->deviceName().isEmpty())
            item->setDeviceName(shownName(*phone));
    }
    list(item);
    queue_->startWorker(item->deviceID());
}

// The row is in items_ and has its manager before anything is announced, so a listener on
// itemsChanged finds it there. Passing no earlier state marks it as new: a row listed as already
// failed still reaches finishedLog_.
void TransferManager::list(const Item &item) {
    items_.push_back(item);
    item->manager = this;
    emit itemsChanged();
    stateChanged(item, std::nullopt, item->state());
}

std::optional<MacDrive> TransferManager::drive(const TransferItem &item) { return drives->drive(item); }

void TransferManager::watchDrives() { drives->watch(); }

void TransferManager::driveUnmounted() { drives->unmounted(); }

void TransferManager::driveMounted() { drives->mounted(); }

// An absent from means the row is entering the list, an absent to that it is leaving. For example,
// running to completed takes completedInList_ from 4 to 5, and removing that row later, completed
// to nothing, takes it back to 4.
void TransferManager::stateChanged(const Item &item, const std::optional<State> &from,
                                   const std::optional<State> &to) {
    publisher->count(item, from, to);
    if (is(from, State::Kind::completed))
        --completedInList_;
    if (is(to, State::Kind::completed))
        ++completedInList_;
    if (to) {
        switch (to->kind) {
        case State::Kind::queued:
            item->runToken.reset();
            // This only puts the item on the queue; starting a worker is left to the caller, as
            // add and requeue do after the state is set.
            queue_->push(item);
            break;
        case State::Kind::running:
            break;
        case State::Kind::completed:
        case State::Kind::cancelled:
        case State::Kind::failed:
            // Logged only when the row stops being active or arrives finished. A cut-off copy that
            // goes from failed to cancelled keeps its one entry, while a copy that fails, is
            // retried and ends again gets a second.
            if (!from || from->isActive())
                finishedLog_.push_back(item);
            break;
        }
    }
    // Trimming comes after the counting and logging above, because it works from completedInList_
    // and walks finishedLog_.
    if (completedInList_ > trimAboveCompleted)
        trimCompleted();
    if (publisher->stale())
        publishProgress();
}

// Drops completed rows in the order they finished, oldest first, until trimKeepsCompleted remain.
// If that were 10 with 13 completed rows listed, excess would be 3 and the first three completed
// entries of the log would go. Failed and cancelled rows are passed over and stay.
void TransferManager::trimCompleted() {
    int excess = completedInList_ - trimKeepsCompleted;
    if (excess <= 0)
        return;
    std::unordered_set<const TransferItem *> trimmed;
    for (const Item &item : finishedLog_) {
        if (excess <= 0)
            break;
        // An item can be in the log twice after a retry. Its manager is null once it has been
        // picked, so the second entry is skipped and excess is lowered once per row.
        if (item->state().kind != State::Kind::completed || item->manager != this)
            continue;
        // The null manager is the mark by which the log is cleaned at the end.
        item->manager = nullptr;
        trimmed.insert(item.get());
        --excess;
    }
    // These rows leave without passing through stateChanged, so the list's own count is corrected
    // here. The publisher is not told, and its completed totals are not lowered by a trim.
    completedInList_ -= static_cast<int>(trimmed.size());
    std::vector<Item> kept = items_;
    std::erase_if(kept, [&](const Item &item) { return trimmed.contains(item.get()); });
    setItems(std::move(kept));
    std::erase_if(finishedLog_, [](const Item &item) { return item->manager == nullptr; });
}

void TransferManager::setItems(std::vector<Item> items) {
    items_ = std::move(items);
    emit itemsChanged();
}

// Null when there is no host or the host gives no phone for this ID; callers must be ready for
// both.
ConnectedDevice *TransferManager::phone(std::uint64_t device) const {
    return host_ ? host_->device(device) : nullptr;
}

void TransferManager::reportFinished(const Item &item) {
    if (host_)
        host_->itemFinished(item);
}

void TransferManager::madeOnPhone(std::uint64_t device, std::uint32_t storage, std::uint32_t parent,
                                  const std::optional<mtpkit::MTPObject> &made) {
    if (host_)
        host_->uploadFinished(device, storage, parent, made);
}

// A cancelled operation is kept apart from a failure, so that it ends as cancelled and carries no
// error text.
TransferItem::State TransferManager::state(std::exception_ptr error) {
    return isCancellation(error) ? State::cancelled() : State::failed(describe(error));
}

// The group wins if the item has one. Otherwise it is the last folder of the phone path:
// "/DCIM/Camera/a.jpg" splits into three parts and gives "Camera". A path of fewer than two parts
// has no folder, and the item's own name stands in.
QString TransferManager::folderName(const TransferItem &item) {
    if (item.group())
        return *item.group();
    const QStringList parts = item.phonePath().split('/', Qt::SkipEmptyParts);
    return parts.size() < 2 ? item.name : parts[parts.size() - 2];
}

const std::vector<TransferManager::Item> *TransferManager::queue(std::uint64_t device) const {
    return queue_->queue(device);
}

std::size_t TransferManager::head(std::uint64_t device) const { return queue_->head(device); }

bool TransferManager::hasWorker(std::uint64_t device) const { return queue_->hasWorker(device); }

// A reference to the queue's own set, which changes as phones are paused and resumed. Copy it
// before a loop that unpauses.
const std::set<std::uint64_t> &TransferManager::pausedPhones() const { return queue_->paused(); }

const TransferManager::Progress &TransferManager::progress() const { return publisher->progress(); }

TransferManager::Progress TransferManager::progressOf(const std::set<std::uint64_t> &devices,
                                                      const std::set<QString> &deviceKeys) const {
    return publisher->progressOf(devices, deviceKeys);
}

int TransferManager::activeCount() const { return publisher->activeCount(); }

int TransferManager::retryableCount() const { return publisher->retryableCount(); }

int TransferManager::retryableCount(const QString &deviceKey) const {
    return publisher->retryableCount(deviceKey);
}

std::uint64_t TransferManager::pendingBytes() const { return publisher->pendingBytes(); }

int TransferManager::completedCount() const { return publisher->completedCount(); }

std::uint64_t TransferManager::completedBytes() const { return publisher->completedBytes(); }

const std::vector<TransferManager::Item> &TransferManager::running() const { return publisher->running(); }

const std::optional<QString> &TransferManager::lookingAt() const { return publisher->looking(); }

// The folder texts are gathered in the order of the objects, so folders[i] belongs to objects[i];
// the two must stay the same length and order.
void TransferManager::enqueueDownloads(const std::vector<mtpkit::MTPObject> &objects,
                                       const ConnectedDevice &from, const std::filesystem::path &to,
                                       const PhoneFolderOf &phoneFolder) {
    if (objects.empty())
        return;
    // The folder texts of the moment of the call.
    std::vector<QString> folders;
    for (const mtpkit::MTPObject &object : objects)
        folders.push_back(phoneFolder(object));
    planner->enqueueDownloads(objects, std::move(folders), CopyPlanner::phoneOf(from), to);
}

void TransferManager::enqueueUploads(const std::vector<std::filesystem::path> &urls,
                                     const ConnectedDevice &to, std::uint32_t storage, std::uint32_t parent,
                                     const QString &phoneFolder, const std::set<QString> &existingNames) {
    planner->enqueueUploads(urls, CopyPlanner::phoneOf(to), storage, parent, phoneFolder, existingNames);
}

// Gives a failure a row of its own when there is no queued copy to carry it.
void TransferManager::addFailed(TransferItem::Direction direction, const ConnectedDevice &device,
                                const QString &name, std::exception_ptr error) {
    addFinished(CopyPlanner::failedItem(direction, CopyPlanner::phoneOf(device), name, std::move(error)));
}

// Unlike add, this looks up no drive or phone and starts no worker, since nothing is left to run.
// The row is listed before the host hears of it.
void TransferManager::addFinished(const Item &item) {
    list(item);
    reportFinished(item);
}

// Not a coroutine itself: it hands on the planner's task, so from is read by phoneOf during this
// call and not when the task later resumes.
QCoro::Task<std::filesystem::path> TransferManager::download(mtpkit::MTPObject object,
                                                             const ConnectedDevice &from,
                                                             std::filesystem::path into, QString phoneFolder,
                                                             std::stop_token stop) {
    return planner->download(std::move(object), CopyPlanner::phoneOf(from), std::move(into),
                             std::move(phoneFolder), std::move(stop));
}

std::filesystem::path TransferManager::uniqueURL(const std::filesystem::path &folder, const QString &name) {
    return FreeName::onThisComputer(folder, name);
}

QString TransferManager::uniqueName(const QString &proposed, const std::set<QString> &avoiding) {
    return FreeName::onPhone(proposed, avoiding);
}

QString TransferManager::uniqueName(const QString &proposed, const TakenNames &taken) {
    return FreeName::onPhone(proposed, taken);
}

QString TransferManager::partialName(const TransferItem &item, const std::filesystem::path &target) {
    return FileDownload::partialName(item, target);
}

// Only the partial files go; the rows stay listed. The loop walks a copy because discarding can
// call back into release.
void TransferManager::discardPartials() {
    const std::vector<Item> listed = items_;
    for (const Item &item : listed) {
        if (item->partialDownload())
            partials->discard(item);
    }
}

// Gives up the destination this item had reserved and wakes the copies that were waiting for it.
// They are pushed on their queues again; where the phone is not attached no worker is started and
// they stay queued.
void TransferManager::release(const Item &item) {
    for (const Item &next : reservations->release(item->id)) {
        // A waiting copy may have been cancelled meanwhile, or may still wait for another item;
        // either way it must not be queued now.
        if (next->state().kind != State::Kind::queued || next->waitingFor())
            continue;
        queue_->push(next);
        if (isAttached(next->deviceID()))
            queue_->startWorker(next->deviceID());
    }
}

// Fails the phone's active copies with the given reason and marks them as interrupted, which is
// how resumeInterrupted finds them when the phone returns. The worker is stopped and the pause
// lifted after the rows are settled, so a returning phone does not start out paused.
void TransferManager::deviceDisconnected(std::uint64_t deviceID, const QString &reason) {
    // Called on its own line because the condition below could otherwise short-circuit past it and
    // leave the scans running.
    const bool stoppedScans = scans->stop(deviceID);
    if (publisher->lookingDevice() == deviceID || (stoppedScans && lookingAt()))
        setLooking(std::nullopt, std::nullopt);

    int neverStarted = 0;
    // A copy, because a state change or a report can lead to items_ being replaced during the
    // loop.
    const std::vector<Item> listed = items_;
    for (const Item &item : listed) {
        if (item->deviceID() != deviceID || !item->state().isActive())
            continue;
        // Counts the copies that had not begun. With five active copies of which two had started,
        // the log says 3 queued transfers interrupted.
        if (!item->startedAt())
            ++neverStarted;
        // Set before the state changes, so whoever hears of the failure can already see that the
        // disconnect caused it.
        item->setInterruptedByDisconnect(true);
        if (item->task)
            item->task->cancel();
        item->setState(State::failed(reason));
        item->setFinishedAt(Clock::shared().now());
        reportFinished(item);
    }
    queue_->stopWorker(deviceID);
    queue_->unpause(deviceID);
    if (neverStarted > 0)
        EventLog::add(QString::number(neverStarted) + QStringLiteral(" queued transfers interrupted (") +
                      reason.toLower() + QStringLiteral(")"));
    publishProgress();
}

// Matches by history key and not by device ID, because the phone may come back under another ID.
// The state must be failed as well, so a copy that has since been queued again is not picked up
// twice.
std::vector<TransferManager::Item> TransferManager::interrupted(const ConnectedDevice &device) const {
    const QString key = device.historyKey();
    std::vector<Item> found;
    for (const Item &item : items_) {
        if (item->interruptedByDisconnect() && item->deviceKey() == key &&
            item->state().kind == State::Kind::failed)
            found.push_back(item);
    }
    return found;
}

void TransferManager::resumeInterrupted(ConnectedDevice &device) {
    std::vector<Item> items = interrupted(device);
    if (items.empty())
        return;
    rebinder->rebindEach(std::move(items), &device);
}

// The rows stay in the list as failed; their partial files and reserved destinations are given up,
// which lets copies waiting for those destinations go on.
void TransferManager::abandonInterrupted(const ConnectedDevice &device) {
    for (const Item &item : interrupted(device)) {
        partials->discard(item);
        release(item);
    }
}

// The QPointer turns null if the device object is destroyed while the task is suspended.
QCoro::Task<> TransferManager::rebind(Item item, QPointer<ConnectedDevice> device) {
    return rebinder->rebind(std::move(item), std::move(device));
}

// Only a failed row that still knows its phone object or its source file can be retried. Without a
// usable phone nothing happens and the row stays failed.
void TransferManager::retry(const Item &item) {
    if (item->state().kind != State::Kind::failed || (!item->object() && !item->source()))
        return;
    // A folder's row is planned again from its folder as the phone has it now, which takes
    // a ready phone.
    if (item->folderPlan) {
        ConnectedDevice *phone = this->phone(item->deviceID());
        // The phone under the item's ID may be gone or not ready, so the same phone is then looked
        // for by its key.
        if (phone == nullptr || phone->state().kind != ConnectedDevice::State::Kind::ready)
            phone = host_ ? host_->readyDevice(item->deviceKey()) : nullptr;
        if (phone != nullptr)
            rebinder->rebindEach({item}, phone);
        return;
    }
    if (ConnectedDevice *phone = this->phone(item->deviceID())) {
        // The phone's file may have changed since the failed attempt (the usual reason to try
        // again): a download asks for its facts anew and copies the file as it is now. An
        // upload reads its own file afresh anyway.
        if (item->direction == TransferItem::Direction::download &&
            phone->state().kind == ConnectedDevice::State::Kind::ready)
            rebinder->rebindEach({item}, phone);
        else
            requeue(item);
        return;
    }
    // The item's device ID no longer leads to a phone, so requeueing would put it on a queue
    // nobody serves. If the phone is ready under another ID, the item is bound to that one.
    if (ConnectedDevice *phone = host_ ? host_->readyDevice(item->deviceKey()) : nullptr)
        rebinder->rebindEach({item}, phone);
}

// The caller must hold its own reference to the row, which is still read after remove has dropped
// it from the list. The row must not be active either, since remove passes over active ones.
void TransferManager::planAgain(const Item &row, const mtpkit::MTPObject &folder, ConnectedDevice &device) {
    // The row gives way to the copies of its folder; should planning fail again, a row of
    // its own says why.
    remove({row->id});
    planner->enqueueAgain(row, folder, CopyPlanner::phoneOf(device));
}

// The queue is paused before the running copies are cancelled; the other way round, a worker freed
// by a cancelled copy could take up the next one.
void TransferManager::pause(const std::set<std::uint64_t> &devices) {
    queue_->pause(devices);
    // A copy that is cancelled ends its run at once and leaves `running`.
    const std::vector<Item> runningNow = running();
    for (const Item &item : runningNow) {
        if (!devices.contains(item->deviceID()))
            continue;
        // Marked before the cancel, so the mark is already there when the run ends.
        item->setPausing(true);
        if (item->task)
            item->task->cancel();
    }
    publishProgress();
}

// Phones are unpaused even when not attached, but a worker is started only for an attached one.
// Unpausing comes first, so that no worker starts on a phone still held as paused.
void TransferManager::resume(const std::set<std::uint64_t> &devices) {
    for (std::uint64_t device : devices)
        queue_->unpause(device);
    for (std::uint64_t device : devices) {
        if (isAttached(device))
            queue_->startWorker(device);
    }
    publishProgress();
}

void TransferManager::pauseAll() { pause(queue_->busyPhones()); }

// resume takes entries out of the paused set while it loops over its argument, so it is given a
// copy.
void TransferManager::resumeAll() { resume(std::set<std::uint64_t>(queue_->paused())); }

// A running copy is only asked to stop here, and its state changes when its run ends. A queued one
// has no run to wait for and is settled at once. Completed and already cancelled rows are left as
// they are.
void TransferManager::cancel(const Item &item) {
    switch (item->state().kind) {
    case State::Kind::running:
        // Set apart from the task, so the request is recorded even when the item has no task to
        // cancel yet.
        item->cancelRequested = true;
        if (item->task)
            item->task->cancel();
        break;
    case State::Kind::queued:
        cancelQueued(item);
        break;
    case State::Kind::failed:
        // Cut off by its phone's loss, it would resume on the phone's return: it never does.
        if (item->interruptedByDisconnect()) {
            item->setInterruptedByDisconnect(false);
            cancelQueued(item);
            release(item);
        }
        break;
    default:
        break;
    }
}

// Settles a copy that has no run of its own to report its end. Its queue entry is not taken out
// here, which is why upcoming checks the state of each entry it meets.
void TransferManager::cancelQueued(const Item &item) {
    item->setState(State::cancelled());
    item->setFinishedAt(Clock::shared().now());
    partials->discard(item);
    reportFinished(item);
}

// Setting the state comes first, because stateChanged then pushes the item; the worker is started
// last so that it finds the item there. The bytes go back to zero, and the interrupted mark is
// cleared so a later reconnect does not take the item up a second time.
void TransferManager::requeue(const Item &item) {
    item->setState(State::queued());
    item->setTransferredBytes(0);
    item->setFinishedAt(std::nullopt);
    item->setInterruptedByDisconnect(false);
    queue_->startWorker(item->deviceID());
}

bool TransferManager::isAttached(std::uint64_t device) const { return phone(device) != nullptr; }

// False for a phone that is not attached, since its key cannot be read then.
bool TransferManager::isPhoneOf(std::uint64_t device, const QString &deviceKey) const {
    const ConnectedDevice *found = phone(device);
    return found != nullptr && found->historyKey() == deviceKey;
}

// No key means every phone, so the same methods serve the whole list and one phone's part of it.
bool TransferManager::belongs(const TransferItem &item, const std::optional<QString> &deviceKey) const {
    return !deviceKey || item.deviceKey() == *deviceKey;
}

void TransferManager::stopScans(const std::function<bool(std::uint64_t device)> &stops) {
    for (std::uint64_t device : scans->phones()) {
        // The order of the tests counts: a scan is stopped only if the caller's rule picks its
        // phone, and the text on show is cleared only if a scan was stopped and the text belongs
        // to that phone.
        if (stops(device) && scans->stop(device) && publisher->lookingDevice() == device)
            setLooking(std::nullopt, std::nullopt);
    }
}

// Scans are stopped first, so they do not add new copies while the listed ones are being
// cancelled. Running copies are asked to stop and left out of the logged number: one running and
// four queued gives 4 queued transfers cancelled.
void TransferManager::cancelAll(const std::optional<QString> &deviceKey) {
    stopScans([&](std::uint64_t device) { return !deviceKey || isPhoneOf(device, *deviceKey); });

    int cancelled = 0;
    const std::vector<Item> listed = items_;
    for (const Item &item : listed) {
        if (!belongs(*item, deviceKey))
            continue;
        if (item->state().kind == State::Kind::running) {
            item->cancelRequested = true;
            if (item->task)
                item->task->cancel();
        } else if (item->state().kind == State::Kind::queued) {
            ++cancelled;
            cancelQueued(item);
        }
    }
    if (cancelled > 0)
        EventLog::add(QString::number(cancelled) + " queued transfers cancelled");

    // Copied because unpausing changes the set. Lifting the pause keeps later copies for these
    // phones from being held back.
    const std::set<std::uint64_t> paused = queue_->paused();
    for (std::uint64_t device : paused) {
        if (!deviceKey || isPhoneOf(device, *deviceKey))
            queue_->unpause(device);
    }
    publishProgress();
}

// Active rows are passed over even when their ID is given; they have to be cancelled first.
// Partial files are discarded while the rows still have their manager, then the counts are
// lowered, then the list and log are cleaned.
void TransferManager::remove(const std::set<QUuid> &ids) {
    std::vector<Item> removed;
    for (const Item &item : items_) {
        if (ids.contains(item->id) && !item->state().isActive())
            removed.push_back(item);
    }
    if (removed.empty())
        return;
    for (const Item &item : removed)
        partials->discard(item);
    for (const Item &item : removed) {
        stateChanged(item, item->state(), std::nullopt);
        item->manager = nullptr;
    }
    // Taken only now, so that rows added or dropped by the calls above are not lost or brought
    // back.
    std::vector<Item> kept = items_;
    std::erase_if(kept, [&](const Item &item) {
        return item->manager == nullptr && !item->state().isActive() && ids.contains(item->id);
    });
    setItems(std::move(kept));
    std::erase_if(finishedLog_, [](const Item &item) { return item->manager == nullptr; });
}

// The IDs are gathered first because remove replaces items_, and so the rows go together with a
// single itemsChanged.
void TransferManager::clearFinished(const std::optional<QString> &deviceKey) {
    std::set<QUuid> ids;
    for (const Item &item : items_) {
        if (!item->state().isActive() && belongs(*item, deviceKey))
            ids.insert(item->id);
    }
    remove(ids);
}

// Running copies come first, then the queued ones, phone by phone. The limit holds back queued
// rows only: with three copies running and a limit of 2, all three are returned and no queued one.
std::vector<TransferManager::Item> TransferManager::upcoming(const std::optional<QString> &deviceKey,
                                                             int limit) const {
    std::vector<Item> result;
    std::unordered_set<const TransferItem *> listed;
    for (const Item &item : running()) {
        if (belongs(*item, deviceKey) && listed.insert(item.get()).second)
            result.push_back(item);
    }
    for (const auto &[device, entries] : queue_->queues()) {
        // Entries before the head have already been taken. Later ones can be out of date or
        // repeated, since release pushes an item again, so state and listed are both checked.
        for (std::size_t index = head(device); index < entries.size(); ++index) {
            if (result.size() >= static_cast<std::size_t>(limit))
                return result;
            const Item &item = entries[index];
            if (item->state().kind == State::Kind::queued && belongs(*item, deviceKey) &&
                listed.insert(item.get()).second)
                result.push_back(item);
        }
    }
    return result;
}

// Walks the log backwards for the newest first and takes each item once, at its latest end. If A
// failed, B completed and A then completed on a retry, the result is A, B.
std::vector<TransferManager::Item> TransferManager::latestFinished(const std::optional<QString> &deviceKey,
                                                                   int limit) const {
    std::vector<Item> result;
    std::unordered_set<const TransferItem *> met;
    for (auto entry = finishedLog_.rbegin(); entry != finishedLog_.rend(); ++entry) {
        const Item &item = *entry;
        // Rows that were removed or trimmed have no manager, and a retried one may be active
        // again; neither counts as finished here.
        if (item->state().isActive() || item->manager != this || !met.insert(item.get()).second)
            continue;
        if (belongs(*item, deviceKey))
            result.push_back(item);
        if (result.size() >= static_cast<std::size_t>(limit))
            break;
    }
    return result;
}

TransferManager::Totals TransferManager::activeTotals(const std::optional<QString> &deviceKey) const {
    return publisher->totals(deviceKey);
}

int TransferManager::chosenByHand(const std::optional<QString> &deviceKey) const {
    return static_cast<int>(std::count_if(items_.begin(), items_.end(), [&](const Item &item) {
        return item->state().isActive() && !item->inCopyRun() && belongs(*item, deviceKey);
    }));
}

// Keyed by phone path: when two pending items share a path, the one later in the list takes the
// place of the earlier.
std::map<QString, TransferManager::Item> TransferManager::pendingItems(const QString &deviceKey) const {
    std::map<QString, Item> pending;
    for (const Item &item : items_) {
        if (item->deviceKey() == deviceKey && isPending(*item))
            pending[item->phonePath()] = item;
    }
    return pending;
}

// An interrupted copy counts as pending only while the setting to resume transfers is on, because
// otherwise nothing will take it up by itself.
bool TransferManager::isPending(const TransferItem &item) {
    return item.state().isActive() || (item.interruptedByDisconnect() && Prefs::resumesTransfers());
}

bool TransferManager::lightLoad() const { return publisher->lightLoad(); }

void TransferManager::publishProgress() { publisher->publish(); }

void TransferManager::setLooking(std::optional<QString> text, std::optional<std::uint64_t> device) {
    publisher->setLooking(std::move(text), device);
}

void TransferManager::setAlreadyPresent(int files, std::uint64_t bytes) {
    publisher->setAlreadyPresent(files, bytes);
}

// Ties a running scan to its phone, so that deviceDisconnected and cancelAll can stop it. The
// returned ID is what the scan hands to endScan when it is over.
QUuid TransferManager::registerScan(std::uint64_t device, std::function<void()> stop) {
    return scans->add(device, std::move(stop));
}

void TransferManager::endScan(const QUuid &id, std::uint64_t device) { scans->end(id, device); }

bool TransferManager::isScanning(std::uint64_t device) const { return scans->isScanning(device); }

} // namespace corvane
