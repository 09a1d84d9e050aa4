#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_set>
#include <vector>

namespace corvane {

class TransferItem;

// The transfer items one backup handed to the copy runs, and those of earlier runs it left
// its copies to, followed until each of them has finished for good, so that what the backup
// says follows what became of its copies. Main thread only.
class HandedCopies : public QObject {
    Q_OBJECT

public:
    using Item = std::shared_ptr<TransferItem>;

    // An item queued for the backup: the enqueue of each of its planned copies adds it.
    void add(Item item);
    // The item of an earlier run (an earlier backup's, copy on connect's) that a copy was left
    // to. One still on its way is followed, but told by its own run's report, never counted as
    // this backup's; one that has finished put the file here already.
    void leave(Item item);
    // The backup's own items: the copies its run's report counts.
    const std::vector<Item> &items() const { return items_; }
    // The items of earlier runs still on their way when copies were left to them.
    const std::vector<Item> &leftTo() const { return leftTo_; }
    // The copies left to items of earlier runs that had finished them: their files are here.
    int alreadyHere() const { return alreadyHere_; }
    // The size of the backup's own copies together, held at the largest number rather than
    // wrapping.
    std::uint64_t bytes() const;

    // Calls `ended` once, when none of the items, own or left to, is on its way any more;
    // never when there is none.
    void follow(std::function<void()> ended);

private:
    // Looks at the one item that changed: a run of thousands costs one look per change.
    void check(TransferItem *item);
    void endWhenNonePending();
    void watch(const Item &item);
    void unwatch(const std::vector<Item> &items);

    std::vector<Item> items_;
    std::vector<Item> leftTo_;
    int alreadyHere_ = 0;
    // The items followed that are still on their way.
    std::unordered_set<TransferItem *> pending;
    std::function<void()> ended_;
};

} // namespace corvane
