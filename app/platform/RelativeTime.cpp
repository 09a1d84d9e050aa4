/*
 * Puts the time between two moments into words by trying units from year down to second and taking
 * the first that fits at least once.
 */
#include "app/platform/RelativeTime.h"

#include <array>
#include <chrono>

namespace corvane::RelativeTime {

namespace {

struct Unit {
    std::int64_t seconds;
    const char *singular;
    const char *plural;
    const char *previous; // the named form of one unit ago, when it has one
};

constexpr std::int64_t minute = 60;
constexpr std::int64_t hour = 60 * minute;
constexpr std::int64_t day = 24 * hour;
constexpr std::int64_t week = 7 * day;
// Months and years have fixed lengths, not calendar ones: 364 days read as "12 months ago".
constexpr std::int64_t month = 30 * day;
constexpr std::int64_t year = 365 * day;

// Largest first.
constexpr std::array<Unit, 7> units{{
    {year, "year", "years", "last year"},
    {month, "month", "months", "last month"},
    {week, "week", "weeks", "last week"},
    {day, "day", "days", "yesterday"},
    {hour, "hour", "hours", nullptr},
    {minute, "minute", "minutes", nullptr},
    {1, "second", "seconds", nullptr},
}};

} // namespace

QString named(mtpkit::Date then, mtpkit::Date now) {
    const std::int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(now - then).count();
    for (const Unit &unit : units) {
        const std::int64_t count = seconds / unit.seconds;
        // A future moment or a gap under one second passes over the whole table and ends as "now".
        if (count < 1)
            continue;
        // 90,000 seconds hold one whole day and read as "yesterday"; 172,800 hold two and read as
        // "2 days ago".
        if (count == 1 && unit.previous != nullptr)
            return QString::fromLatin1(unit.previous);
        return QStringLiteral("%1 %2 ago")
            .arg(count)
            .arg(QString::fromLatin1(count == 1 ? unit.singular : unit.plural));
    }
    return QStringLiteral("now");
}

} // namespace corvane::RelativeTime
