/*
 * Lends out the queue given back last, or starts a new one when none is idle. A lease's deleter
 * hands its queue to giveBack(), which keeps or ends it.
 */
#include "MTPKit/runtime/detail/SerialQueuePool.h"

#include <utility>

namespace mtpkit {

void SerialQueuePool::GiveBack::operator()(SerialQueue *queue) const {
    pool->giveBack(std::unique_ptr<SerialQueue>(queue));
}

SerialQueuePool::SerialQueuePool(std::string label, std::size_t idleKept)
    : label(std::move(label)), idleKept(idleKept) {}

SerialQueuePool::Lease SerialQueuePool::lend() {
    std::unique_ptr<SerialQueue> queue;
    {
        std::lock_guard guard(lock);
        if (!idle.empty()) {
            queue = std::move(idle.back());
            idle.pop_back();
        }
    }
    // Made outside the lock, so starting a thread holds up no other user.
    if (!queue)
        queue = std::make_unique<SerialQueue>(label);
    // The deleter holds a bare pointer to this pool, so the pool must outlive its leases.
    return Lease(queue.release(), GiveBack{this});
}

void SerialQueuePool::giveBack(std::unique_ptr<SerialQueue> queue) {
    {
        std::lock_guard guard(lock);
        if (idle.size() < idleKept) {
            idle.push_back(std::move(queue));
            return;
        }
    }
    // Ended outside the lock: ending a queue waits for its thread.
    queue.reset();
}

std::size_t SerialQueuePool::idleCount() const {
    std::lock_guard guard(lock);
    return idle.size();
}

} // namespace mtpkit
