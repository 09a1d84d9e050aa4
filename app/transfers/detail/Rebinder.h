#pragma once

#include <QObject>
#include <QPointer>

#include "app/transfers/TransferItem.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <vector>

namespace corvane {

class ConnectedDevice;

// Finds the objects of items a phone's loss cut off again on its new connection, clears the
// way on the phone for their fresh copies, and queues them; an item that cannot be found
// again fails. Main thread only.
class Rebinder : public QObject {
public:
    using Item = std::shared_ptr<TransferItem>;
    // Puts a finished item back into its phone's queue for a fresh copy.
    using Requeue = std::function<void(const Item &)>;
    // Tells that the item has finished.
    using Finished = std::function<void(const Item &)>;

    Rebinder(Requeue requeue, Finished finished);

    // Finds the item's object or folder again on `device` and queues it, or fails it.
    QCoro::Task<> rebind(Item item, QPointer<ConnectedDevice> device);
    // Rebinds the items one after the other in a task of its own.
    void rebindEach(std::vector<Item> items, QPointer<ConnectedDevice> device);

private:
    static QCoro::Task<> rebindAll(QPointer<Rebinder> self, std::vector<Item> items,
                                   QPointer<ConnectedDevice> device);
    // Binds the item to its file or phone folder on `device` and queues it; throws what
    // keeps it from being copied there.
    QCoro::Task<> bindAgain(Item item, QPointer<ConnectedDevice> device);

    const Requeue requeue;
    const Finished finished;
};

} // namespace corvane
