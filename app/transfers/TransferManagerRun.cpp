#include "app/transfers/TransferManager.h"

#include "app/phones/ConnectedDevice.h"
#include "app/phones/Prefs.h"
#include "app/platform/Clock.h"
#include "app/platform/Convert.h"
#include "app/platform/TaskHandle.h"
#include "app/transfers/PartialJournal.h"
#include "app/transfers/ProgressReporter.h"
#include "app/transfers/TransferAttempt.h"

#include <algorithm>
#include <stdexcept>

namespace corvane {

using State = TransferItem::State;

namespace {

double secondsSince(mtpkit::Date start, mtpkit::Date now) { return mtpkit::Seconds(now - start).count(); }

// Adds the time since the run started to the item's running time.
void addRunningTime(TransferItem &item, mtpkit::Date now) {
    if (item.startedAt())
        item.setActiveSeconds(item.activeSeconds() + secondsSince(*item.startedAt(), now));
}

} // namespace

QCoro::Task<> TransferManager::run(Item item, [[maybe_unused]] std::stop_token laneStop) {
    QPointer<TransferManager> self(this);
    ConnectedDevice *phone = deviceLookup ? deviceLookup(item->deviceID()) : nullptr;
    if (phone == nullptr) {
        item->setState(State::failed("Phone disconnected"));
        co_return;
    }

    item->setState(State::running());
    item->setStartedAt(Clock::shared().now());
    item->setTransferredBytes(0);
    item->setResumedFrom(0);
    const QUuid token = QUuid::createUuid();
    item->runToken = token;
    auto reporter = std::make_shared<ProgressReporter>(item);
    item->task = TaskHandle::start(
        [attempt = attempt, item, mtp = phone->mtp(), reporter](std::stop_token stop) -> QCoro::Task<> {
            if (!attempt)
                throw std::logic_error("No copy attempt is installed");
            return attempt->perform(item, mtp, reporter, std::move(stop));
        });

    std::exception_ptr error;
    try {
        co_await item->task->value();
    } catch (...) {
        error = std::current_exception();
    }
    if (!self)
        co_return;
    // A run whose token was taken from the item (it was put back into the queue and may run
    // again) leaves the item alone.
    if (item->runToken == token) {
        if (error)
            settleFailure(item, error);
        else
            finish(item, State::completed());
    }
    cleanUp(item);
}

void TransferManager::settleFailure(const Item &item, std::exception_ptr error) {
    if (item->pausing() && !item->interruptedByDisconnect()) {
        item->setPausing(false);
        if (!Prefs::resumesTransfers())
            discardPartial(item);
        addRunningTime(*item, Clock::shared().now());
        item->task.reset();
        item->setState(State::queued());
        // First in line when the phone is resumed; its later entry at the end is passed
        // over by then.
        std::vector<Item> &entries = queues[item->deviceID()];
        const std::size_t at = std::min(head(item->deviceID()), entries.size());
        entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(at), item);
        return;
    }
    // A phone disconnect has set the item's outcome already.
    std::optional<State> outcome;
    if (!item->interruptedByDisconnect())
        outcome = state(error);
    finish(item, outcome);
}

void TransferManager::finish(const Item &item, const std::optional<State> &state) {
    if (state)
        item->setState(*state);
    if (state && state->kind == State::Kind::completed) {
        item->setTransferredBytes(item->totalBytes());
        if (item->direction == TransferItem::Direction::upload && onUploadFinished)
            onUploadFinished(item->deviceID(), item->storageID(), item->parent());
        if (item->onCompleted)
            item->onCompleted();
    }
    // A copy cut off by its phone keeps its partial file for resuming.
    if (item->state().kind != State::Kind::completed && !item->interruptedByDisconnect())
        discardPartial(item);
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
    if (onItemFinished)
        onItemFinished(item);
}

void TransferManager::cleanUp(const Item &item) {
    // A partial file kept for a later attempt is journalled as it is now.
    if (const std::optional<PartialDownload> &partial = item->partialDownload()) {
        if (const std::optional<mtpkit::PartialIdentity> identity =
                partial->record ? partial->record->identity() : std::nullopt)
            journal_->note(item->id, partial->partial, *identity);
    }
    // An item that keeps a partial file keeps its destination, so no other copy takes it.
    if (!item->partialDownload())
        release(item);
}

QString TransferManager::reservationKey(const std::filesystem::path &path) {
    return Convert::fromPath(path).normalized(QString::NormalizationForm_D).toLower();
}

void TransferManager::release(const Item &item) {
    const auto reservation = std::find_if(reservedBy.begin(), reservedBy.end(),
                                          [&](const auto &entry) { return entry.second == item->id; });
    if (reservation == reservedBy.end())
        return;
    const QString key = reservation->first;
    reservedBy.erase(reservation);
    std::vector<Item> waiting;
    if (const auto found = held.find(key); found != held.end()) {
        waiting = std::move(found->second);
        held.erase(found);
    }
    for (const Item &next : waiting) {
        if (next->state().kind != State::Kind::queued || next->waitingFor())
            continue;
        queues[next->deviceID()].push_back(next);
        if (deviceLookup && deviceLookup(next->deviceID()))
            startWorker(next->deviceID());
    }
}

} // namespace corvane
