/*
 * Splits a list of phone objects into titled groups by kind, size or modification date, keeping
 * the given order inside each group. groups() picks the way: kinds and sizes go through collect()
 * with a fixed list of titles, while dates go through dateGroups(), which orders titles by rank
 * because they depend on the current day. No grouping and grouping by name give no value, which is
 * different from an empty list of groups. A title is both the key that gathers objects and the
 * text shown, so two groups in one grouping cannot share it.
 */
#include "app/browser/FileGrouping.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>

#include "app/browser/UTTypeCache.h"
#include "app/platform/Defaults.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <utility>

namespace corvane {

namespace {

using mtpkit::MTPObject;

// `raw` is the form compared with the stored setting, so changing one makes saved choices
// unreadable. `title` can change freely.
struct Named {
    FileGrouping::Case value;
    const char *raw;
    const char *title;
};

// Each case needs a row: named() dereferences what it finds without checking for the end.
constexpr Named names[] = {
    {FileGrouping::Case::none, "none", "None"},
    {FileGrouping::Case::name, "name", "Name"},
    {FileGrouping::Case::kind, "kind", "Kind"},
    {FileGrouping::Case::dateModified, "dateModified", "Date Modified"},
    {FileGrouping::Case::size, "size", "Size"},
};

const Named &named(FileGrouping::Case value) { return *std::ranges::find(names, value, &Named::value); }

// Holds what a grouping cannot place: folders when grouping by size, objects without a date when
// grouping by date.
const QString noGroup = QStringLiteral("---");

// Both the order of the groups and the list of those let through. A title returned by kind() must
// appear here letter for letter, or collect() drops its objects.
const char *const kindOrder[] = {"Folders", "Documents",     "Images",       "PDF Documents", "Music",
                                 "Movies",  "Presentations", "Spreadsheets", "Other"};

struct SizeRow {
    std::uint64_t lowerBound;
    const char *title;
};

// Decimal units, largest first: the first row whose bound the size reaches is its group.
constexpr SizeRow sizeRows[] = {
    {1'000'000'000'000, "From 1 TB to 10 TB"}, {100'000'000'000, "From 100 GB to 1 TB"},
    {10'000'000'000, "From 10 GB to 100 GB"},  {1'000'000'000, "From 1 GB to 10 GB"},
    {100'000'000, "From 100 MB to 1 GB"},      {10'000'000, "From 10 MB to 100 MB"},
    {1'000'000, "From 1 MB to 10 MB"},         {100'000, "From 100 KB to 1 MB"},
    {10'000, "From 10 KB to 100 KB"},          {1'000, "From 1 KB to 10 KB"},
    {100, "From 100 bytes to 1 KB"},           {0, "Under 100 bytes"},
};

QString sizeTitle(const MTPObject &object) {
    if (object.isFolder())
        return noGroup;
    // The search always succeeds because the last bound is 0. A size of 2,500,000 misses
    // 10,000,000 and reaches 1,000,000, so it is "From 1 MB to 10 MB"; exactly 1,000 is already
    // "From 1 KB to 10 KB".
    return QString::fromLatin1(std::ranges::find_if(sizeRows, [&](const SizeRow &row) {
                                   return row.lowerBound <= object.size;
                               })->title);
}

// Each object under its title, then the groups in the order given; titles outside the
// order are dropped (every title of the kind and size functions is in their order).
std::vector<FileGroup> collect(const std::vector<MTPObject> &objects, const std::vector<QString> &order,
                               const std::function<QString(const MTPObject &)> &title) {
    std::map<QString, std::vector<MTPObject>> byTitle;
    for (const MTPObject &object : objects)
        byTitle[title(object)].push_back(object);
    std::vector<FileGroup> groups;
    // A title is in the map only once an object has it, so no empty group comes out.
    for (const QString &wanted : order)
        if (auto found = byTitle.find(wanted); found != byTitle.end())
            groups.push_back({wanted, std::move(found->second)});
    return groups;
}

// Taking the array by reference keeps its length, so the list can grow without a count to update.
template <std::size_t N> std::vector<QString> titles(const char *const (&list)[N]) {
    return std::vector<QString>(std::begin(list), std::end(list));
}

std::vector<QString> sizeOrder() {
    std::vector<QString> order;
    for (const SizeRow &row : sizeRows)
        order.push_back(QString::fromLatin1(row.title));
    // Last, so folders come after files of any size.
    order.push_back(noGroup);
    return order;
}

std::int64_t millisecondsOf(mtpkit::Date date) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
}

// The day boundaries of one "now" by the local calendar, counted in days so that a change
// of daylight-saving time moves no boundary.
class DateTitles {
public:
    explicit DateTitles(mtpkit::Date now) {
        const QDate today = QDateTime::fromMSecsSinceEpoch(millisecondsOf(now), Qt::LocalTime).date();
        year = today.year();
        // Midnights in falling order. On 31 July they are those of 31, 30 and 24 July and 1 July.
        for (const int days : {0, 1, 7, 30})
            starts.push_back(today.addDays(-days).startOfDay(Qt::LocalTime).toMSecsSinceEpoch());
    }

    // The title, and a rank that puts newer titles first.
    std::pair<QString, std::int64_t> titleOf(const MTPObject &object) const {
        static const char *const recent[] = {"Today", "Yesterday", "Previous 7 Days", "Previous 30 Days"};
        // The largest rank puts objects without a date after every year.
        if (!object.modified)
            return {noGroup, std::numeric_limits<std::int64_t>::max()};
        const std::int64_t modified = millisecondsOf(*object.modified);
        // The starts fall, so the first one reached is the narrowest group. On 31 July a file of
        // 24 July is in "Previous 7 Days" and one of 23 July in "Previous 30 Days". A date in the
        // future counts as "Today".
        for (std::size_t i = 0; i < starts.size(); ++i)
            if (modified >= starts[i])
                return {QString::fromLatin1(recent[i]), static_cast<std::int64_t>(i)};
        const QDate date = QDateTime::fromMSecsSinceEpoch(modified, Qt::LocalTime).date();
        // Months of this year rank from 101 up, after the recent groups' 0 to 3: June gets 106 and
        // January 111.
        if (date.year() == year)
            return {QLocale().standaloneMonthName(date.month(), QLocale::LongFormat),
                    100 + 12 - date.month()};
        // Earlier years start at 1001, behind any month. Seen from 2024, 2022 gets 1002.
        return {QString::number(date.year()), 1000 + static_cast<std::int64_t>(year) - date.year()};
    }

private:
    int year = 0;
    std::vector<std::int64_t> starts; // today, yesterday, 7 and 30 days back
};

// Groups by date: the groups go newest first, the objects inside each keep the order given.
std::vector<FileGroup> dateGroups(const std::vector<MTPObject> &objects, mtpkit::Date now) {
    const DateTitles dates(now);
    struct Group {
        std::int64_t rank;
        FileGroup group;
    };
    std::map<QString, Group> byTitle;
    for (const MTPObject &object : objects) {
        auto [title, rank] = dates.titleOf(object);
        // Only the first object of a title creates its group. Later ones have the same rank, since
        // a title stands for one rank under one `now`.
        auto [entry, added] = byTitle.try_emplace(title, Group{rank, {title, {}}});
        entry->second.group.items.push_back(object);
    }
    std::vector<Group> ranked;
    for (auto &[title, group] : byTitle)
        ranked.push_back(std::move(group));
    // The map is ordered by title text, so the groups are sorted again by rank. No two groups
    // share a rank, so the sort need not be stable.
    std::ranges::sort(ranked, {}, &Group::rank);
    std::vector<FileGroup> groups;
    for (Group &group : ranked)
        groups.push_back(std::move(group.group));
    return groups;
}

} // namespace

std::optional<FileGrouping> FileGrouping::fromRawValue(const QString &rawValue) {
    // The match is exact, including case; text that names no grouping gives no value.
    for (const Named &entry : names)
        if (rawValue == QLatin1String(entry.raw))
            return FileGrouping(entry.value);
    return std::nullopt;
}

FileGrouping FileGrouping::groupBy() {
    const std::optional<QString> stored = Defaults::shared().string(QStringLiteral("groupBy"));
    // A setting that is missing or not recognised means no grouping.
    return (stored ? fromRawValue(*stored) : std::nullopt).value_or(Case::none);
}

QString FileGrouping::rawValue() const { return QString::fromLatin1(named(value).raw); }

QString FileGrouping::title() const { return QString::fromLatin1(named(value).title); }

std::optional<std::vector<FileGroup>> FileGrouping::groups(const std::vector<MTPObject> &objects,
                                                           mtpkit::Date now) const {
    switch (value) {
    case Case::none:
    case Case::name:
        return std::nullopt;
    case Case::kind:
        return collect(objects, titles(kindOrder), &FileGrouping::kind);
    case Case::size:
        return collect(objects, sizeOrder(), sizeTitle);
    case Case::dateModified:
        return dateGroups(objects, now);
    }
    return std::nullopt;
}

QString FileGrouping::kind(const MTPObject &object) {
    // Asked before the extension, so a folder named like a file still counts as a folder.
    if (object.isFolder())
        return QStringLiteral("Folders");
    const std::optional<UTType> type = UTTypeCache::type(object.fileExtension());
    if (!type)
        return QStringLiteral("Other");
    using Family = UTType::Family;
    // A PDF or a presentation is content too: the narrower families are asked first.
    static const std::pair<Family, const char *> families[] = {
        {Family::pdf, "PDF Documents"},
        {Family::presentation, "Presentations"},
        {Family::spreadsheet, "Spreadsheets"},
        {Family::image, "Images"},
        {Family::movie, "Movies"},
        {Family::audio, "Music"},
        {Family::content, "Documents"},
    };
    // The first family that fits wins, so the order of the table decides for a type that belongs
    // to several.
    for (const auto &[family, title] : families)
        if (type->conforms(family))
            return QString::fromLatin1(title);
    return QStringLiteral("Other");
}

QString FileGrouping::date(const MTPObject &object, mtpkit::Date now) {
    // Works out the day boundaries for this one object. For a whole list dateGroups() makes them
    // once and uses them for all.
    return DateTitles(now).titleOf(object).first;
}

} // namespace corvane
