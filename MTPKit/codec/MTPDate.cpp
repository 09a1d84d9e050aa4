#include "MTPKit/codec/MTPDate.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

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
constexpr std::int64_t latestSeconds =
    std::chrono::duration_cast<std::chrono::seconds>(Date::duration::max()).count();

bool representable(std::int64_t seconds) { return seconds <= latestSeconds && seconds >= -latestSeconds; }

struct Fields {
    int year, month, day, hour, minute, second;
};

// The local time as seconds counted as if it were UTC, its second at most 59. Days past
// the end of the month run on into the next month, as the C library's calendar
// conversion has them.
std::int64_t wallSeconds(const Fields &f) {
    using namespace std::chrono;
    const sys_days date =
        sys_days(year(f.year) / month(static_cast<unsigned>(f.month)) / 1) + days(f.day - 1);
    return date.time_since_epoch().count() * std::int64_t{86400} + f.hour * 3600 + f.minute * 60 +
           std::min(f.second, 59);
}

// The C library's calendar conversion (mktime) looks at the time zone afresh on every
// call: with TZ unset, that is a stat of the zone file each time, a few microseconds a
// date and most of a large listing's time. This converts with localtime_r() instead,
// which keeps the zone it has, and gives what mktime gives.
//
// It learns the zone's offsets from UTC at instants six hours apart (no zone changes its
// offset twice within six hours). Where the offset is the same for more than a day all
// around a local time, that time names exactly one instant. Near a change, each offset
// in force there is tried. A time the clocks repeated names two instants, of which the
// earlier is taken (mktime's choice depends on the dates it converted before; after
// dates from before the change, it is the earlier). A time the clocks skipped names
// none; as mktime does, it is read with the offset that makes it daylight saving time
// when one of the two does, else with the offset from before the change (as mktime does
// after dates from before the change).
class LocalZone {
public:
    // The instant whose local time is `wall`; empty when the C library cannot say.
    std::optional<std::int64_t> instantOf(std::int64_t wall) {
        noticeZoneChange();
        // Every instant whose local time is `wall` lies within the widest offset of it.
        const std::int64_t first = floorDiv(wall - widestOffset, step);
        const std::int64_t last = floorDiv(wall + widestOffset, step) + 1;
        if (const std::optional<long> offset = blockOffset(floorDiv(first, blockSteps));
            offset && offset == blockOffset(floorDiv(last, blockSteps)))
            return wall - *offset;
        return instantNearAChange(wall, first, last);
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

    // The offset at every step of a block, when it is the same at all; else empty.
    std::optional<long> blockOffset(std::int64_t block) {
        if (const auto found = blocks.find(block); found != blocks.end())
            return found->second;
        if (blocks.size() >= blocksKept)
            blocks.clear();
        std::optional<long> offset = secondsAt(block * blockSteps * step);
        for (std::int64_t point = 1; offset && point < blockSteps; ++point)
            if (secondsAt((block * blockSteps + point) * step) != offset)
                offset = std::nullopt;
        blocks.emplace(block, offset);
        return offset;
    }

    // The steps from `first` to `last` hold every offset in force around `wall`.
    static std::optional<std::int64_t> instantNearAChange(std::int64_t wall, std::int64_t first,
                                                          std::int64_t last) {
        std::vector<long> offsets;
        for (std::int64_t point = first; point <= last; ++point) {
            const std::optional<Offset> found = offsetAt(point * step);
            if (!found)
                return std::nullopt;
            if (std::find(offsets.begin(), offsets.end(), found->seconds) == offsets.end())
                offsets.push_back(found->seconds);
        }
        std::optional<std::int64_t> earliest;
        for (long offset : offsets) {
            const std::optional<Offset> there = offsetAt(wall - offset);
            if (there && there->seconds == offset && (!earliest || wall - offset < *earliest))
                earliest = wall - offset;
        }
        if (earliest)
            return earliest;
        return instantInAGap(wall, offsets);
    }

    // Skipped by the clocks, which moved forward: the offset before is the smaller. Read
    // with it, the time lies after the change, and before it when read with the other.
    static std::optional<std::int64_t> instantInAGap(std::int64_t wall, std::vector<long> offsets) {
        std::sort(offsets.begin(), offsets.end());
        const std::int64_t later = wall - offsets.front();
        const std::int64_t earlier = wall - offsets.back();
        const std::optional<Offset> atLater = offsetAt(later);
        const std::optional<Offset> atEarlier = offsetAt(earlier);
        if (!atLater || !atEarlier)
            return std::nullopt;
        if (atLater->daylight != atEarlier->daylight)
            return atLater->daylight ? later : earlier;
        return later;
    }

    struct Offset {
        long seconds;
        bool daylight;
    };

    static std::optional<Offset> offsetAt(std::int64_t instant) {
        const std::time_t seconds = instant;
        std::tm fields{};
        if (!localtime_r(&seconds, &fields) || fields.tm_gmtoff > widestOffset ||
            fields.tm_gmtoff < -widestOffset)
            return std::nullopt;
        return Offset{fields.tm_gmtoff, fields.tm_isdst > 0};
    }

    static std::optional<long> secondsAt(std::int64_t instant) {
        const std::optional<Offset> offset = offsetAt(instant);
        return offset ? std::optional<long>(offset->seconds) : std::nullopt;
    }

    std::optional<std::string> zone;
    bool known = false;
    std::unordered_map<std::int64_t, std::optional<long>> blocks;
};

// Each thread keeps its own: listings of different phones run on different threads.
thread_local LocalZone localZone;

} // namespace

std::optional<Date> parse(std::string_view text) {
    if (text.size() < textLength || text[8] != 'T')
        return std::nullopt;
    const Fields f{digits(text, 0, 4),  digits(text, 4, 6),   digits(text, 6, 8),
                   digits(text, 9, 11), digits(text, 11, 13), digits(text, 13, 15)};
    if (f.year < 0 || f.month < 1 || f.month > 12 || f.day < 1 || f.day > 31 || f.hour < 0 || f.hour > 23 ||
        f.minute < 0 || f.minute > 59 || f.second < 0 || f.second > 60)
        return std::nullopt;
    std::optional<std::int64_t> seconds = localZone.instantOf(wallSeconds(f));
    // A leap second is the second after the 59th, as the C library's conversion has it.
    if (seconds && f.second == 60)
        ++*seconds;
    // -1 stays unreadable: it is what the C library's conversion gives for a failure.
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
