#pragma once

#include <QObject>
#include <QPointer>

#include "app/phones/FolderListings.h"
#include "app/transfers/TransferItem.h"

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <unordered_set>
#include <vector>

namespace corvane {

class ConnectedDevice;

// Finds the objects of items again on a phone's connection (after a phone's loss cut them
// off, or for a Retry), clears the way on the phone for their fresh copies, and queues
// them; the folder of a folder download's row is planned again. Only the phone's answer that an item cannot
// be copied there (its file is gone, a folder is in the way) fails it; an item whose phone goes meanwhile is
// left as it was, to be found again when the phone is back. Main thread only.
class Rebinder : public QObject {
public:
    using Item = std::shared_ptr<TransferItem>;
    // Puts a finished item back into its phone's queue for a fresh copy.
    using Requeue = std::function<void(const Item &)>;
    // Tells that the item has finished.
    using Finished = std::function<void(const Item &)>;
    // Whether a phone is still attached under this device ID.
    using Attached = std::function<bool(std::uint64_t device)>;
    // Plans the folder of a folder download's row again, found as `folder` on `device`.
    using PlanAgain =
        std::function<void(const Item &row, const mtpkit::MTPObject &folder, ConnectedDevice &device)>;

    Rebinder(Requeue requeue, Finished finished, Attached attached, PlanAgain planAgain);

    // Finds the item's object or folder again on `device` and queues it, or fails it.
    QCoro::Task<> rebind(Item item, QPointer<ConnectedDevice> device);
    // Rebinds the items one after the other, after those already waiting for `device`, in
    // a task of its own that starts at the next turn of the event loop: the items given
    // in one turn (a phone's return, a Retry All) are found again as one batch, which
    // lists each folder once for them all. The phone's copies go on between the items.
    // Once the phone has gone, the items still waiting are left as they were.
    void rebindEach(std::vector<Item> items, QPointer<ConnectedDevice> device);

private:
    // The items waiting to be rebound on one phone connection, in order.
    struct Line {
        QPointer<ConnectedDevice> device;
        std::deque<Item> items;
        // The items of `items`, each of which is there once.
        std::unordered_set<Item> waiting;
        bool working = false;
    };

    static QCoro::Task<> work(QPointer<Rebinder> self, std::uint64_t device);
    // Rebinds the items waiting now on the line as one batch: the folders it lists are
    // used for them alone. Ends early once the phone has gone.
    static QCoro::Task<> rebindBatch(QPointer<Rebinder> self, Line &line, std::uint64_t device);
    // Rebinds the item as one of the batch whose folders `listings` holds.
    QCoro::Task<> rebind(Item item, QPointer<ConnectedDevice> device, FolderListings &listings);
    // Binds the item to its file or phone folder on `device` and queues it; throws what
    // keeps it from being copied there, or the cancellation error once the phone went.
    QCoro::Task<> bindAgain(Item item, QPointer<ConnectedDevice> device, FolderListings &listings);
    bool isGone(const QPointer<ConnectedDevice> &device, std::uint64_t id) const;

    const Requeue requeue;
    const Finished finished;
    const Attached attached;
    const PlanAgain planAgain;
    std::map<std::uint64_t, Line> lines;
};

} // namespace corvane
