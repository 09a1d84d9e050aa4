#include "app/transfers/TransferManager.h"

#include "app/phones/ConnectedDevice.h"
#include "app/phones/Prefs.h"
#include "app/platform/Clock.h"
#include "app/platform/Describe.h"
#include "app/platform/DeveloperLog.h"
#include "app/platform/EventLog.h"
#include "app/platform/MainActor.h"
#include "app/platform/TaskHandle.h"

#include <algorithm>
#include <unordered_set>

namespace corvane {

using State = TransferItem::State;

TransferManager::Item TransferManager::nextQueued(std::uint64_t device) {
    const auto found = queues.find(device);
    if (found == queues.end() || pausedPhones_.contains(device))
        return nullptr;
    std::vector<Item> &entries = found->second;
    std::size_t next = head(device);
    Item taken;
    while (next < entries.size() && !taken) {
        const Item &entry = entries[next++];
        if (entry->state().kind == State::Kind::queued && entry->deviceID() == device && !entry->waitingFor())
            taken = entry;
    }
    if (next >= entries.size()) {
        queues.erase(found);
        heads.erase(device);
    } else if (next <= queueCompactionHead) {
        heads[device] = next;
    } else {
        // Examined entries are cut off once per 4096 takes, not on every take.
        entries.erase(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(next));
        heads[device] = 0;
    }
    return taken;
}

void TransferManager::startWorker(std::uint64_t device) {
    if (workers.contains(device) || pausedPhones_.contains(device))
        return;
    auto worker = std::make_shared<Worker>();
    workers[device] = worker;
    // The lanes start at the next turn of the event loop, as a new task would: items added
    // in the same turn are all there for both lanes to take.
    MainActor::post([manager = QPointer<TransferManager>(this), device, worker] {
        lane(manager, device, worker);
        lane(manager, device, worker);
    });
}

QCoro::Task<> TransferManager::lane(QPointer<TransferManager> manager, std::uint64_t device,
                                    std::shared_ptr<Worker> worker) {
    const std::stop_token stop = worker->stop.get_token();
    try {
        while (manager && !stop.stop_requested()) {
            Item item = manager->nextQueued(device);
            if (!item)
                break;
            co_await manager->run(std::move(item), stop);
        }
    } catch (...) {
        qCWarning(logTransfers).noquote()
            << "A transfer lane ended with an error:" << describe(std::current_exception());
    }
    if (manager)
        manager->laneEnded(device, worker);
}

void TransferManager::laneEnded(std::uint64_t device, const std::shared_ptr<Worker> &worker) {
    if (--worker->lanes > 0)
        return;
    // The worker ends at the next turn, as an awaited task group would: an item added
    // meanwhile finds the worker still there and is run by its restart.
    MainActor::post([manager = QPointer<TransferManager>(this), device, worker] {
        if (manager)
            manager->workerEnded(device, worker);
    });
}

void TransferManager::workerEnded(std::uint64_t device, const std::shared_ptr<Worker> &worker) {
    const auto found = workers.find(device);
    if (found != workers.end() && found->second == worker)
        workers.erase(found);
    if (queues.contains(device))
        startWorker(device);
}

void TransferManager::pause(const std::set<std::uint64_t> &devices) {
    pausedPhones_.insert(devices.begin(), devices.end());
    // A copy that is cancelled ends its run at once and leaves `running`.
    const std::vector<Item> runningNow = running_;
    for (const Item &item : runningNow) {
        if (!devices.contains(item->deviceID()))
            continue;
        item->setPausing(true);
        if (item->task)
            item->task->cancel();
    }
    publishProgress();
}

void TransferManager::resume(const std::set<std::uint64_t> &devices) {
    for (std::uint64_t device : devices)
        pausedPhones_.erase(device);
    for (std::uint64_t device : devices) {
        if (isAttached(device))
            startWorker(device);
    }
    publishProgress();
}

void TransferManager::pauseAll() {
    std::set<std::uint64_t> devices;
    for (const auto &[device, worker] : workers)
        devices.insert(device);
    for (const auto &[device, entries] : queues)
        devices.insert(device);
    pause(devices);
}

void TransferManager::resumeAll() { resume(std::set<std::uint64_t>(pausedPhones_)); }

void TransferManager::cancel(const Item &item) {
    switch (item->state().kind) {
    case State::Kind::running:
        item->cancelRequested = true;
        if (item->task)
            item->task->cancel();
        break;
    case State::Kind::queued:
        item->setState(State::cancelled());
        item->setFinishedAt(Clock::shared().now());
        discardPartial(item);
        if (onItemFinished)
            onItemFinished(item);
        break;
    default:
        break;
    }
}

void TransferManager::requeue(const Item &item) {
    item->setState(State::queued());
    item->setTransferredBytes(0);
    item->setFinishedAt(std::nullopt);
    item->setInterruptedByDisconnect(false);
    startWorker(item->deviceID());
}

bool TransferManager::isAttached(std::uint64_t device) const { return deviceLookup && deviceLookup(device); }

bool TransferManager::isPhoneOf(std::uint64_t device, const QString &deviceKey) const {
    ConnectedDevice *phone = deviceLookup ? deviceLookup(device) : nullptr;
    return phone != nullptr && phone->historyKey() == deviceKey;
}

bool TransferManager::belongs(const TransferItem &item, const std::optional<QString> &deviceKey) const {
    return !deviceKey || item.deviceKey() == *deviceKey;
}

void TransferManager::cancelAll(const std::optional<QString> &deviceKey) {
    std::vector<std::uint64_t> scanned;
    for (const auto &[device, stops] : scans)
        scanned.push_back(device);
    for (std::uint64_t device : scanned) {
        if (deviceKey && !isPhoneOf(device, *deviceKey))
            continue;
        const auto found = scans.find(device);
        if (found == scans.end())
            continue;
        const std::map<QUuid, std::function<void()>> stops = std::move(found->second);
        scans.erase(found);
        for (const auto &[id, stop] : stops)
            stop();
        if (lookingDevice == device)
            setLooking(std::nullopt, std::nullopt);
    }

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
            item->setState(State::cancelled());
            item->setFinishedAt(Clock::shared().now());
            discardPartial(item);
            if (onItemFinished)
                onItemFinished(item);
        }
    }
    if (cancelled > 0)
        EventLog::add(QString::number(cancelled) + " queued transfers cancelled");

    const std::set<std::uint64_t> paused = pausedPhones_;
    for (std::uint64_t device : paused) {
        if (!deviceKey || isPhoneOf(device, *deviceKey))
            pausedPhones_.erase(device);
    }
    publishProgress();
}

void TransferManager::remove(const std::set<QUuid> &ids) {
    std::vector<Item> removed;
    for (const Item &item : items_) {
        if (ids.contains(item->id) && !item->state().isActive())
            removed.push_back(item);
    }
    if (removed.empty())
        return;
    for (const Item &item : removed)
        discardPartial(item);
    for (const Item &item : removed) {
        stateChanged(item, item->state(), std::nullopt);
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
    remove(ids);
}

std::vector<TransferManager::Item> TransferManager::upcoming(const std::optional<QString> &deviceKey,
                                                             int limit) const {
    std::vector<Item> result;
    std::unordered_set<const TransferItem *> listed;
    for (const Item &item : running_) {
        if (belongs(*item, deviceKey) && listed.insert(item.get()).second)
            result.push_back(item);
    }
    for (const auto &[device, entries] : queues) {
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

std::vector<TransferManager::Item> TransferManager::latestFinished(const std::optional<QString> &deviceKey,
                                                                   int limit) const {
    std::vector<Item> result;
    std::unordered_set<const TransferItem *> met;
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
    if (!deviceKey)
        return {activeCount_, pendingBytes_};
    const auto found = activeByPhone.find(*deviceKey);
    return found == activeByPhone.end() ? Totals{} : found->second;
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
        if (item->deviceKey() == deviceKey &&
            (item->state().isActive() || (item->interruptedByDisconnect() && resuming)))
            pending[item->phonePath()] = item;
    }
    return pending;
}

} // namespace corvane
