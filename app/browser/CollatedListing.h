#pragma once

#include <QCollatorSortKey>
#include <QString>

#include "app/browser/SortComparator.h"

#include "MTPKit/codec/MTPObject.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace corvane {

// A list of phone objects kept with what showing it takes: each name as text and its
// collation key, made once when objects join the list (a folder of 100,000 photos is
// filtered at every keystroke), and the order of the last sort, kept until the list or
// the sort order changes. Filtering a sorted list keeps its order, so arranging a
// filtered list gives exactly what sorting the filtered objects afresh would. Made on any
// thread, then used on one at a time.
class CollatedListing {
public:
    CollatedListing() = default;
    explicit CollatedListing(std::vector<mtpkit::MTPObject> objects);

    const std::vector<mtpkit::MTPObject> &objects() const { return objects_; }

    void append(const std::vector<mtpkit::MTPObject> &objects);
    void rename(std::size_t index, std::string name);
    // Removes every object with one of these handles in one pass. What is left keeps its
    // order, so the last sort stays: deleting thousands of objects a batch at a time never
    // sorts the listing again.
    void remove(const std::set<std::uint32_t> &handles);

    // The objects whose names contain `filter` ignoring case and how the letters are
    // written (composed or decomposed; all of them for an empty filter), without names beginning with "."
    // unless `showHidden`, sorted by `order` (objects it finds equal keep their listing order), folders
    // first.
    std::vector<mtpkit::MTPObject> arranged(const SortOrder &order, bool showHidden,
                                            const QString &filter = QString()) const;
    // Sorts by `order` ahead of arranging, so that a list made away from the main thread
    // reaches it sorted.
    void prepareOrder(const SortOrder &order) const;

private:
    struct Sorted {
        SortOrder order;
        std::vector<std::uint32_t> positions;
    };

    const std::vector<std::uint32_t> &positionsSortedBy(const SortOrder &order) const;
    const std::vector<QString> &namesAsFiltered() const;
    int compare(std::uint32_t a, std::uint32_t b, const SortComparator &comparator) const;

    std::vector<mtpkit::MTPObject> objects_;
    std::vector<QString> names;
    std::vector<QCollatorSortKey> keys;
    // The names as a filter compares them, made at the first filter after a change: most
    // listings are never filtered.
    mutable std::vector<QString> caselessNames;
    mutable std::optional<Sorted> sorted;
};

} // namespace corvane
