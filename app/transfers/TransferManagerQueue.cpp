/*
 * Carries out pause, resume, cancel and remove on the items, and answers what is running, waiting
 * or finished. A running copy is only flagged here and its task cancelled; its run settles the
 * outcome afterwards, reading the flags. A queued item has no run, so it is settled on the spot.
 * Queue entries and log entries can be stale or repeated, so the queries check each item's state
 * and skip items already met.
 */
#include "app/transfers/TransferManager.h"

#include "app/phones/ConnectedDevice.h"
#include "app/phones/Prefs.h"
#include "app/platform/Clock.h"
#include "app/platform/EventLog.h"
#include "app/platform/TaskHandle.h"
#include "app/transfers/detail/ProgressPublisher.h"
#include "app/transfers/detail/TransferQueue.h"

#include <algorithm>
#include <unordered_set>

namespace corvane {

using State = TransferItem::State;

void TransferManager::pause(const std::set<std::uint64_t> &devices) {
    // The phones are paused before their copies are cancelled, so a copy that goes back to its
    // queue finds its phone paused already.
    queue_->pause(devices);
    // A copy that is cancelled ends its run at once and leaves `running`.
    const std::vector<Item> runningNow = running();
    for (const Item &item : runningNow) {
        if (!devices.contains(item->deviceID()))
            continue;
        // Set before the cancel, which can end the run at once: settleFailure reads this flag to
        // queue the item again instead of recording a cancellation.
        item->setPausing(true);
        if (item->task)
            item->task->cancel();
    }
    publishProgress();
}

void TransferManager::resume(const std::set<std::uint64_t> &devices) {
    for (std::uint64_t device : devices)
        queue_->unpause(device);
    // A phone that is away is unpaused too but gets no worker, since run() fails an item whose
    // phone it cannot find.
    for (std::uint64_t device : devices) {
        if (isAttached(device))
            queue_->startWorker(device);
    }
    publishProgress();
}

void TransferManager::pauseAll() { pause(queue_->busyPhones()); }

// The set is copied because resume unpauses phones while it walks the set it was given.
void TransferManager::resumeAll() { resume(std::set<std::uint64_t>(queue_->paused())); }

void TransferManager::cancel(const Item &item) {
    switch (item->state().kind) {
    case State::Kind::running:
        item->cancelRequested = true;
        if (item->task)
            item->task->cancel();
        break;
    case State::Kind::queued:
        cancelQueued(item);
        break;
    default:
        break;
    }
}

void TransferManager::cancelQueued(const Item &item) {
    // Nothing here takes the item out of its queue; upcoming passes over an entry whose item is no
    // longer queued.
    item->setState(State::cancelled());
    item->setFinishedAt(Clock::shared().now());
    discardPartial(item);
    reportFinished(item);
}

void TransferManager::requeue(const Item &item) {
    item->setState(State::queued());
    item->setTransferredBytes(0);
    item->setFinishedAt(std::nullopt);
    // If this stayed set, a failure of the next run would be taken for a disconnect: settleFailure
    // would give it no outcome and finish would keep its partial file.
    item->setInterruptedByDisconnect(false);
    queue_->startWorker(item->deviceID());
}

bool TransferManager::isAttached(std::uint64_t device) const { return phone(device) != nullptr; }

bool TransferManager::isPhoneOf(std::uint64_t device, const QString &deviceKey) const {
    const ConnectedDevice *found = phone(device);
    // False for a phone that is away, whatever its key, so cancelAll for one key leaves that
    // phone's pause as it is.
    return found != nullptr && found->historyKey() == deviceKey;
}

bool TransferManager::belongs(const TransferItem &item, const std::optional<QString> &deviceKey) const {
    return !deviceKey || item.deviceKey() == *deviceKey;
}

void TransferManager::stopScans(const std::function<bool(std::uint64_t device)> &stops) {
    // The phones are listed first because a stop callback may end scans and so change the map.
    std::vector<std::uint64_t> scanned;
    for (const auto &[device, stoppers] : scans)
        scanned.push_back(device);
    for (std::uint64_t device : scanned) {
        if (!stops(device))
            continue;
        const auto found = scans.find(device);
        if (found == scans.end())
            continue;
        // The callbacks are moved out and the entry erased before the first is called. A stop that
        // leads to endScan then finds no entry and returns, instead of changing the map being
        // walked.
        const std::map<QUuid, std::function<void()>> stoppers = std::move(found->second);
        scans.erase(found);
        for (const auto &[id, stop] : stoppers)
            stop();
        if (publisher->lookingDevice() == device)
            setLooking(std::nullopt, std::nullopt);
    }
}

void TransferManager::cancelAll(const std::optional<QString> &deviceKey) {
    stopScans([&](std::uint64_t device) { return !deviceKey || isPhoneOf(device, *deviceKey); });

    int cancelled = 0;
    // A copy, so the walk holds even if reporting a cancelled item changes `items_`.
    const std::vector<Item> listed = items_;
    for (const Item &item : listed) {
        if (!belongs(*item, deviceKey))
            continue;
        if (item->state().kind == State::Kind::running) {
            item->cancelRequested = true;
            if (item->task)
                item->task->cancel();
        } else if (item->state().kind == State::Kind::queued) {
            // Only queued items are counted, as running ones settle later: with three queued and
            // one running, the log says 3.
            ++cancelled;
            cancelQueued(item);
        }
    }
    if (cancelled > 0)
        EventLog::add(QString::number(cancelled) + " queued transfers cancelled");

    // Copied for the same reason as in resumeAll. The pauses are lifted without starting workers,
    // since the waiting items were just cancelled.
    const std::set<std::uint64_t> paused = queue_->paused();
    for (std::uint64_t device : paused) {
        if (!deviceKey || isPhoneOf(device, *deviceKey))
            queue_->unpause(device);
    }
    publishProgress();
}

void TransferManager::remove(const std::set<QUuid> &ids) {
    std::vector<Item> removed;
    for (const Item &item : items_) {
        // Active items are passed over even when asked for; they have to be cancelled first.
        if (ids.contains(item->id) && !item->state().isActive())
            removed.push_back(item);
    }
    if (removed.empty())
        return;
    for (const Item &item : removed)
        discardPartial(item);
    for (const Item &item : removed) {
        stateChanged(item, item->state(), std::nullopt);
        // The null manager marks the item as removed: both erasures below look for it, and
        // latestFinished skips such items.
        item->manager = nullptr;
    }
    std::vector<Item> kept = items_;
    std::erase_if(kept, [&](const Item &item) {
        return item->manager == nullptr && !item->state().isActive() && ids.contains(item->id);
    });
    setItems(std::move(kept));
    std::erase_if(finishedLog_, [](const Item &item) { return item->manager == nullptr; });
}

void TransferManager::clearFinished(const std::optional<QString> &deviceKey) {
    std::set<QUuid> ids;
    for (const Item &item : items_) {
        if (!item->state().isActive() && belongs(*item, deviceKey))
            ids.insert(item->id);
    }
    // Going through remove also discards the partial files these items kept, so an interrupted
    // copy cleared here is not resumed.
    remove(ids);
}

std::vector<TransferManager::Item> TransferManager::upcoming(const std::optional<QString> &deviceKey,
                                                             int limit) const {
    std::vector<Item> result;
    std::unordered_set<const TransferItem *> listed;
    // Running items come first and are not held to the limit: with a limit of 2 and three running,
    // all three are returned and no queued one is added.
    for (const Item &item : running()) {
        if (belongs(*item, deviceKey) && listed.insert(item.get()).second)
            result.push_back(item);
    }
    for (const auto &[device, entries] : queue_->queues()) {
        // Entries before the head are already dealt with. With six entries and a head of 4, only
        // indexes 4 and 5 are looked at.
        for (std::size_t index = head(device); index < entries.size(); ++index) {
            if (result.size() >= static_cast<std::size_t>(limit))
                return result;
            const Item &item = entries[index];
            // An item paused in mid-copy can stand in its queue twice, at the head and further
            // back; the set keeps the first.
            if (item->state().kind == State::Kind::queued && belongs(*item, deviceKey) &&
                listed.insert(item.get()).second)
                result.push_back(item);
        }
    }
    return result;
}

std::vector<TransferManager::Item> TransferManager::latestFinished(const std::optional<QString> &deviceKey,
                                                                   int limit) const {
    std::vector<Item> result;
    std::unordered_set<const TransferItem *> met;
    // Walked from the newest entry back, so an item that finished more than once takes the place
    // of its latest finish. Items active again or removed since are skipped.
    for (auto entry = finishedLog_.rbegin(); entry != finishedLog_.rend(); ++entry) {
        const Item &item = *entry;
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

std::map<QString, TransferManager::Item> TransferManager::pendingItems(const QString &deviceKey) const {
    const bool resuming = Prefs::resumesTransfers();
    std::map<QString, Item> pending;
    for (const Item &item : items_) {
        // An interrupted item counts as pending only while the preference to resume is on. Where
        // two items share a phone path, the later one in the list is kept.
        if (item->deviceKey() == deviceKey &&
            (item->state().isActive() || (item->interruptedByDisconnect() && resuming)))
            pending[item->phonePath()] = item;
    }
    return pending;
}

} // namespace corvane
