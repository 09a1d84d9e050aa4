#include "app/transfers/detail/TransferRunner.h"

#include "app/transfers/TransferManager.h"

#include "app/phones/ConnectedDevice.h"
#include "app/phones/Prefs.h"
#include "app/platform/Awaited.h"
#include "app/platform/Cancellation.h"
#include "app/platform/Caught.h"
#include "app/platform/Clock.h"
#include "app/platform/EventLog.h"
#include "app/platform/TaskHandle.h"
#include "app/transfers/FileOpenError.h"
#include "app/transfers/TransferAttempt.h"
#include "app/transfers/detail/DestinationReservations.h"
#include "app/transfers/detail/DriveWatch.h"
#include "app/transfers/detail/FileDownload.h"
#include "app/transfers/detail/MadePartial.h"
#include "app/transfers/detail/PartialFiles.h"
#include "app/transfers/detail/PhoneLoss.h"
#include "app/transfers/detail/PhoneUpload.h"
#include "app/transfers/detail/ProgressReporter.h"
#include "app/transfers/detail/TransferQueue.h"

#include "MTPKit/runtime/CancellationError.h"

#include <QRandomGenerator>

#include <algorithm>
#include <system_error>

namespace corvane {

using State = TransferItem::State;

namespace {

// The drive wait: passes, and the wait of each while the drive is still mounted.
constexpr int driveWaitPasses = 10;
constexpr mtpkit::Seconds driveWaitStep{0.5};

double secondsSince(mtpkit::Date start, mtpkit::Date now) { return mtpkit::Seconds(now - start).count(); }

// Adds the time since the run started to the item's running time.
void addRunningTime(TransferItem &item, mtpkit::Date now) {
    if (item.startedAt())
        item.setActiveSeconds(item.activeSeconds() + secondsSince(*item.startedAt(), now));
}

// An error of this computer's file system, which a drive that came back may explain.
bool isFileSystemError(const std::exception_ptr &error) {
    if (const auto *systemError = caught<std::system_error>(error)) {
        const std::error_category &category = systemError->code().category();
        return category == std::generic_category() || category == std::system_category();
    }
    return caught<FileOpenError>(error) != nullptr;
}

} // namespace

TransferRunner::TransferRunner(Host host, Parts parts) : host(std::move(host)), parts(parts) {}

QCoro::Task<> TransferRunner::run(Item item, std::stop_token laneStop) {
    QPointer<TransferRunner> self(this);
    ConnectedDevice *phone = host.phone(item->deviceID());
    if (phone == nullptr) {
        item->setState(State::failed("Phone disconnected"));
        co_return;
    }
    if (item->drive() && !item->drive()->isMounted(parts.drives.roots())) {
        parts.drives.lost(*item->drive(), {item});
        co_return;
    }
    if (const std::optional<MacDrive> volume = parts.drives.volumeLeft(*item)) {
        parts.drives.left(*volume, {item});
        co_return;
    }
    if (setAsideForDestination(item))
        co_return;

    item->setState(State::running());
    item->cancelRequested = false;
    item->setPausing(false);
    item->setStartedAt(Clock::shared().now());
    item->setTransferredBytes(0);
    item->setResumedFrom(0);
    const QUuid token = QUuid::createUuid();
    item->runToken = token;
    auto reporter = std::make_shared<ProgressReporter>(item);
    auto made = std::make_shared<MadePartial>();
    item->task = TaskHandle::start(
        [self, item, mtp = phone->mtp(), reporter, made](std::stop_token stop) -> QCoro::Task<> {
            if (!self)
                throw mtpkit::CancellationError();
            co_await self->perform(item, mtp, reporter, made, std::move(stop));
        });

    const Awaited<void> outcome = co_await awaited(item->task->value());
    if (!self)
        co_return;
    if (outcome.failed()) {
        if (!co_await settleFailure(item, outcome.error(), token, made, laneStop) || !self)
            co_return;
    } else if (item->runToken == token) {
        finish(item, State::completed());
    }
    // A run whose token was taken from the item (it was put back into the queue and may run
    // again) left the item alone, and only cleans up.
    cleanUp(item);
}

bool TransferRunner::setAsideForDestination(const Item &item) {
    if (item->direction != TransferItem::Direction::download || !item->exactDestination())
        return false;
    const std::filesystem::path &destination = *item->exactDestination();
    if (parts.reservations.isHeldByOther(destination, item->id)) {
        // Its phone's queue has passed it: it waits here until the holder lets go.
        parts.reservations.hold(destination, item);
        EventLog::add("A copy waits: its file is already being copied");
        return true;
    }
    parts.reservations.reserve(destination, item->id);
    return false;
}

QCoro::Task<> TransferRunner::perform(Item item, std::shared_ptr<mtpkit::MTPDevice> mtp,
                                      std::shared_ptr<ProgressReporter> reporter,
                                      std::shared_ptr<MadePartial> made, std::stop_token stop) {
    if (attempt)
        co_await attempt->perform(item, std::move(mtp), std::move(reporter), std::move(stop));
    else if (item->direction == TransferItem::Direction::download)
        co_await parts.download.perform(item, std::move(mtp), std::move(reporter), std::move(made),
                                        std::move(stop));
    else
        co_await PhoneUpload::perform(item, std::move(mtp), std::move(reporter), std::move(stop));
}

QCoro::Task<bool> TransferRunner::settleFailure(Item item, std::exception_ptr error, QUuid token,
                                                std::shared_ptr<MadePartial> made, std::stop_token laneStop) {
    QPointer<TransferRunner> self(this);
    if (item->runToken != token) {
        parts.partials.removeStale(*item, *made);
        co_return true;
    }
    if (PhoneLoss::isLinkError(error) && !item->interruptedByDisconnect() && !item->cancelRequested) {
        co_await Clock::shared().sleep(PhoneLoss::detachGrace, laneStop);
        if (!self)
            co_return false;
    }
    // Only an error of the drive's own may mean it is going: a stop we asked for (a pause,
    // a cancel) never waits for its loss.
    if (item->drive() && !item->waitingFor() && !item->interruptedByDisconnect() &&
        !PhoneLoss::isLinkError(error) && !isCancellation(error) && !item->cancelRequested) {
        co_await waitForDriveLoss(item, laneStop);
        if (!self)
            co_return false;
    }

    // A file system that is no drive cannot be waited for: the copy stops as for a drive.
    if (!item->drive() && !item->cancelRequested && !isCancellation(error))
        if (const std::optional<MacDrive> volume = parts.drives.volumeLeft(*item))
            parts.drives.left(*volume, {item});

    // Whatever else asked the copy to stop, the pause ends with the run.
    const bool paused = item->pausing();
    item->setPausing(false);
    // The user's cancel wins over a pause, a drive's loss, a disconnect and a restart.
    if (item->cancelRequested) {
        item->setInterruptedByDisconnect(false);
        finish(item, State::cancelled());
        co_return true;
    }
    if (restartsAfterDrive(*item, error)) {
        item->setRestartedAfterDrive(true);
        parts.partials.discard(item);
        if (item->partialDownload()) {
            item->partialToken = QRandomGenerator::system()->generate64();
            parts.partials.clear(item);
        }
        item->setState(State::queued());
        item->task.reset();
        EventLog::add("Download restarted: its partial file was unusable after the drive came back");
        co_return true;
    }
    if (const std::optional<MacDrive> waiting = item->waitingFor()) {
        item->setState(State::queued());
        item->task.reset();
        addRunningTime(*item, Clock::shared().now());
        parts.drives.lost(*waiting, {item});
        co_return true;
    }
    if (paused && !item->interruptedByDisconnect()) {
        if (!Prefs::resumesTransfers())
            parts.partials.discard(item);
        addRunningTime(*item, Clock::shared().now());
        item->task.reset();
        item->setState(State::queued());
        // First in line when the phone is resumed; its later entry at the end is passed
        // over by then.
        parts.queue.putFirst(item);
        co_return true;
    }
    std::optional<State> outcome;
    if (const std::optional<MacDrive> &stopper = item->stoppedByDrive())
        outcome = State::failed(QStringLiteral("“") + stopper->name + QStringLiteral("” was disconnected"));
    else if (!item->interruptedByDisconnect())
        outcome = TransferManager::state(error);
    // Otherwise the phone's disconnect has set the outcome already.
    finish(item, outcome);
    co_return true;
}

QCoro::Task<> TransferRunner::waitForDriveLoss(Item item, std::stop_token laneStop) {
    QPointer<TransferRunner> self(this);
    const MacDrive drive = *item->drive();
    for (int pass = 0; pass < driveWaitPasses; ++pass) {
        if (!MacDrive::mounted(drive.id, parts.drives.roots()) || item->waitingFor())
            continue;
        co_await Clock::shared().sleep(driveWaitStep, laneStop);
        if (!self)
            co_return;
    }
    if (!item->waitingFor() && !drive.isMounted(parts.drives.roots()))
        item->setWaitingFor(drive);
}

bool TransferRunner::restartsAfterDrive(const TransferItem &item, std::exception_ptr error) const {
    if (item.waitingFor() || !item.drive() || item.restartedAfterDrive() ||
        item.direction != TransferItem::Direction::download || !isFileSystemError(error) ||
        !item.drive()->isMounted(parts.drives.roots()))
        return false;
    return parts.drives.cameBackRecently(item.drive()->id);
}

void TransferRunner::finish(const Item &item, const std::optional<State> &state) {
    if (state)
        item->setState(*state);
    item->setPausing(false);
    if (state && state->kind == State::Kind::completed) {
        // The copy is whole, whatever cut off its phone after its last answer: nothing
        // of it is to be resumed.
        item->setInterruptedByDisconnect(false);
        item->setTransferredBytes(item->totalBytes());
        if (item->direction == TransferItem::Direction::upload)
            host.uploaded(item->deviceID(), item->storageID(), item->parentHandle(), item->sent);
        if (item->onCompleted)
            item->onCompleted();
    }
    // A copy cut off by its phone keeps its partial file for resuming.
    if (item->state().kind != State::Kind::completed && !item->interruptedByDisconnect())
        parts.partials.discard(item);
    const mtpkit::Date now = Clock::shared().now();
    item->setFinishedAt(now);
    item->task.reset();
    if (item->startedAt()) {
        const double seconds = secondsSince(*item->startedAt(), now);
        item->setActiveSeconds(item->activeSeconds() + seconds);
        const std::uint64_t moved =
            item->transferredBytes() - std::min(item->resumedFrom(), item->transferredBytes());
        item->setBytesPerSecond(double(moved) / std::max(seconds, 0.001));
    }
    // The phone's disconnect that set the ending has reported it already.
    if (state)
        host.finished(item);
}

void TransferRunner::cleanUp(const Item &item) {
    parts.partials.noteKept(*item);
    // An item that keeps a partial file keeps its destination, so no other copy takes it.
    if (!item->partialDownload())
        host.release(item);
}

} // namespace corvane
