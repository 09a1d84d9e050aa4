#pragma once

#include <QByteArray>
#include <QLocale>
#include <QtGlobal>

#include <ctime>

namespace corvane {

// The local time zone and the default locale of one test, put back when it ends.
class LocalTimeZone {
public:
    explicit LocalTimeZone(const char *zone,
                           const QLocale &locale = QLocale(QLocale::English, QLocale::UnitedStates))
        : previous(qgetenv("TZ")), wasSet(qEnvironmentVariableIsSet("TZ")) {
        qputenv("TZ", zone);
        ::tzset();
        QLocale::setDefault(locale);
    }
    ~LocalTimeZone() {
        if (wasSet)
            qputenv("TZ", previous);
        else
            qunsetenv("TZ");
        ::tzset();
        QLocale::setDefault(previousLocale);
    }
    LocalTimeZone(const LocalTimeZone &) = delete;
    LocalTimeZone &operator=(const LocalTimeZone &) = delete;

private:
    QByteArray previous;
    bool wasSet;
    QLocale previousLocale;
};

} // namespace corvane
