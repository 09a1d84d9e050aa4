#include "MTPKit/MTPDate.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

namespace mtpkit::MTPDate {

namespace {

constexpr std::size_t textLength = 15;

// The decimal number in text[from, to), or -1 when a byte is not an ASCII digit.
int digits(std::string_view text, std::size_t from, std::size_t to) {
    int value = 0;
    for (std::size_t i = from; i < to; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// A Date counts nanoseconds in 64 bits: about 292 years either side of 1970. A phone's
// year 4024 is as unreadable as a malformed text.
bool representable(std::time_t seconds) {
    constexpr auto limit = std::chrono::duration_cast<std::chrono::seconds>(Date::duration::max()).count();
    return seconds <= limit && seconds >= -limit;
}

struct Fields {
    int year, month, day, hour, minute, second;
};

// The local time as seconds counted as if it were UTC. Days past the end of the month
// and a 60th second run on into the next month and minute, as the C library's calendar
// conversion does.
std::int64_t wallSeconds(const Fields &f) {
    using namespace std::chrono;
    const sys_days date =
        sys_days(year(f.year) / month(static_cast<unsigned>(f.month)) / 1) + days(f.day - 1);
    return date.time_since_epoch().count() * std::int64_t{86400} + f.hour * 3600 + f.minute * 60 + f.second;
}

// mktime() looks at the time zone afresh on every call: with TZ unset, that is a stat of
// the zone file each time, a few microseconds a date, most of a large listing's time.
// Between two changes of the zone's offset from UTC, a local time names exactly one
// instant. This learns the offsets with localtime_r(), which keeps the zone it has, at
// instants six hours apart (no zone changes its offset twice within six hours), and
// converts a local time itself only where the offset is the same for a day and more all
// around it. Near a change, where a local time may name two instants or none and
// mktime's choice depends on its own history, mktime still decides.
class LocalZone {
public:
    // The instant of the local time `wall`; empty near a change of offset.
    std::optional<std::int64_t> instantOf(std::int64_t wall) {
        noticeZoneChange();
        // Every instant whose local time is `wall` lies within the widest offset of it.
        const std::int64_t first = floorDiv(wall - widestOffset, step);
        const std::int64_t last = floorDiv(wall + widestOffset, step) + 1;
        std::optional<long> offset = steadyOffset(first, last);
        if (!offset)
            return std::nullopt;
        return wall - *offset;
    }

private:
    static constexpr std::int64_t hour = 3600;
    // No zone is further than this from UTC (the widest are 14 hours, and local mean
    // times of the 19th century, under 16).
    static constexpr std::int64_t widestOffset = 26 * hour;
    static constexpr std::int64_t step = 6 * hour;
    // Offsets are learnt a block of steps (16 days) at a time; a block with a change of
    // offset is kept as having none steady.
    static constexpr std::int64_t blockSteps = 64;
    // Dates from a phone may span any years: what is learnt stays bounded.
    static constexpr std::size_t blocksKept = 4096;

    static std::int64_t floorDiv(std::int64_t value, std::int64_t by) {
        return value / by - (value % by < 0 ? 1 : 0);
    }

    // The zone is the C library's, taken up again when TZ changes, as mktime would.
    void noticeZoneChange() {
        const char *value = std::getenv("TZ");
        std::optional<std::string> now;
        if (value)
            now = value;
        if (known && now == zone)
            return;
        tzset();
        zone = std::move(now);
        known = true;
        blocks.clear();
    }

    // The offset at every step from `first` to `last`, when it is the same at all.
    std::optional<long> steadyOffset(std::int64_t first, std::int64_t last) {
        const std::optional<long> start = blockOffset(floorDiv(first, blockSteps));
        if (start && start == blockOffset(floorDiv(last, blockSteps)))
            return start;
        const std::optional<long> offset = offsetAt(first * step);
        for (std::int64_t point = first + 1; offset && point <= last; ++point)
            if (offsetAt(point * step) != offset)
                return std::nullopt;
        return offset;
    }

    // The offset of a block whose steps all have the same, else empty.
    std::optional<long> blockOffset(std::int64_t block) {
        if (const auto found = blocks.find(block); found != blocks.end())
            return found->second;
        if (blocks.size() >= blocksKept)
            blocks.clear();
        std::optional<long> offset = offsetAt(block * blockSteps * step);
        for (std::int64_t point = 1; offset && point < blockSteps; ++point)
            if (offsetAt((block * blockSteps + point) * step) != offset)
                offset = std::nullopt;
        blocks.emplace(block, offset);
        return offset;
    }

    static std::optional<long> offsetAt(std::int64_t instant) {
        const std::time_t seconds = instant;
        std::tm fields{};
        if (!localtime_r(&seconds, &fields) || fields.tm_gmtoff > widestOffset ||
            fields.tm_gmtoff < -widestOffset)
            return std::nullopt;
        return fields.tm_gmtoff;
    }

    std::optional<std::string> zone;
    bool known = false;
    std::unordered_map<std::int64_t, std::optional<long>> blocks;
};

// Each thread keeps its own: listings of different phones run on different threads.
thread_local LocalZone localZone;

std::optional<std::time_t> viaMktime(const Fields &f) {
    std::tm fields{};
    fields.tm_year = f.year - 1900;
    fields.tm_mon = f.month - 1;
    fields.tm_mday = f.day;
    fields.tm_hour = f.hour;
    fields.tm_min = f.minute;
    fields.tm_sec = f.second;
    fields.tm_isdst = -1; // the C library decides whether daylight saving time applies
    const std::time_t seconds = std::mktime(&fields);
    if (seconds == -1)
        return std::nullopt;
    return seconds;
}

} // namespace

std::optional<Date> parse(std::string_view text) {
    if (text.size() < textLength || text[8] != 'T')
        return std::nullopt;
    const Fields f{digits(text, 0, 4),  digits(text, 4, 6),   digits(text, 6, 8),
                   digits(text, 9, 11), digits(text, 11, 13), digits(text, 13, 15)};
    if (f.year < 0 || f.month < 1 || f.month > 12 || f.day < 1 || f.day > 31 || f.hour < 0 || f.hour > 23 ||
        f.minute < 0 || f.minute > 59 || f.second < 0 || f.second > 60)
        return std::nullopt;
    std::optional<std::time_t> seconds = localZone.instantOf(wallSeconds(f));
    if (!seconds)
        seconds = viaMktime(f);
    // mktime's -1 is also its failure, so that instant is unreadable whichever way it was found.
    if (!seconds || *seconds == -1 || !representable(*seconds))
        return std::nullopt;
    return std::chrono::system_clock::from_time_t(*seconds);
}

std::string format(Date date) {
    const std::time_t seconds =
        std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(date));
    std::tm fields{};
    if (!localtime_r(&seconds, &fields))
        return {};
    char text[64];
    std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02d", fields.tm_year + 1900, fields.tm_mon + 1,
                  fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec);
    return text;
}

} // namespace mtpkit::MTPDate
