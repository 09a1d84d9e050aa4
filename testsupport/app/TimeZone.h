#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <ctime>

namespace corvane {

// Sets the local time zone (a POSIX TZ value) for one test.
class TimeZone {
public:
    explicit TimeZone(const char *zone) : previous(qgetenv("TZ")), wasSet(qEnvironmentVariableIsSet("TZ")) {
        qputenv("TZ", zone);
        ::tzset();
    }
    ~TimeZone() {
        if (wasSet)
            qputenv("TZ", previous);
        else
            qunsetenv("TZ");
        ::tzset();
    }
    TimeZone(const TimeZone &) = delete;
    TimeZone &operator=(const TimeZone &) = delete;

private:
    QByteArray previous;
    bool wasSet;
};

} // namespace corvane
