/*
 * Carries transfers over the loss and return of their phone. A disconnect fails the phone's active
 * items and marks them as cut off; when the phone is back they are found by its history key, since
 * its device ID may be a new one. They are then either looked up again by phone path and requeued,
 * or given up with their partial files and destinations. The lookups wait for the phone, so the
 * coroutines hold weak pointers and check again after waiting.
 */
#include "app/transfers/TransferManager.h"

#include "app/transfers/TransferHost.h"

#include "app/phones/ConnectedDevice.h"
#include "app/phones/PhonePathError.h"
#include "app/platform/Awaited.h"
#include "app/platform/Clock.h"
#include "app/platform/Convert.h"
#include "app/platform/Describe.h"
#include "app/platform/DeveloperLog.h"
#include "app/platform/DeviceCall.h"
#include "app/platform/EventLog.h"
#include "app/platform/TaskHandle.h"
#include "app/transfers/detail/ProgressPublisher.h"
#include "app/transfers/detail/TransferQueue.h"

#include "MTPKit/codec/MTPObjectFormat.h"
#include "MTPKit/device/MTPDevice.h"
#include "MTPKit/runtime/CancellationError.h"

#include <algorithm>

namespace corvane {

using State = TransferItem::State;

namespace {

// The objects a rebind may delete or replace are files: a folder under the name is never
// taken for one (deleting a folder deletes what it holds).
const mtpkit::MTPObject *fileNamed(const std::vector<mtpkit::MTPObject> &children, const QString &name,
                                   bool &folderInTheWay) {
    const std::string wanted = Convert::toStdString(name);
    const auto found = std::find_if(children.begin(), children.end(),
                                    [&](const mtpkit::MTPObject &child) { return child.name == wanted; });
    // Null is returned both for no match and for a folder, so this flag is what tells the two
    // apart.
    folderInTheWay = found != children.end() && found->isFolder();
    return found == children.end() || found->isFolder() ? nullptr : &*found;
}

// Works on its own copy of the list and on weak pointers, because the manager or the phone may go
// while an item is being bound. The next item starts only when the one before it is done.
QCoro::Task<> resumeEach(QPointer<TransferManager> manager, std::vector<TransferManager::Item> items,
                         QPointer<ConnectedDevice> device) {
    for (const TransferManager::Item &item : items) {
        if (!manager)
            co_return;
        co_await manager->rebind(item, device);
    }
}

} // namespace

void TransferManager::deviceDisconnected(std::uint64_t deviceID, const QString &reason) {
    bool stoppedScans = false;
    if (const auto found = scans.find(deviceID); found != scans.end()) {
        // The callbacks are moved out and the entry erased before any of them runs, so a callback
        // that ends its own scan cannot change the map being walked.
        const std::map<QUuid, std::function<void()>> stops = std::move(found->second);
        scans.erase(found);
        stoppedScans = !stops.empty();
        for (const auto &[id, stop] : stops)
            stop();
    }
    if (publisher->lookingDevice() == deviceID || (stoppedScans && lookingAt()))
        setLooking(std::nullopt, std::nullopt);

    int neverStarted = 0;
    // Failing an item runs the bookkeeping and tells the host, either of which may change the
    // list, so the loop walks a copy.
    const std::vector<Item> listed = items_;
    for (const Item &item : listed) {
        if (item->deviceID() != deviceID || !item->state().isActive())
            continue;
        // Items that never started are only counted, giving one log line for a long queue instead
        // of one for each item.
        if (!item->startedAt())
            ++neverStarted;
        // Set before the state changes, so that whoever hears of the failure already sees an item
        // that was cut off and not one that failed by itself.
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
    resumeEach(this, std::move(items), &device);
}

// discardPartial lets go of the destination only when it clears a partial. The separate release
// covers items that have none and those whose file is away or could not be deleted.
void TransferManager::abandonInterrupted(const ConnectedDevice &device) {
    for (const Item &item : interrupted(device)) {
        discardPartial(item);
        release(item);
    }
}

QCoro::Task<> TransferManager::rebind(Item item, QPointer<ConnectedDevice> device) {
    QPointer<TransferManager> self(this);
    const Awaited<void> outcome = co_await awaited(bindAgain(item, device));
    if (!outcome.failed() || !self)
        co_return;
    item->setInterruptedByDisconnect(false);
    item->setState(State::failed(describe(outcome.error())));
    item->setFinishedAt(Clock::shared().now());
    reportFinished(item);
}

QCoro::Task<> TransferManager::bindAgain(Item item, QPointer<ConnectedDevice> device) {
    QPointer<TransferManager> self(this);
    // A copy whose last answer came after all has finished: its object on the phone is
    // the finished file, never a half to delete.
    const auto finishedMeanwhile = [&] { return item->state().kind != State::Kind::failed; };
    // Asked again after each lookup, because the item may have been queued or have ended another
    // way during the wait; only a failed item is bound.
    if (finishedMeanwhile())
        co_return;
    if (!device)
        throw mtpkit::CancellationError();
    // Taken before the first wait: the device object may be gone afterwards, while the shared
    // pointer keeps the connection object alive.
    const std::shared_ptr<mtpkit::MTPDevice> mtp = device->mtp();
    const std::uint64_t deviceID = device->id();
    if (item->direction == TransferItem::Direction::download) {
        const ConnectedDevice::Location location = co_await device->locate(item->phonePath());
        if (!self || finishedMeanwhile())
            co_return;
        // The path may by now lead to a folder, which cannot stand in for the file.
        if (!location.object || location.object->isFolder())
            throw PhonePathError::notFound(item->phonePath());
        // The file may have changed while the phone was away, so handle and size are both taken
        // anew.
        item->setObject(location.object);
        item->setTotalBytes(location.object->size);
    } else {
        const QString path = item->phonePath();
        // The text before the last slash: "/DCIM/a.jpg" gives "/DCIM". A path with no slash, where
        // the index is -1, gives an empty text through the lower bound of 0.
        const QString folderPath = path.left(std::max<qsizetype>(path.lastIndexOf(QLatin1Char('/')), 0));
        const ConnectedDevice::Location location = co_await device->locate(folderPath);
        if (!self || finishedMeanwhile())
            co_return;
        item->setStorageID(location.storage.id);
        // MTP handles hold for one session only, so the old parent handle is of no use on the new
        // connection.
        item->setParentHandle(location.handle);
        const std::vector<mtpkit::MTPObject> children = co_await deviceCall(
            mtp, {}, [storage = location.storage.id, parent = location.handle](mtpkit::MTPDevice &phone) {
                return phone.children(storage, parent);
            });
        if (!self || finishedMeanwhile())
            co_return;
        bool folderInTheWay = false;
        const mtpkit::MTPObject *sameName = fileNamed(children, item->name, folderInTheWay);
        if (folderInTheWay)
            throw PhonePathError::nameTaken(item->name);
        std::optional<std::uint32_t> toDelete;
        // In a plain upload, a file of the same name is the half-written copy only if this item
        // had created one. Otherwise it belongs to someone else, and the item fails rather than
        // delete it.
        if (!item->replaces()) {
            if (sameName && !item->createdOnPhone)
                throw PhonePathError::nameTaken(item->name);
            if (sameName)
                toDelete = sameName->handle;
        } else {
            // The file to replace gets its new handle, or none if it has gone. What is deleted in
            // this branch is a leftover under the temporary name, not the file being replaced; a
            // folder under that name is left alone.
            item->setReplaces(sameName ? std::optional<std::uint32_t>(sameName->handle) : std::nullopt);
            const QString temporary = phoneTemporaryName(item->name);
            bool temporaryIsFolder = false;
            if (const mtpkit::MTPObject *left = fileNamed(children, temporary, temporaryIsFolder))
                toDelete = left->handle;
        }
        if (toDelete) {
            co_await deviceCall(
                mtp, {}, [handle = *toDelete](mtpkit::MTPDevice &phone) { phone.deleteObject(handle); });
            if (!self)
                co_return;
        }
        // The half copy is gone now. Were this still set, a later rebind could take another file
        // of the same name for this item's own and delete it.
        item->createdOnPhone = false;
    }
    // Must come before requeue, which picks the queue by the item's phone.
    item->setDeviceID(deviceID);
    requeue(item);
}

void TransferManager::retry(const Item &item) {
    // An item listed by addFailed has neither object nor source, so there is nothing to copy
    // again.
    if (item->state().kind != State::Kind::failed || (!item->object() && !item->source()))
        return;
    if (isAttached(item->deviceID())) {
        requeue(item);
        return;
    }
    if (ConnectedDevice *phone = host_ ? host_->readyDevice(item->deviceKey()) : nullptr)
        rebind(item, phone);
}

} // namespace corvane
