/*
 * Collects the transfer items of one backup and reports once when none is pending any more. Items
 * have to be added or left before follow is called, since it connects to those held at that
 * moment. From then on each change signal updates the pending set, and the change that empties it
 * ends the following.
 */
#include "app/autocopy/HandedCopies.h"

#include "app/transfers/TransferItem.h"
#include "app/transfers/TransferManager.h"

#include <limits>
#include <utility>

namespace corvane {

void HandedCopies::add(Item item) { items_.push_back(std::move(item)); }

void HandedCopies::leave(Item item) {
    // A finished item is counted and then let go, so it is neither followed nor listed.
    if (TransferManager::isPending(*item))
        leftTo_.push_back(std::move(item));
    else
        ++alreadyHere_;
}

std::uint64_t HandedCopies::bytes() const {
    constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t total = 0;
    for (const Item &item : items_)
        total = item->totalBytes() > largest - total ? largest : total + item->totalBytes();
    return total;
}

void HandedCopies::follow(std::function<void()> ended) {
    if (items_.empty() && leftTo_.empty())
        return;
    ended_ = std::move(ended);
    for (const Item &item : items_)
        watch(item);
    for (const Item &item : leftTo_)
        watch(item);
    // Checked after all items are watched, so a finished first item can't end it while later ones
    // are pending. If none is pending, the callback runs before follow returns.
    endWhenNonePending();
}

void HandedCopies::watch(const Item &item) {
    TransferItem *followed = item.get();
    if (TransferManager::isPending(*followed))
        pending.insert(followed);
    // An item a disconnect cut off and that resumes is still on its way.
    const auto look = [this, followed] { check(followed); };
    connect(followed, &TransferItem::stateChanged, this, look);
    connect(followed, &TransferItem::interruptedByDisconnectChanged, this, look);
}

void HandedCopies::check(TransferItem *item) {
    // An item can become pending again while others are still running, so it is put back as well
    // as taken out.
    if (TransferManager::isPending(*item))
        pending.insert(item);
    else
        pending.erase(item);
    endWhenNonePending();
}

void HandedCopies::unwatch(const std::vector<Item> &items) {
    for (const Item &item : items)
        disconnect(item.get(), nullptr, this, nullptr);
}

void HandedCopies::endWhenNonePending() {
    if (!ended_ || !pending.empty())
        return;
    unwatch(items_);
    unwatch(leftTo_);
    // The callback is taken out before it runs, so a change it causes can't call it a second time.
    std::exchange(ended_, nullptr)();
}

} // namespace corvane
