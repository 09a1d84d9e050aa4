#include "app/transfers/detail/Rebinder.h"

#include "app/phones/ConnectedDevice.h"
#include "app/phones/PhonePathError.h"
#include "app/platform/Awaited.h"
#include "app/platform/Caught.h"
#include "app/platform/Clock.h"
#include "app/platform/Completion.h"
#include "app/platform/Convert.h"
#include "app/platform/Describe.h"
#include "app/platform/DeveloperLog.h"
#include "app/platform/DeviceCall.h"
#include "app/platform/MainActor.h"
#include "app/transfers/detail/FoundObject.h"
#include "app/transfers/detail/PhoneLoss.h"
#include "app/transfers/detail/PhoneUpload.h"

#include "MTPKit/codec/MTPObjectFormat.h"
#include "MTPKit/device/MTPDevice.h"
#include "MTPKit/runtime/CancellationError.h"

#include <algorithm>

namespace corvane {

using State = TransferItem::State;

namespace {

// The objects a rebind may delete or replace are files: a folder under the name is never
// taken for one (deleting a folder deletes what it holds).
std::optional<mtpkit::MTPObject> fileOf(std::optional<mtpkit::MTPObject> found) {
    if (found && found->isFolder())
        return std::nullopt;
    return found;
}

// Resumes at a later turn of the event loop, after what was posted before.
QCoro::Task<> laterTurn() {
    Completion<void> turn;
    MainActor::post([turn]() mutable { turn.complete(); });
    co_await turn;
}

} // namespace

Rebinder::Rebinder(Requeue requeue, Finished finished, Attached attached, PlanAgain planAgain)
    : requeue(std::move(requeue)), finished(std::move(finished)), attached(std::move(attached)),
      planAgain(std::move(planAgain)) {}

bool Rebinder::isGone(const QPointer<ConnectedDevice> &device, std::uint64_t id) const {
    return !device || !attached(id);
}

void Rebinder::rebindEach(std::vector<Item> items, QPointer<ConnectedDevice> device) {
    if (!device)
        return;
    const std::uint64_t id = device->id();
    Line &line = lines[id];
    line.device = device;
    for (Item &item : items) {
        if (line.waiting.insert(item).second)
            line.items.push_back(std::move(item));
    }
    if (line.working)
        return;
    line.working = true;
    work(this, id);
}

QCoro::Task<> Rebinder::work(QPointer<Rebinder> self, std::uint64_t device) {
    try {
        // The items given in this turn are all there for the first batch.
        co_await laterTurn();
        while (self) {
            const auto found = self->lines.find(device);
            if (found == self->lines.end())
                co_return;
            Line &line = found->second;
            if (line.items.empty() || self->isGone(line.device, device)) {
                self->lines.erase(found);
                co_return;
            }
            co_await rebindBatch(self, line, device);
        }
    } catch (...) {
        qCWarning(logTransfers).noquote()
            << "Rebinding transfers ended with an error:" << describe(std::current_exception());
    }
}

QCoro::Task<> Rebinder::rebindBatch(QPointer<Rebinder> self, Line &line, std::uint64_t device) {
    FolderListings listings;
    for (std::size_t left = line.items.size(); left > 0 && !self->isGone(line.device, device); --left) {
        Item item = std::move(line.items.front());
        line.items.pop_front();
        line.waiting.erase(item);
        co_await self->rebind(std::move(item), line.device, listings);
        // The phone's copies, and its detach, go on between the items.
        co_await laterTurn();
        if (!self)
            co_return;
    }
}

QCoro::Task<> Rebinder::rebind(Item item, QPointer<ConnectedDevice> device) {
    FolderListings listings;
    co_await rebind(std::move(item), std::move(device), listings);
}

QCoro::Task<> Rebinder::rebind(Item item, QPointer<ConnectedDevice> device, FolderListings &listings) {
    QPointer<Rebinder> self(this);
    const std::uint64_t id = device ? device->id() : 0;
    const Awaited<void> outcome = co_await awaited(bindAgain(item, device, listings));
    if (!outcome.failed() || !self)
        co_return;
    // Only the phone's answer about the file is final. Any other failure may be the phone
    // going, which its detach tells, reported a moment after a broken link: then the item
    // stays as the phone's loss left it, to be found again when the phone is back.
    if (!caught<PhonePathError>(outcome.error())) {
        if (PhoneLoss::meansPhoneAway(outcome.error()) && !isGone(device, id)) {
            co_await Clock::shared().sleep(PhoneLoss::detachGrace, {});
            if (!self)
                co_return;
        }
        if (isGone(device, id))
            co_return;
    }
    // Queued again meanwhile, by a Retry or the phone's return: that run decides.
    if (item->state().kind != State::Kind::failed)
        co_return;
    item->setInterruptedByDisconnect(false);
    item->setState(State::failed(describe(outcome.error())));
    item->setFinishedAt(Clock::shared().now());
    finished(item);
}

QCoro::Task<> Rebinder::bindAgain(Item item, QPointer<ConnectedDevice> device, FolderListings &listings) {
    QPointer<Rebinder> self(this);
    if (!device)
        throw mtpkit::CancellationError();
    const std::shared_ptr<mtpkit::MTPDevice> mtp = device->mtp();
    const std::uint64_t deviceID = device->id();
    // Whether to go on after a call to the phone. A copy whose last answer came after all
    // has finished: its object on the phone is the finished file, never a half to delete.
    // A phone that went meanwhile ends the rebind, whatever its answer was.
    const auto goesOn = [&] {
        if (!self || item->state().kind != State::Kind::failed)
            return false;
        if (isGone(device, deviceID))
            throw mtpkit::CancellationError();
        return true;
    };
    if (!goesOn())
        co_return;
    if (item->direction == TransferItem::Direction::download) {
        const ConnectedDevice::Location location = co_await device->locate(item->phonePath(), listings);
        if (!goesOn())
            co_return;
        const bool folderRow = item->folderPlan != nullptr;
        if (!location.object || location.object->isFolder() != folderRow)
            throw PhonePathError::notFound(item->phonePath());
        if (folderRow) {
            planAgain(item, *location.object, *device);
            co_return;
        }
        item->setObject(location.object);
        item->setTotalBytes(location.object->size);
    } else {
        const QString path = item->phonePath();
        const QString folderPath = path.left(std::max<qsizetype>(path.lastIndexOf(QLatin1Char('/')), 0));
        const ConnectedDevice::Location location = co_await device->locate(folderPath, listings);
        if (!goesOn())
            co_return;
        item->setStorageID(location.storage.id);
        item->setParentHandle(location.handle);
        const FolderListings::Folder folder{location.storage.id, location.handle};
        const std::string name = Convert::toStdString(item->name);
        const std::string temporary = Convert::toStdString(PhoneUpload::temporaryName(item->name));
        const bool replacing = item->replaces().has_value();
        // The batch's listing may be out of date by the time an object it found is to go: the
        // object goes only while it is still where it was found, else the folder is looked at
        // again as it is now.
        for (int look = 0; look < 2; ++look) {
            const std::optional<mtpkit::MTPObject> found = co_await device->child(folder, name, listings);
            if (!goesOn())
                co_return;
            const std::optional<mtpkit::MTPObject> left =
                fileOf(co_await device->child(folder, temporary, listings));
            if (!goesOn())
                co_return;
            // From here the item changes what the folder holds under its names: the batch's
            // other items look there afresh.
            listings.touch(folder, name);
            listings.touch(folder, temporary);
            if (found && found->isFolder())
                throw PhonePathError::nameTaken(item->name);
            std::optional<FoundObject> toDelete;
            if (!replacing) {
                if (found && !item->createdOnPhone)
                    throw PhonePathError::nameTaken(item->name);
                if (found)
                    toDelete = FoundObject{found->handle, folder.first, folder.second, name};
            } else {
                item->setReplaces(found ? std::optional<std::uint32_t>(found->handle) : std::nullopt);
                if (left)
                    toDelete = FoundObject{left->handle, folder.first, folder.second, temporary};
            }
            if (!toDelete)
                break;
            const bool deleted = co_await FoundObject::deleteIfUnmoved(mtp, *toDelete);
            // Its own object is gone: should the phone go now, a file that takes the name
            // before its return is another's.
            if (deleted)
                item->createdOnPhone = false;
            if (!goesOn())
                co_return;
            if (deleted)
                break;
        }
        item->createdOnPhone = false;
    }
    item->setDeviceID(deviceID);
    requeue(item);
}

} // namespace corvane
