#include "app/autocopy/HandedCopies.h"

#include "app/transfers/TransferItem.h"
#include "app/transfers/TransferManager.h"

#include <utility>

namespace corvane {

void HandedCopies::add(Item item) { items_.push_back(std::move(item)); }

void HandedCopies::follow(std::function<void()> ended) {
    if (items_.empty())
        return;
    ended_ = std::move(ended);
    for (const Item &item : items_) {
        TransferItem *followed = item.get();
        if (TransferManager::isPending(*followed))
            pending.insert(followed);
        // An item a disconnect cut off and that resumes is still on its way.
        const auto look = [this, followed] { check(followed); };
        connect(followed, &TransferItem::stateChanged, this, look);
        connect(followed, &TransferItem::interruptedByDisconnectChanged, this, look);
    }
    endWhenNonePending();
}

void HandedCopies::check(TransferItem *item) {
    if (TransferManager::isPending(*item))
        pending.insert(item);
    else
        pending.erase(item);
    endWhenNonePending();
}

void HandedCopies::endWhenNonePending() {
    if (!ended_ || !pending.empty())
        return;
    for (const Item &item : items_)
        disconnect(item.get(), nullptr, this, nullptr);
    std::exchange(ended_, nullptr)();
}

} // namespace corvane
