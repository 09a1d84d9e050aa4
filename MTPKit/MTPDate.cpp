#include "MTPKit/MTPDate.h"

#include <cstdio>
#include <ctime>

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

} // namespace

std::optional<Date> parse(std::string_view text) {
    if (text.size() < textLength || text[8] != 'T')
        return std::nullopt;
    const int year = digits(text, 0, 4);
    const int month = digits(text, 4, 6);
    const int day = digits(text, 6, 8);
    const int hour = digits(text, 9, 11);
    const int minute = digits(text, 11, 13);
    const int second = digits(text, 13, 15);
    if (year < 0 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 ||
        minute > 59 || second < 0 || second > 60)
        return std::nullopt;
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    fields.tm_isdst = -1; // the C library decides whether daylight saving time applies
    const std::time_t seconds = std::mktime(&fields);
    if (seconds == -1 || !representable(seconds))
        return std::nullopt;
    return std::chrono::system_clock::from_time_t(seconds);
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
