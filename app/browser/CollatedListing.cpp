/*
 * Keeps phone objects in listing order beside parallel vectors of their names and collation keys,
 * where one index means the same object in each. Sorting never moves the objects: it orders
 * positions into these vectors, and arranged() walks those positions, filters, and copies out
 * folders and then files. append() and rename() drop the saved sort and the caseless names, while
 * remove() carries both over. Const calls fill these two caches when needed, so even reading from
 * two threads at once is not allowed.
 */
#include "app/browser/CollatedListing.h"

#include "app/browser/MTPObjectDisplay.h"
#include "app/browser/NameCollator.h"
#include "app/platform/Convert.h"
#include "app/transfers/LocalName.h"

#include <algorithm>
#include <limits>
#include <numeric>

namespace corvane {

namespace {

// Needs only operator<, and gives -1, 0 or 1.
template <class T> int threeWay(const T &a, const T &b) { return a < b ? -1 : (b < a ? 1 : 0); }

} // namespace

CollatedListing::CollatedListing(std::vector<mtpkit::MTPObject> objects) {
    objects_.reserve(objects.size());
    names.reserve(objects.size());
    keys.reserve(objects.size());
    append(objects);
}

// Search results grow a folder at a time: the lists grow as vectors do, never to the
// exact size, or every folder would copy all results found before it.
void CollatedListing::append(const std::vector<mtpkit::MTPObject> &objects) {
    for (const mtpkit::MTPObject &object : objects) {
        objects_.push_back(object);
        names.push_back(Convert::toQString(object.name));
        keys.push_back(nameCollator().sortKey(names.back()));
    }
    // Emptied, the list differs in length from `names`, which is how namesAsFiltered() knows to
    // build it again.
    caselessNames.clear();
    sorted.reset();
}

void CollatedListing::rename(std::size_t index, std::string name) {
    // at() throws for an index out of range before anything has changed, so the unchecked accesses
    // below are in range.
    objects_.at(index).name = std::move(name);
    names[index] = Convert::toQString(objects_[index].name);
    keys[index] = nameCollator().sortKey(names[index]);
    // A rename leaves the count as it was, so the length test in namesAsFiltered() would miss it
    // without this clear.
    caselessNames.clear();
    sorted.reset();
}

void CollatedListing::remove(const std::set<std::uint32_t> &handles) {
    if (handles.empty())
        return;
    constexpr std::uint32_t gone = std::numeric_limits<std::uint32_t>::max();
    // Where each object is after the removal; `gone` for a removed one.
    std::vector<std::uint32_t> movedTo(objects_.size(), gone);
    // The caseless names are either complete or not made yet. Only a complete list is moved along
    // with the others.
    const bool filtered = caselessNames.size() == names.size();
    std::size_t kept = 0;
    for (std::size_t i = 0; i < objects_.size(); ++i) {
        if (handles.contains(objects_[i].handle))
            continue;
        movedTo[i] = static_cast<std::uint32_t>(kept);
        // Until the first removal each object is already in place, and moving an element onto
        // itself could empty it.
        if (kept != i) {
            objects_[kept] = std::move(objects_[i]);
            names[kept] = std::move(names[i]);
            keys[kept] = std::move(keys[i]);
            if (filtered)
                caselessNames[kept] = std::move(caselessNames[i]);
        }
        ++kept;
    }
    // No handle matched, so nothing has moved and both caches still hold.
    if (kept == objects_.size())
        return;
    const auto end = static_cast<std::ptrdiff_t>(kept);
    objects_.erase(objects_.begin() + end, objects_.end());
    names.erase(names.begin() + end, names.end());
    keys.erase(keys.begin() + end, keys.end());
    if (filtered)
        caselessNames.erase(caselessNames.begin() + end, caselessNames.end());
    // The sorted positions are renumbered, not sorted again. With positions 2, 0, 1 and object 0
    // removed, old 1 and 2 become 0 and 1, which leaves 1, 0.
    if (sorted) {
        std::vector<std::uint32_t> positions;
        positions.reserve(kept);
        for (const std::uint32_t position : sorted->positions)
            if (movedTo[position] != gone)
                positions.push_back(movedTo[position]);
        sorted->positions = std::move(positions);
    }
}

std::vector<mtpkit::MTPObject> CollatedListing::arranged(const SortOrder &order, bool showHidden,
                                                         const QString &filter) const {
    std::vector<std::uint32_t> folders;
    std::vector<std::uint32_t> files;
    // The filter goes through the same folding as the names, so a plain contains() compares like
    // with like.
    const QString wanted = LocalName::caseless(filter);
    for (const std::uint32_t i : positionsSortedBy(order)) {
        const mtpkit::MTPObject &object = objects_[i];
        if (!showHidden && object.name.starts_with('.'))
            continue;
        // The empty test comes first, so listing without a filter never builds the caseless names.
        if (!wanted.isEmpty() && !namesAsFiltered()[i].contains(wanted))
            continue;
        (object.isFolder() ? folders : files).push_back(i);
    }
    std::vector<mtpkit::MTPObject> result;
    result.reserve(folders.size() + files.size());
    for (const std::uint32_t i : folders)
        result.push_back(objects_[i]);
    for (const std::uint32_t i : files)
        result.push_back(objects_[i]);
    return result;
}

void CollatedListing::prepareOrder(const SortOrder &order) const { positionsSortedBy(order); }

const std::vector<std::uint32_t> &CollatedListing::positionsSortedBy(const SortOrder &order) const {
    // One sort is kept. Asking for another order replaces it, and asking for the same one again
    // costs only this comparison.
    if (sorted && sorted->order == order)
        return sorted->positions;
    std::vector<std::uint32_t> positions(objects_.size());
    std::iota(positions.begin(), positions.end(), 0u);
    // The first comparator that tells two objects apart decides. With size and then name, names
    // count only between equal sizes. If none does, the answer is false both ways and the stable
    // sort keeps listing order.
    std::stable_sort(positions.begin(), positions.end(), [&](std::uint32_t a, std::uint32_t b) {
        for (const SortComparator &comparator : order)
            if (const int result = compare(a, b, comparator); result != 0)
                return result < 0;
        return false;
    });
    sorted = Sorted{order, std::move(positions)};
    return sorted->positions;
}

const std::vector<QString> &CollatedListing::namesAsFiltered() const {
    if (caselessNames.size() != names.size()) {
        caselessNames.clear();
        caselessNames.reserve(names.size());
        for (const QString &name : names)
            caselessNames.push_back(LocalName::caseless(name));
    }
    return caselessNames;
}

// Takes positions in the listing, not handles, and reads the stored collation keys so that no name
// is collated during a sort.
int CollatedListing::compare(std::uint32_t a, std::uint32_t b, const SortComparator &comparator) const {
    int result = 0;
    switch (comparator.key) {
    case SortComparator::Key::name:
        result = keys[a].compare(keys[b]);
        break;
    case SortComparator::Key::modified:
        result = threeWay(modifiedSortKey(objects_[a]), modifiedSortKey(objects_[b]));
        break;
    case SortComparator::Key::size:
        result = threeWay(sizeSortKey(objects_[a]), sizeSortKey(objects_[b]));
        break;
    }
    // Negating leaves 0 as it is, so equal objects keep their listing order in a descending sort
    // too.
    return comparator.order == SortComparator::Order::descending ? -result : result;
}

} // namespace corvane
