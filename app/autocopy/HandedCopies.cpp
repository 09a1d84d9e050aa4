#include "app/autocopy/HandedCopies.h"

#include "app/transfers/TransferItem.h"
#include "app/transfers/TransferManager.h"

#include <algorithm>
#include <utility>

namespace corvane {

void HandedCopies::add(Item item) { items_.push_back(std::move(item)); }

void HandedCopies::follow(std::function<void()> ended) {
    if (items_.empty())
        return;
    ended_ = std::move(ended);
    for (const Item &item : items_)
        connect(item.get(), &TransferItem::stateChanged, this, &HandedCopies::check);
    check();
}

void HandedCopies::check() {
    // An item a disconnect cut off and that resumes is still on its way.
    if (!ended_ ||
        std::ranges::any_of(items_, [](const Item &item) { return TransferManager::isPending(*item); }))
        return;
    for (const Item &item : items_)
        disconnect(item.get(), nullptr, this, nullptr);
    std::exchange(ended_, nullptr)();
}

} // namespace corvane
