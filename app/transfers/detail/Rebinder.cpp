#include "app/transfers/detail/Rebinder.h"

#include "app/phones/ConnectedDevice.h"
#include "app/phones/PhonePathError.h"
#include "app/platform/Awaited.h"
#include "app/platform/Clock.h"
#include "app/platform/Convert.h"
#include "app/platform/Describe.h"
#include "app/platform/DeviceCall.h"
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
const mtpkit::MTPObject *fileNamed(const std::vector<mtpkit::MTPObject> &children, const QString &name,
                                   bool &folderInTheWay) {
    const std::string wanted = Convert::toStdString(name);
    const auto found = std::find_if(children.begin(), children.end(),
                                    [&](const mtpkit::MTPObject &child) { return child.name == wanted; });
    folderInTheWay = found != children.end() && found->isFolder();
    return found == children.end() || found->isFolder() ? nullptr : &*found;
}

} // namespace

Rebinder::Rebinder(Requeue requeue, Finished finished)
    : requeue(std::move(requeue)), finished(std::move(finished)) {}

void Rebinder::rebindEach(std::vector<Item> items, QPointer<ConnectedDevice> device) {
    rebindAll(this, std::move(items), std::move(device));
}

QCoro::Task<> Rebinder::rebindAll(QPointer<Rebinder> self, std::vector<Item> items,
                                  QPointer<ConnectedDevice> device) {
    for (const Item &item : items) {
        if (!self)
            co_return;
        co_await self->rebind(item, device);
    }
}

QCoro::Task<> Rebinder::rebind(Item item, QPointer<ConnectedDevice> device) {
    QPointer<Rebinder> self(this);
    const Awaited<void> outcome = co_await awaited(bindAgain(item, device));
    if (!outcome.failed() || !self)
        co_return;
    item->setInterruptedByDisconnect(false);
    item->setState(State::failed(describe(outcome.error())));
    item->setFinishedAt(Clock::shared().now());
    finished(item);
}

QCoro::Task<> Rebinder::bindAgain(Item item, QPointer<ConnectedDevice> device) {
    QPointer<Rebinder> self(this);
    // A copy whose last answer came after all has finished: its object on the phone is
    // the finished file, never a half to delete.
    const auto finishedMeanwhile = [&] { return item->state().kind != State::Kind::failed; };
    if (finishedMeanwhile())
        co_return;
    if (!device)
        throw mtpkit::CancellationError();
    const std::shared_ptr<mtpkit::MTPDevice> mtp = device->mtp();
    const std::uint64_t deviceID = device->id();
    if (item->direction == TransferItem::Direction::download) {
        const ConnectedDevice::Location location = co_await device->locate(item->phonePath());
        if (!self || finishedMeanwhile())
            co_return;
        if (!location.object || location.object->isFolder())
            throw PhonePathError::notFound(item->phonePath());
        item->setObject(location.object);
        item->setTotalBytes(location.object->size);
    } else {
        const QString path = item->phonePath();
        const QString folderPath = path.left(std::max<qsizetype>(path.lastIndexOf(QLatin1Char('/')), 0));
        const ConnectedDevice::Location location = co_await device->locate(folderPath);
        if (!self || finishedMeanwhile())
            co_return;
        item->setStorageID(location.storage.id);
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
        if (!item->replaces()) {
            if (sameName && !item->createdOnPhone)
                throw PhonePathError::nameTaken(item->name);
            if (sameName)
                toDelete = sameName->handle;
        } else {
            item->setReplaces(sameName ? std::optional<std::uint32_t>(sameName->handle) : std::nullopt);
            const QString temporary = PhoneUpload::temporaryName(item->name);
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
        item->createdOnPhone = false;
    }
    item->setDeviceID(deviceID);
    requeue(item);
}

} // namespace corvane
