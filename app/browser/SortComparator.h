#pragma once

#include <vector>

namespace corvane {

// One step of the browser's sort order: which value of an object it compares, and in
// which direction. Names compare as the file manager does: letters ignoring case and
// numbers inside names by their value.
struct SortComparator {
    enum class Key { name, modified, size }; // the name, modifiedSortKey(), sizeSortKey()
    enum class Order { ascending, descending };

    Key key = Key::name;
    Order order = Order::ascending;

    bool operator==(const SortComparator &) const = default;
};

using SortOrder = std::vector<SortComparator>;

} // namespace corvane
