#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

// Installs a time zone (a POSIX TZ value) for a test and restores the previous one.
class TimeZoneScope {
public:
    explicit TimeZoneScope(const char *zone) {
        if (const char *old = std::getenv("TZ"))
            previous_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~TimeZoneScope() {
        if (previous_)
            setenv("TZ", previous_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    TimeZoneScope(const TimeZoneScope &) = delete;
    TimeZoneScope &operator=(const TimeZoneScope &) = delete;

private:
    std::optional<std::string> previous_;
};

// Central Europe, with daylight saving time from the last Sunday of March to the last of October.
inline constexpr const char *centralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";
