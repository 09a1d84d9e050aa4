/*
 * Holds the state of one copy and announces its changes. Setters pass through store, which
 * compares first, so a watcher hears only of values that differ; setPartialDownload and setState
 * go their own way. State changes reach the manager before the item's own signal. The file's path,
 * listed name and kept bytes are worked out from these fields on each call and have no signals of
 * their own, so they follow whichever field changed.
 */
#include "app/transfers/TransferItem.h"

#include "app/platform/Convert.h"
#include "app/platform/TaskHandle.h"
#include "app/transfers/TransferManager.h"

#include <algorithm>
#include <utility>

namespace corvane {

namespace {

// Stores `value` and tells whether it differed. A double compares numerically, so a NaN is
// always a change.
template <class T> bool store(T &field, T value) {
    // Optionals compare by presence first: none against none is no change, none against a held
    // value is one.
    if (field == value)
        return false;
    field = std::move(value);
    return true;
}

} // namespace

// A new item is queued, by State's default, and has a fresh random id.
TransferItem::TransferItem(Direction direction, std::uint64_t deviceID, QString name,
                           std::uint64_t totalBytes)
    : id(QUuid::createUuid()), direction(direction), name(std::move(name)), deviceID_(deviceID),
      totalBytes_(totalBytes) {}

TransferItem::~TransferItem() = default;

// The order runs from the most settled place to the least, so a finished download answers with its
// result even while the older fields are still set.
std::optional<std::filesystem::path> TransferItem::macURL() const {
    if (direction == Direction::upload)
        return source_;
    if (resultURL_)
        return resultURL_;
    if (partialDownload_)
        return partialDownload_->target;
    if (exactDestination_)
        return exactDestination_;
    // Joining with an absolute path would drop the folder: "/a.jpg" must become "a.jpg" first.
    if (destinationFolder_)
        // The name stays inside the folder even when it starts with "/".
        return *destinationFolder_ / Convert::toPath(name).relative_path();
    return std::nullopt;
}

QString TransferItem::listedName() const {
    // These are macURL's cases before the destination folder, so its result is never none here. A
    // folder alone does not count, as the name in it is not settled yet.
    if (direction == Direction::download && (resultURL_ || partialDownload_ || exactDestination_))
        return Convert::fromPath(macURL()->filename());
    return name;
}

std::uint64_t TransferItem::keptBytes() const {
    if (direction != Direction::download || !partialDownload_ || !partialDownload_->record)
        return 0;
    // Without an identity nothing counts as kept. With 700 bytes on disk and a total of 500, the
    // answer is 500.
    const std::optional<mtpkit::PartialIdentity> identity = partialDownload_->record->identity();
    return identity ? std::min(identity->size, totalBytes_) : 0;
}

void TransferItem::setState(State state) {
    // The message counts too: failing again with another text is a change.
    if (state == state_)
        return;
    // The new state is in place before the manager is called, and the old one is handed over
    // beside it. An item with a manager must already be owned by a shared_ptr, or shared_from_this
    // throws.
    State old = std::exchange(state_, std::move(state));
    // The counts are current before anyone watching the item hears of the change.
    if (manager)
        manager->stateChanged(shared_from_this(), old, state_);
    emit stateChanged();
}

// Signals on every call, even when none replaces none, so a watcher must not take the signal as
// proof of a difference.
void TransferItem::setPartialDownload(std::optional<PartialDownload> partialDownload) {
    partialDownload_ = std::move(partialDownload);
    emit partialDownloadChanged();
}

// The value is stored before the signal, so a slot that reads the property back sees the new one.
// The setters below that use store work alike.
void TransferItem::setDeviceID(std::uint64_t deviceID) {
    if (store(deviceID_, std::move(deviceID)))
        emit deviceIDChanged();
}

void TransferItem::setDeviceName(QString deviceName) {
    if (store(deviceName_, std::move(deviceName)))
        emit deviceNameChanged();
}

void TransferItem::setPhonePath(QString phonePath) {
    if (store(phonePath_, std::move(phonePath)))
        emit phonePathChanged();
}

void TransferItem::setDeviceKey(QString deviceKey) {
    if (store(deviceKey_, std::move(deviceKey)))
        emit deviceKeyChanged();
}

void TransferItem::setInterruptedByDisconnect(bool interrupted) {
    if (store(interruptedByDisconnect_, std::move(interrupted)))
        emit interruptedByDisconnectChanged();
}

void TransferItem::setPausing(bool pausing) {
    if (store(pausing_, std::move(pausing)))
        emit pausingChanged();
}

void TransferItem::setDrive(std::optional<MacDrive> drive) {
    if (store(drive_, std::move(drive)))
        emit driveChanged();
}

void TransferItem::setWaitingFor(std::optional<MacDrive> drive) {
    if (store(waitingFor_, std::move(drive)))
        emit waitingForChanged();
}

void TransferItem::setStoppedByDrive(std::optional<MacDrive> drive) {
    if (store(stoppedByDrive_, std::move(drive)))
        emit stoppedByDriveChanged();
}

void TransferItem::setRestartedAfterDrive(bool restarted) {
    if (store(restartedAfterDrive_, std::move(restarted)))
        emit restartedAfterDriveChanged();
}

void TransferItem::setInCopyRun(bool inCopyRun) {
    if (store(inCopyRun_, std::move(inCopyRun)))
        emit inCopyRunChanged();
}

// No group and a group with an empty name are different values here, and going from one to the
// other signals.
void TransferItem::setGroup(std::optional<QString> group) {
    if (store(group_, std::move(group)))
        emit groupChanged();
}

void TransferItem::setTotalBytes(std::uint64_t totalBytes) {
    if (store(totalBytes_, std::move(totalBytes)))
        emit totalBytesChanged();
}

// Taken as given, even when above the total or below the earlier count.
void TransferItem::setTransferredBytes(std::uint64_t transferredBytes) {
    if (store(transferredBytes_, std::move(transferredBytes)))
        emit transferredBytesChanged();
}

// The first start is latched before the comparison and never cleared: set to 10:00, then none,
// then 10:05, the item has startedAt 10:05 and firstStartedAt 10:00. A none passed before any
// start leaves both empty.
void TransferItem::setStartedAt(std::optional<mtpkit::Date> startedAt) {
    if (!firstStartedAt_)
        firstStartedAt_ = startedAt;
    if (store(startedAt_, std::move(startedAt)))
        emit startedAtChanged();
}

void TransferItem::setFinishedAt(std::optional<mtpkit::Date> finishedAt) {
    if (store(finishedAt_, std::move(finishedAt)))
        emit finishedAtChanged();
}

void TransferItem::setBytesPerSecond(double bytesPerSecond) {
    if (store(bytesPerSecond_, std::move(bytesPerSecond)))
        emit bytesPerSecondChanged();
}

// Setting none makes macURL fall back to the partial file's target or the planned destination.
void TransferItem::setResultURL(std::optional<std::filesystem::path> resultURL) {
    if (store(resultURL_, std::move(resultURL)))
        emit resultURLChanged();
}

void TransferItem::setResumedFrom(std::uint64_t resumedFrom) {
    if (store(resumedFrom_, std::move(resumedFrom)))
        emit resumedFromChanged();
}

void TransferItem::setActiveSeconds(double activeSeconds) {
    if (store(activeSeconds_, std::move(activeSeconds)))
        emit activeSecondsChanged();
}

void TransferItem::setObject(std::optional<mtpkit::MTPObject> object) {
    if (store(object_, std::move(object)))
        emit objectChanged();
}

void TransferItem::setDestinationFolder(std::optional<std::filesystem::path> folder) {
    if (store(destinationFolder_, std::move(folder)))
        emit destinationFolderChanged();
}

// Shows in macURL only while the download has neither a result nor a partial file.
void TransferItem::setExactDestination(std::optional<std::filesystem::path> destination) {
    if (store(exactDestination_, std::move(destination)))
        emit exactDestinationChanged();
}

void TransferItem::setSource(std::optional<std::filesystem::path> source) {
    if (store(source_, std::move(source)))
        emit sourceChanged();
}

void TransferItem::setStorageID(std::uint32_t storageID) {
    if (store(storageID_, std::move(storageID)))
        emit storageIDChanged();
}

void TransferItem::setParentHandle(std::uint32_t parent) {
    if (store(parentHandle_, std::move(parent)))
        emit parentHandleChanged();
}

// None and handle 0 are distinct, so changing between them signals.
void TransferItem::setReplaces(std::optional<std::uint32_t> replaces) {
    if (store(replaces_, std::move(replaces)))
        emit replacesChanged();
}

} // namespace corvane
