/*
 * Keeps a list of waiting items per phone, with an index of how far it has been examined, and runs
 * them through two concurrent lanes. Storing an item or lifting a pause starts nothing: that takes
 * a call to startWorker. Each lane pulls items with nextQueued and awaits their run until none is
 * left or its worker is stopped. The last lane to end leads to workerEnded, which starts a new
 * worker if entries remain.
 */
#include "app/transfers/detail/TransferQueue.h"

#include "app/platform/Describe.h"
#include "app/platform/DeveloperLog.h"
#include "app/platform/MainActor.h"
#include "app/transfers/TransferItem.h"
#include "app/transfers/TransferManager.h"

#include <algorithm>

namespace corvane {

using State = TransferItem::State;

TransferQueue::TransferQueue(Run run) : run(std::move(run)) {}

void TransferQueue::push(const Item &item) { queues_[item->deviceID()].push_back(item); }

void TransferQueue::putFirst(const Item &item) {
    std::vector<Item> &entries = queues_[item->deviceID()];
    const std::size_t at = std::min(head(item->deviceID()), entries.size());
    // With head 2 of 5 entries the item lands at index 2 and the entry there moves to 3; the head
    // stays, so the next take examines the new item first.
    entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(at), item);
}

TransferQueue::Item TransferQueue::nextQueued(std::uint64_t device) {
    const auto found = queues_.find(device);
    if (found == queues_.end() || paused_.contains(device))
        return nullptr;
    std::vector<Item> &entries = found->second;
    std::size_t next = head(device);
    Item taken;
    while (next < entries.size() && !taken) {
        const Item &entry = entries[next++];
        // Each entry is examined once and then passed for good, taken or not: an item skipped here
        // needs a new entry to run.
        if (entry->state().kind == State::Kind::queued && entry->deviceID() == device && !entry->waitingFor())
            taken = entry;
    }
    // True also when the last entry was just taken, so a phone can have a running item and no
    // queue. The head goes too, so a later push is examined from index 0.
    if (next >= entries.size()) {
        queues_.erase(found);
        heads.erase(device);
    } else if (next <= TransferManager::queueCompactionHead) {
        heads[device] = next;
    } else {
        // Examined entries are cut off once per 4096 takes, not on every take.
        entries.erase(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(next));
        heads[device] = 0;
    }
    return taken;
}

void TransferQueue::startWorker(std::uint64_t device) {
    if (workers.contains(device) || paused_.contains(device))
        return;
    auto worker = std::make_shared<Worker>();
    // Registered before the lanes run, so a second call in the same turn posts no further lanes.
    workers[device] = worker;
    // The lanes start at the next turn of the event loop, as a new task would: items added
    // in the same turn are all there for both lanes to take.
    MainActor::post([queue = QPointer<TransferQueue>(this), device, worker] {
        lane(queue, device, worker);
        lane(queue, device, worker);
    });
}

// The entries stay, and unless the phone is paused, workerEnded starts a new worker for them.
void TransferQueue::stopWorker(std::uint64_t device) {
    if (const auto worker = workers.find(device); worker != workers.end()) {
        worker->second->stop.request_stop();
        workers.erase(worker);
    }
}

QCoro::Task<> TransferQueue::lane(QPointer<TransferQueue> queue, std::uint64_t device,
                                  std::shared_ptr<Worker> worker) {
    const std::stop_token stop = worker->stop.get_token();
    try {
        while (queue && !stop.stop_requested()) {
            Item item = queue->nextQueued(device);
            if (!item)
                break;
            co_await queue->run(std::move(item), stop);
        }
    } catch (...) {
        qCWarning(logTransfers).noquote()
            << "A transfer lane ended with an error:" << describe(std::current_exception());
    }
    // Reached after an error too: an uncounted lane would leave the worker registered, and
    // startWorker would then refuse the phone.
    if (queue)
        queue->laneEnded(device, worker);
}

void TransferQueue::laneEnded(std::uint64_t device, const std::shared_ptr<Worker> &worker) {
    if (--worker->lanes > 0)
        return;
    // The worker ends at the next turn, as an awaited task group would: an item added
    // meanwhile finds the worker still there and is run by its restart.
    MainActor::post([queue = QPointer<TransferQueue>(this), device, worker] {
        if (queue)
            queue->workerEnded(device, worker);
    });
}

void TransferQueue::workerEnded(std::uint64_t device, const std::shared_ptr<Worker> &worker) {
    const auto found = workers.find(device);
    // After stopWorker a newer worker may be registered here; the old one's end must not remove
    // it.
    if (found != workers.end() && found->second == worker)
        workers.erase(found);
    if (queues_.contains(device))
        startWorker(device);
}

void TransferQueue::pause(const std::set<std::uint64_t> &devices) {
    paused_.insert(devices.begin(), devices.end());
}

void TransferQueue::unpause(std::uint64_t device) { paused_.erase(device); }

std::set<std::uint64_t> TransferQueue::busyPhones() const {
    std::set<std::uint64_t> devices;
    for (const auto &[device, worker] : workers)
        devices.insert(device);
    for (const auto &[device, entries] : queues_)
        devices.insert(device);
    return devices;
}

// The pointer holds only until the queue is erased, and entries before head() were already
// examined.
const std::vector<TransferQueue::Item> *TransferQueue::queue(std::uint64_t device) const {
    const auto found = queues_.find(device);
    return found == queues_.end() ? nullptr : &found->second;
}

std::size_t TransferQueue::head(std::uint64_t device) const {
    const auto found = heads.find(device);
    return found == heads.end() ? 0 : found->second;
}

} // namespace corvane
