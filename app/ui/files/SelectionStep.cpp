/*
 * Finds where a keyboard step lands by searching the shown objects in order, and returns the
 * handle without changing the selection.
 */
#include "app/ui/files/SelectionStep.h"

#include <algorithm>

namespace corvane {

std::optional<std::uint32_t> selectionStep(const std::vector<mtpkit::MTPObject> &items,
                                           const BrowserModel::Selection &selection, int delta) {
    if (items.empty())
        return std::nullopt;
    const auto first = std::ranges::find_if(
        items, [&](const mtpkit::MTPObject &object) { return selection.contains(object.handle); });
    // Selected handles that are not among the shown items count as no selection.
    if (first == items.end())
        return delta > 0 ? items.front().handle : items.back().handle;
    // With five items and the first selected at index 2, a delta of 1 gives index 3, while 3 gives
    // 5, past the end, so nothing is returned.
    const auto target = (first - items.begin()) + delta;
    if (target < 0 || target >= static_cast<std::ptrdiff_t>(items.size()))
        return std::nullopt;
    return items[static_cast<std::size_t>(target)].handle;
}

} // namespace corvane
