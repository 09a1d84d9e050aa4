/*
 * Checks how a listing is arranged for display: name collation, folders first, hidden names,
 * tie-breaking, filtering and removal. The first tests each build a small listing and compare the
 * arranged names or handles with a list written out by hand. The last one applies random changes
 * to a listing and to a plain vector alike, and after each step compares the arranged listing with
 * a simple sort of that vector, so the two must receive the same change in the same order.
 */
#include <QCollator>
#include <QLocale>

#include "app/browser/CollatedListing.h"
#include "app/browser/MTPObjectDisplay.h"
#include "app/browser/tests/Objects.h"
#include "app/platform/Convert.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

using namespace corvane;
using namespace corvane::test;
using ::testing::ElementsAre;
using Key = SortComparator::Key;
using Order = SortComparator::Order;

namespace {

const SortOrder byName = {{Key::name, Order::ascending}};

std::vector<std::string> arrangedNames(const CollatedListing &listing, const SortOrder &order,
                                       bool showHidden = false, const QString &filter = QString()) {
    return namesOf(listing.arranged(order, showHidden, filter));
}

} // namespace

TEST(Arranging, NamesSortAsTheFileManagerDoes) {
    const CollatedListing listing({file(1, "IMG_10.jpg"), file(2, "img_2.jpg"), file(3, "Banana"),
                                   file(4, "apple"), file(5, "IMG_1.jpg")});
    // Case is ignored and digits count as a number, so 2 comes before 10, although as plain text
    // "IMG_10" would precede "img_2".
    EXPECT_THAT(arrangedNames(listing, byName),
                ElementsAre("apple", "Banana", "IMG_1.jpg", "img_2.jpg", "IMG_10.jpg"));
    EXPECT_THAT(arrangedNames(listing, {{Key::name, Order::descending}}),
                ElementsAre("IMG_10.jpg", "img_2.jpg", "IMG_1.jpg", "Banana", "apple"));
}

TEST(Arranging, FoldersComeFirstInEveryOrder) {
    const CollatedListing listing({file(1, "b.txt"), folder(2, "z"), file(3, "a.txt"), folder(4, "c")});
    EXPECT_THAT(arrangedNames(listing, byName), ElementsAre("c", "z", "a.txt", "b.txt"));
    // Descending order reverses the folders among themselves and the files among themselves, but
    // does not move the folders below the files.
    EXPECT_THAT(arrangedNames(listing, {{Key::name, Order::descending}}),
                ElementsAre("z", "c", "b.txt", "a.txt"));
}

TEST(Arranging, HiddenNamesShowOnlyWhenAsked) {
    const CollatedListing listing({file(1, ".nomedia"), folder(2, ".thumbnails"), file(3, "photo.jpg")});
    EXPECT_THAT(arrangedNames(listing, byName), ElementsAre("photo.jpg"));
    // Showing hidden names does not change the grouping: the hidden folder still leads both files.
    EXPECT_THAT(arrangedNames(listing, byName, true), ElementsAre(".thumbnails", ".nomedia", "photo.jpg"));
}

TEST(Arranging, LaterComparatorsBreakTiesAndEqualObjectsKeepTheirOrder) {
    const mtpkit::Date monday(std::chrono::hours(24 * 4));
    const mtpkit::Date tuesday(std::chrono::hours(24 * 5));
    const CollatedListing listing({file(1, "b", 10, tuesday), file(2, "a", 10, monday), file(3, "c", 20),
                                   file(4, "d", 10, monday), file(5, "e", 10, monday)});
    // Handle 3 leads with size 20. The rest tie at 10, so the date decides: 2, 4 and 5 on Monday,
    // then 1 on Tuesday. Those three tie on both keys and stay as listed.
    EXPECT_THAT(handlesOf(listing.arranged(
                    {{Key::size, Order::descending}, {Key::modified, Order::ascending}}, false)),
                ElementsAre(3u, 2u, 4u, 5u, 1u));
    // An undated object sorts before every dated one.
    EXPECT_THAT(handlesOf(listing.arranged({{Key::modified, Order::ascending}}, false)),
                ElementsAre(3u, 2u, 4u, 5u, 1u));
    // No comparator at all keeps the listing's order.
    EXPECT_THAT(handlesOf(listing.arranged({}, false)), ElementsAre(1u, 2u, 3u, 4u, 5u));
}

TEST(Arranging, TheFilterMatchesAnywhereInTheNameIgnoringCase) {
    const CollatedListing listing(
        {file(1, "IMG_0001.JPG"), file(2, "Screenshot.png"), folder(3, "img"), file(4, ".img_hidden")});
    // The fourth object also contains the text, but its leading dot keeps it out until hidden
    // names are asked for.
    EXPECT_THAT(arrangedNames(listing, byName, false, "img"), ElementsAre("img", "IMG_0001.JPG"));
    EXPECT_THAT(arrangedNames(listing, byName, true, "IMG"),
                ElementsAre("img", ".img_hidden", "IMG_0001.JPG"));
    EXPECT_THAT(arrangedNames(listing, byName, false, "zzz"), ElementsAre());
}

TEST(Arranging, RemovingHandlesRemovesEveryCopyOfThem) {
    // Two entries share handle 1, so removal has to go on past the first match.
    CollatedListing listing({file(1, "a"), file(2, "b"), file(1, "a again"), file(3, "c"), file(4, "d")});
    listing.remove({1, 4});
    EXPECT_THAT(arrangedNames(listing, byName), ElementsAre("b", "c"));
    // A handle that is not listed and an empty set both leave the two remaining objects alone.
    listing.remove({99});
    listing.remove({});
    EXPECT_EQ(listing.objects().size(), 2u);
}

// Whatever happened to the listing and whatever the order asked, arranging gives what a
// fresh stable sort of the filtered objects gives.
TEST(Arranging, ResultsEqualAFreshSortAfterEveryChange) {
    QCollator collator{QLocale(QLocale::English)};
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // The reference result: takes its own copy of the objects, then filters, sorts and groups them
    // from scratch, keeping nothing between calls.
    const auto fresh = [&](std::vector<mtpkit::MTPObject> objects, const SortOrder &order,
                           const QString &filter) {
        // An empty filter is contained in every name, so it drops only the dotted ones.
        std::erase_if(objects, [&](const mtpkit::MTPObject &object) {
            return object.name.starts_with('.') ||
                   !Convert::toQString(object.name).contains(filter, Qt::CaseInsensitive);
        });
        std::stable_sort(
            objects.begin(), objects.end(), [&](const mtpkit::MTPObject &a, const mtpkit::MTPObject &b) {
                for (const SortComparator &comparator : order) {
                    int result = 0;
                    if (comparator.key == Key::name)
                        result = collator.compare(Convert::toQString(a.name), Convert::toQString(b.name));
                    else if (comparator.key == Key::size)
                        result =
                            sizeSortKey(a) < sizeSortKey(b) ? -1 : (sizeSortKey(b) < sizeSortKey(a) ? 1 : 0);
                    else
                        result = modifiedSortKey(a) < modifiedSortKey(b)
                                     ? -1
                                     : (modifiedSortKey(b) < modifiedSortKey(a) ? 1 : 0);
                    // Negating the comparison, rather than reversing the sorted list, leaves a tie
                    // at 0, so equal objects keep their listing order in descending sorts too.
                    if (comparator.order == Order::descending)
                        result = -result;
                    if (result != 0)
                        return result < 0;
                }
                // Equal under all comparators: neither goes before the other, and the stable sort
                // leaves them as they were.
                return false;
            });
        // Done after the sort and stably, so folders move to the front while both groups keep the
        // order just computed.
        std::stable_partition(objects.begin(), objects.end(),
                              [](const mtpkit::MTPObject &o) { return o.isFolder(); });
        return objects;
    };

    // The fixed seed repeats the same run of changes, so a failing step can be reached again.
    std::mt19937 random(17);
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    // Draws from small ranges so that ties are frequent: sizes 0 to 3, five possible dates or
    // none, and stems differing only in case, so "IMG_7" and "img_7" compare equal. About one
    // object in five is a folder, and one stem makes hidden names.
    const auto made = [&](std::uint32_t handle) {
        const char *stems[] = {"IMG_", "img_", "Video ", ".hidden", "Zebra", "apple"};
        std::string name = stems[pick(6)] + std::to_string(pick(30));
        const std::optional<mtpkit::Date> date =
            pick(4) == 0 ? std::nullopt : std::optional(mtpkit::Date(std::chrono::hours(pick(5))));
        return pick(5) == 0 ? folder(handle, name, date)
                            : file(handle, name, static_cast<std::uint64_t>(pick(4)), date);
    };
    const SortOrder orders[] = {byName,
                                {{Key::size, Order::descending}, {Key::name, Order::ascending}},
                                {{Key::modified, Order::ascending}},
                                {{Key::name, Order::descending}, {Key::modified, Order::descending}}};
    const QString filters[] = {"", "img", "1", "E"};

    // Receives each change the listing does and stays in the same unsorted order, which is what
    // lets one index mean the same object in both.
    std::vector<mtpkit::MTPObject> model;
    for (std::uint32_t h = 1; h <= 60; ++h)
        model.push_back(made(h));
    CollatedListing listing(model);
    // The first 60 handles are taken; counting on from 61 keeps handles unique, so comparing
    // handles identifies objects exactly.
    std::uint32_t next = 61;
    const SortOrder *order = &orders[0];
    const QString *filter = &filters[0];
    bool sameView = false;
    for (int step = 0; step < 200; ++step) {
        switch (pick(4)) {
        case 0: {
            std::vector<mtpkit::MTPObject> more = {made(next++), made(next++)};
            listing.append(more);
            model.insert(model.end(), more.begin(), more.end());
            break;
        }
        case 1: {
            // A batch of deletions: the last sort and filter are kept for what is left.
            std::set<std::uint32_t> handles;
            // Makes one to four draws, since a count of 0 still runs once. Drawing the same object
            // twice just leaves a smaller set.
            for (int count = pick(4); count >= 0 && !model.empty(); --count)
                handles.insert(model[static_cast<std::size_t>(pick(static_cast<int>(model.size())))].handle);
            listing.remove(handles);
            std::erase_if(model, [&](const mtpkit::MTPObject &o) { return handles.contains(o.handle); });
            // Skips the new choice of order and filter below, so this step asks for the same view
            // as the one before and exercises what was kept through the removal.
            sameView = true;
            break;
        }
        case 2:
            if (!model.empty()) {
                const auto index = static_cast<std::size_t>(pick(static_cast<int>(model.size())));
                // The new name can move an object in or out of a filter: "renamed 17" matches "1"
                // and "E" but not "img", and a formerly dotted name becomes visible.
                const std::string name = "renamed " + std::to_string(step);
                listing.rename(index, name);
                model[index].name = name;
            }
            break;
        // The objects stay as they are; only the order and filter may change in this step.
        default:
            break;
        }
        if (!sameView) {
            order = &orders[pick(4)];
            filter = &filters[pick(4)];
        }
        // Holds for one step only, so a step without a removal picks its view afresh.
        sameView = false;
        SCOPED_TRACE("step " + std::to_string(step));
        // Stops at the first difference, because later steps would build on a listing already out
        // of line; the trace names the step.
        ASSERT_EQ(handlesOf(listing.arranged(*order, false, *filter)),
                  handlesOf(fresh(model, *order, *filter)));
    }
}
