#pragma once

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stop_token>
#include <vector>

namespace corvane {

class TransferItem;

// Each phone's queue of items and, while it has work and is not paused, its worker: two
// lanes that take the phone's queued items one after another and run each. Phones work
// side by side. Main thread only.
class TransferQueue : public QObject {
public:
    using Item = std::shared_ptr<TransferItem>;
    // Takes an item through one attempt; returns when it has left the running state.
    using Run = std::function<QCoro::Task<>(Item, std::stop_token)>;

    explicit TransferQueue(Run run);

    void push(const Item &item);
    // The item goes first in line, before the entries not yet examined.
    void putFirst(const Item &item);
    // Starts the phone's worker unless it has one or is paused.
    void startWorker(std::uint64_t device);
    // Stops the phone's lanes before their next item.
    void stopWorker(std::uint64_t device);

    void pause(const std::set<std::uint64_t> &devices);
    void unpause(std::uint64_t device);
    const std::set<std::uint64_t> &paused() const { return paused_; }
    // The phones that have a worker or a queue.
    std::set<std::uint64_t> busyPhones() const;

    const std::map<std::uint64_t, std::vector<Item>> &queues() const { return queues_; }
    const std::vector<Item> *queue(std::uint64_t device) const;
    std::size_t head(std::uint64_t device) const;
    bool hasWorker(std::uint64_t device) const { return workers.contains(device); }

private:
    // Stopping a worker stops both lanes before their next item.
    struct Worker {
        std::stop_source stop;
        int lanes = 2;
    };

    Item nextQueued(std::uint64_t device);
    static QCoro::Task<> lane(QPointer<TransferQueue> queue, std::uint64_t device,
                              std::shared_ptr<Worker> worker);
    void laneEnded(std::uint64_t device, const std::shared_ptr<Worker> &worker);
    void workerEnded(std::uint64_t device, const std::shared_ptr<Worker> &worker);

    const Run run;
    std::map<std::uint64_t, std::vector<Item>> queues_;
    std::map<std::uint64_t, std::size_t> heads;
    std::map<std::uint64_t, std::shared_ptr<Worker>> workers;
    std::set<std::uint64_t> paused_;
};

} // namespace corvane
