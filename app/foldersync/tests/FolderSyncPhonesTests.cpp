/*
 * Checks two pure functions with tables: one merges the attached phones with those stored with
 * pairs into the list to show, the other picks the entry to select from such a list. No phone,
 * store or event loop is involved, so a case is plain input and expected output.
 */
#include "app/foldersync/FolderSyncPhones.h"
#include "testsupport/app/QtPrinting.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

using Attached = FolderSyncPhones::Attached;
using Entry = FolderSyncPhones::Entry;

// The map sorts by key and not by name, so a case that expects names in order shows that `listed`
// does the sorting. In one case the keys E, L, U come out as U, L, E.
std::map<QString, FolderSync::Phone>
stored(std::initializer_list<std::pair<const char *, const char *>> phones) {
    std::map<QString, FolderSync::Phone> byKey;
    for (const auto &[key, name] : phones)
        byKey[key] = FolderSync::Phone{name, {}};
    return byKey;
}

TEST(FolderSyncPhonesTable, ListsReadyPhonesFirstThenStoredOnesByName) {
    struct Case {
        const char *what;
        std::vector<Attached> attached;
        std::map<QString, FolderSync::Phone> stored;
        std::vector<Entry> listed;
    };
    // The flag of an attached phone says whether it is ready. One that is not ready appears under
    // its stored name if it has pairs, without the mark for absent phones. The accented name is
    // split after its escape because a hex escape would swallow the letter c that follows as
    // another digit.
    const Case cases[] = {
        {"nothing attached or stored", {}, {}, {}},
        {"ready phones keep their attach order",
         {{"B", "Pixel", true}, {"A", "Galaxy", true}},
         {},
         {{"B", "Pixel"}, {"A", "Galaxy"}}},
        {"a phone not yet ready is listed only for its pairs, and not as gone",
         {{"B", "Pixel", false}},
         stored({{"B", "Pixel (stored)"}}),
         {{"B", "Pixel (stored)"}}},
        {"a ready phone with pairs is listed once, under its shown name",
         {{"B", "Pixel", true}},
         stored({{"B", "Old name"}}),
         {{"B", "Pixel"}}},
        {"stored phones follow by name, marked when not connected",
         {{"P", "Pixel_7", true}},
         stored({{"Z", "Old phone"}, {"A", "Ann's old"}}),
         {{"P", "Pixel_7"}, {"A", "Ann's old (not connected)"}, {"Z", "Old phone (not connected)"}}},
        {"capitals first, by code point, after every ready phone",
         {{"R", "zeta", true}},
         stored({{"L", "alpha"},
                 {"U", "Alpha"},
                 {"E", "\xC3\x89"
                       "cole"}}),
         {{"R", "zeta"},
          {"U", "Alpha (not connected)"},
          {"L", "alpha (not connected)"},
          {"E", QString::fromUtf8("\xC3\x89"
                                  "cole (not connected)")}}},
        {"a locked phone with pairs is listed once, without the mark",
         {{"P", "Pixel", true}, {"L", "Locked", false}},
         stored({{"L", "Locked phone"}}),
         {{"P", "Pixel"}, {"L", "Locked phone"}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FolderSyncPhones::listed(c.attached, c.stored), c.listed) << c.what;
}

// A choice that is no longer listed falls back to the first entry, as if nothing had been chosen:
// "gone" gives "P". With an empty list there is nothing to show, whatever the choice.
TEST(FolderSyncPhonesTable, ShowsTheChosenPhoneWhileListedElseTheFirst) {
    const std::vector<Entry> listed{{"P", "Pixel"}, {"Z", "Old phone (not connected)"}};
    struct Case {
        const char *what;
        std::vector<Entry> listed;
        std::optional<QString> choice;
        std::optional<QString> shown;
    };
    const Case cases[] = {
        {"the choice when listed", listed, "Z", "Z"},
        {"the first when the choice is gone", listed, "gone", "P"},
        {"the first when nothing was chosen", listed, std::nullopt, "P"},
        {"none when nothing is listed", {}, "Z", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FolderSyncPhones::selected(c.listed, c.choice), c.shown) << c.what;
}

} // namespace
