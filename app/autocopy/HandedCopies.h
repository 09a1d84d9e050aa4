#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <unordered_set>
#include <vector>

namespace corvane {

class TransferItem;

// The transfer items one backup handed to the copy runs, followed until each of them has
// finished for good, so that what the backup says follows what became of its copies.
// Main thread only.
class HandedCopies : public QObject {
    Q_OBJECT

public:
    using Item = std::shared_ptr<TransferItem>;

    // An item queued for the backup: the enqueue of each of its planned copies adds it.
    void add(Item item);
    const std::vector<Item> &items() const { return items_; }

    // Calls `ended` once, when none of the items is on its way any more; never when there
    // is none.
    void follow(std::function<void()> ended);

private:
    // Looks at the one item that changed: a run of thousands costs one look per change.
    void check(TransferItem *item);
    void endWhenNonePending();

    std::vector<Item> items_;
    // The items followed that are still on their way.
    std::unordered_set<TransferItem *> pending;
    std::function<void()> ended_;
};

} // namespace corvane
