/*
 * Checks how phone objects are sorted into titled groups by kind, size or modification date, and
 * how the chosen grouping is read from the stored settings. The current moment is passed in as an
 * argument, so the date tests can fix both "now" and the time zone and give the same result on any
 * day. Group titles are compared in order, because the order of the groups is part of what is
 * promised, as is the order of the objects inside a group.
 */
#include "app/browser/FileGrouping.h"
#include "app/browser/tests/Objects.h"
#include "app/platform/Defaults.h"
#include "testsupport/app/EnglishLocale.h"
#include "testsupport/app/InstalledManualClock.h"
#include "testsupport/app/QtPrinting.h"
#include "testsupport/app/TemporaryXdg.h"
#include "testsupport/app/TimeZone.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace corvane;
using namespace corvane::test;
using ::testing::ElementsAre;
using Case = FileGrouping::Case;

namespace {

std::vector<QString> titlesOf(const std::vector<FileGroup> &groups) {
    std::vector<QString> titles;
    for (const FileGroup &group : groups)
        titles.push_back(group.title);
    return titles;
}

} // namespace

TEST(FileGrouping, RawValuesAndTitles) {
    EXPECT_THAT(FileGrouping::allCases,
                ElementsAre(Case::none, Case::name, Case::kind, Case::dateModified, Case::size));
    // Each case must survive the trip to its raw value and back, or a stored choice would be read
    // as a different one.
    for (const Case value : FileGrouping::allCases)
        EXPECT_EQ(FileGrouping::fromRawValue(FileGrouping(value).rawValue()), FileGrouping(value));
    EXPECT_EQ(FileGrouping(Case::dateModified).rawValue(), "dateModified");
    EXPECT_EQ(FileGrouping(Case::dateModified).title(), "Date Modified");
    // The lookup is exact: a capital letter, a shortened name or a trailing space gives no
    // grouping.
    for (const char *unknown : {"", "Kind", "date", "none "})
        EXPECT_FALSE(FileGrouping::fromRawValue(unknown)) << unknown;
}

TEST(FileGrouping, TheChosenGroupingIsNoneUnlessAKnownNameIsStored) {
    TemporaryXdg xdg;
    InstalledManualClock clock;
    auto defaults = std::make_shared<Defaults>(Defaults::standardFile(), [](const QString &) {});
    // groupBy() takes no argument, so it is through this scope that it reads the store filled
    // below.
    Defaults::Scope installed(defaults);
    struct Row {
        const char *stored; // JSON; nullptr: absent
        Case grouping;
    };
    // One store serves all rows, so the absent row has to remove the key. Unknown names and JSON
    // of another type, such as a number, a boolean or an array, fall back to none instead of
    // failing.
    for (const Row &row :
         {Row{nullptr, Case::none}, Row{R"("kind")", Case::kind}, Row{R"("size")", Case::size},
          Row{R"("Kind")", Case::none}, Row{R"("colour")", Case::none}, Row{"2", Case::none},
          Row{"true", Case::none}, Row{R"(["kind"])", Case::none}}) {
        SCOPED_TRACE(row.stored ? row.stored : "absent");
        if (row.stored)
            defaults->set("groupBy", nlohmann::json::parse(row.stored));
        else
            defaults->remove("groupBy");
        EXPECT_EQ(FileGrouping::groupBy(), FileGrouping(row.grouping));
    }
}

TEST(FileGrouping, NoneAndNameGiveNoGroupsOthersGiveAnEmptyListForNothing) {
    const mtpkit::Date now = localTime(2026, 5, 31, 10);
    // No value at all means the list is shown ungrouped, which is different from the empty list of
    // groups that the other cases return for no objects.
    EXPECT_FALSE(FileGrouping(Case::none).groups({file(1, "a")}, now));
    EXPECT_FALSE(FileGrouping(Case::name).groups({file(1, "a")}, now));
    for (const Case value : {Case::kind, Case::size, Case::dateModified}) {
        const auto groups = FileGrouping(value).groups({}, now);
        ASSERT_TRUE(groups);
        EXPECT_TRUE(groups->empty());
    }
}

TEST(FileGrouping, Kinds) {
    struct Row {
        mtpkit::MTPObject object;
        const char *kind;
    };
    // A folder counts as a folder even when its name ends in .pdf, and the extension is matched
    // whatever its case, as a.JPG shows. An unknown extension and a missing one both give Other.
    const Row rows[] = {
        {folder(1, "Scans.pdf"), "Folders"}, {file(2, "a.pdf"), "PDF Documents"},
        {file(3, "a.txt"), "Documents"},     {file(4, "a.docx"), "Documents"},
        {file(5, "a.JPG"), "Images"},        {file(6, "a.mp4"), "Movies"},
        {file(7, "a.mp3"), "Music"},         {file(8, "a.pptx"), "Presentations"},
        {file(9, "a.xlsx"), "Spreadsheets"}, {file(10, "a.zip"), "Other"},
        {file(11, "a.qqqzz"), "Other"},      {file(12, "Makefile"), "Other"},
    };
    std::vector<mtpkit::MTPObject> objects;
    for (const Row &row : rows) {
        EXPECT_EQ(FileGrouping::kind(row.object), row.kind) << row.object.name;
        objects.push_back(row.object);
    }
    // The rows above are in another order than the titles expected here, so the group order can't
    // simply come from the input. Grouping by kind doesn't depend on the moment, hence the default
    // date.
    const auto groups = FileGrouping(Case::kind).groups(objects, {});
    ASSERT_TRUE(groups);
    EXPECT_THAT(titlesOf(*groups), ElementsAre("Folders", "Documents", "Images", "PDF Documents", "Music",
                                               "Movies", "Presentations", "Spreadsheets", "Other"));
    EXPECT_THAT(handlesOf(groups->back().items), ElementsAre(10u, 11u, 12u));
}

TEST(FileGrouping, Sizes) {
    struct Row {
        std::uint64_t size;
        const char *title;
    };
    // Steps are decimal and a lower bound belongs to its own group: 99 is under 100 bytes, 100
    // starts the next group. 0xFFFFFFFF is 4,294,967,295 bytes, so about 4.3 GB. The last group
    // also takes whatever is larger than its title says, up to the largest 64-bit value.
    const Row rows[] = {
        {0, "Under 100 bytes"},
        {99, "Under 100 bytes"},
        {100, "From 100 bytes to 1 KB"},
        {999, "From 100 bytes to 1 KB"},
        {1'000, "From 1 KB to 10 KB"},
        {999'999, "From 100 KB to 1 MB"},
        {0xFFFFFFFF, "From 1 GB to 10 GB"},
        {15'000'000'000'000, "From 1 TB to 10 TB"},
        {0xFFFFFFFFFFFFFFFF, "From 1 TB to 10 TB"},
    };
    for (const Row &row : rows) {
        const auto groups = FileGrouping(Case::size).groups({file(1, "f", row.size)}, {});
        ASSERT_TRUE(groups);
        ASSERT_EQ(groups->size(), 1u);
        EXPECT_EQ(groups->front().title, row.title) << row.size;
    }
    // The folder is given a size of 50,000 to show that a folder's size is ignored: it still lands
    // in the "---" group, which comes after the sizes, largest first.
    mtpkit::MTPObject big = folder(3, "DCIM");
    big.size = 50'000;
    const auto groups =
        FileGrouping(Case::size).groups({big, file(1, "small", 5), file(2, "large", 5'000'000)}, {});
    ASSERT_TRUE(groups);
    EXPECT_THAT(titlesOf(*groups), ElementsAre("From 1 MB to 10 MB", "Under 100 bytes", "---"));
}

TEST(FileGrouping, DatesByTheLocalCalendar) {
    // The zone must be set before localTime() is called, since that converts with the zone in
    // force at the time.
    TimeZone zone("America/New_York");
    EnglishLocale english;
    const mtpkit::Date now = localTime(2026, 5, 31, 10);
    struct Row {
        std::optional<mtpkit::Date> modified;
        const char *title;
    };
    // Days are counted back from 31 May: 24 May is 7 days ago and 23 May is 8, while 1 May is
    // exactly 30 days ago. 30 April is 31 days ago, so it goes under its month, and dates in
    // earlier years go under their year.
    const Row rows[] = {
        {localTime(2026, 6, 2, 9), "Today"}, // in the future
        {localTime(2026, 5, 31, 0, 0), "Today"},
        {localTime(2026, 5, 30, 23, 59), "Yesterday"},
        {localTime(2026, 5, 24, 0, 0), "Previous 7 Days"},
        {localTime(2026, 5, 23, 23, 59), "Previous 30 Days"},
        {localTime(2026, 5, 1, 0, 0), "Previous 30 Days"},
        {localTime(2026, 4, 30, 12), "April"},
        {localTime(2026, 1, 5), "January"},
        {localTime(2025, 12, 31, 23, 59), "2025"},
        {localTime(1999, 7, 1), "1999"},
        {std::nullopt, "---"},
    };
    for (const Row &row : rows)
        EXPECT_EQ(FileGrouping::date(file(1, "f", 1, row.modified), now), row.title) << row.title;
}

TEST(FileGrouping, DaysAreCalendarDaysAcrossADaylightSavingChange) {
    TimeZone zone("Europe/Berlin");
    // The clocks went forward on 29 March 2026, so that day had 23 hours.
    const mtpkit::Date now = localTime(2026, 3, 30, 10);
    // Going back 24 hours from midnight on 30 March would reach 23:00 on 28 March, and the second
    // file, from 23:30 that evening, would wrongly count as yesterday's.
    EXPECT_EQ(FileGrouping::date(file(1, "f", 1, localTime(2026, 3, 29, 0, 30)), now), "Yesterday");
    EXPECT_EQ(FileGrouping::date(file(1, "f", 1, localTime(2026, 3, 28, 23, 30)), now), "Previous 7 Days");
}

TEST(FileGrouping, EarlyInJanuaryDecemberIsRecentOrLastYear) {
    TimeZone zone("UTC");
    const mtpkit::Date now = localTime(2026, 1, 5, 10);
    // 20 December is 16 days before 5 January, and the 30-day rule comes before the year. 1
    // December is 35 days before, so only its year is left.
    EXPECT_EQ(FileGrouping::date(file(1, "f", 1, localTime(2025, 12, 20)), now), "Previous 30 Days");
    EXPECT_EQ(FileGrouping::date(file(1, "f", 1, localTime(2025, 12, 1)), now), "2025");
}

TEST(FileGrouping, DateGroupsGoNewestFirstAndKeepTheGivenOrderInside) {
    TimeZone zone("UTC");
    EnglishLocale english;
    const mtpkit::Date now = localTime(2026, 5, 31, 10);
    // The dates are shuffled, with one object undated and one a folder. Objects 2, 5 and 7 are
    // from 8, 9 and 7 o'clock today, so keeping them in that order shows that a group isn't sorted
    // by time inside.
    const std::vector<mtpkit::MTPObject> objects = {
        file(1, "a", 1, localTime(2024, 3, 1)),
        file(2, "b", 1, localTime(2026, 5, 31, 8)),
        file(3, "c"),
        file(4, "d", 1, localTime(2026, 2, 1)),
        folder(5, "e", localTime(2026, 5, 31, 9)),
        file(6, "f", 1, localTime(2026, 3, 1)),
        file(7, "g", 1, localTime(2026, 5, 31, 7)),
        file(8, "h", 1, localTime(2025, 1, 1)),
    };
    const auto groups = FileGrouping(Case::dateModified).groups(objects, now);
    ASSERT_TRUE(groups);
    EXPECT_THAT(titlesOf(*groups), ElementsAre("Today", "March", "February", "2025", "2024", "---"));
    EXPECT_THAT(handlesOf(groups->front().items), ElementsAre(2u, 5u, 7u));
}
