#pragma once

#include "MTPKit/runtime/SerialQueue.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace mtpkit {

// Serial queues of one label, each lent to one user at a time and kept idle when given
// back, so that many short-lived users (a writer for each downloaded file) share a few
// threads instead of each starting and ending one. A user has its queue to itself: its
// jobs run in order, and in parallel with those of every other user. Keeps at most
// `idleKept` idle queues; any more given back are ended. Thread-safe.
class SerialQueuePool {
public:
    struct GiveBack {
        SerialQueuePool *pool;
        void operator()(SerialQueue *queue) const;
    };
    // Gives the queue back when it ends; end it only once the user has queued its last
    // job (jobs still queued run before the next user's).
    using Lease = std::unique_ptr<SerialQueue, GiveBack>;

    SerialQueuePool(std::string label, std::size_t idleKept);
    SerialQueuePool(const SerialQueuePool &) = delete;
    SerialQueuePool &operator=(const SerialQueuePool &) = delete;

    Lease lend();
    std::size_t idleCount() const;

private:
    void giveBack(std::unique_ptr<SerialQueue> queue);

    const std::string label;
    const std::size_t idleKept;
    mutable std::mutex lock;
    std::vector<std::unique_ptr<SerialQueue>> idle;
};

} // namespace mtpkit
