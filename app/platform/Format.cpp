#include "app/platform/Format.h"

#include <QLocale>
#include <QStringList>

#include <array>
#include <cmath>
#include <limits>

namespace corvane::Format {

namespace {

constexpr std::uint64_t largestSigned = std::numeric_limits<std::int64_t>::max();
// 2^63: the first double that no longer fits a signed 64-bit integer.
constexpr double signedLimit = 9223372036854775808.0;

// A double as a count: negative and NaN give 0, and the count stops at `cap`.
std::uint64_t wholeCount(double value, std::uint64_t cap) {
    if (!(value >= 1))
        return 0;
    if (value >= signedLimit)
        return cap;
    return std::min(static_cast<std::uint64_t>(value), cap);
}

} // namespace

QString bytes(std::uint64_t count) {
    count = std::min(count, largestSigned);
    const QLocale locale;
    // An empty file's size reads as the desktop's file sizes word it.
    if (count == 0)
        return QStringLiteral("Zero KB");
    if (count == 1)
        return QStringLiteral("1 byte");
    if (count < 1000)
        return QStringLiteral("%1 bytes").arg(locale.toString(static_cast<qulonglong>(count)));
    struct Unit {
        const char *name;
        int decimals;
    };
    static constexpr std::array<Unit, 6> units = {
        {{"KB", 0}, {"MB", 1}, {"GB", 2}, {"TB", 2}, {"PB", 2}, {"EB", 2}}};
    double value = static_cast<double>(count) / 1000.0;
    std::size_t unit = 0;
    // Move up while the rounded value would read 1000 or more in this unit.
    while (unit + 1 < units.size() && std::round(value * std::pow(10.0, units[unit].decimals)) >=
                                          1000.0 * std::pow(10.0, units[unit].decimals)) {
        value /= 1000.0;
        ++unit;
    }
    QString number = locale.toString(value, 'f', units[unit].decimals);
    // "1.0 MB" reads as "1 MB", as the file manager shows it.
    const QString zeros = locale.decimalPoint() + QString(units[unit].decimals, locale.zeroDigit().at(0));
    if (units[unit].decimals > 0 && number.endsWith(zeros))
        number.chop(zeros.size());
    return number + QLatin1Char(' ') + QLatin1String(units[unit].name);
}

QString speed(double bytesPerSecond) {
    return bytes(wholeCount(bytesPerSecond, largestSigned)) + QStringLiteral("/s");
}

QString duration(double seconds) {
    if (!(seconds >= 1))
        return QStringLiteral("under a second");
    // std::round rounds halves away from zero; the cap keeps the count inside 64 bits.
    const std::uint64_t total = wholeCount(std::round(seconds), largestSigned);
    const QLocale locale;
    const std::array<std::pair<std::uint64_t, const char *>, 3> parts = {
        {{total / 3600, "h"}, {total / 60 % 60, "m"}, {total % 60, "s"}}};
    QStringList shown;
    std::size_t first = 0;
    while (parts[first].first == 0)
        ++first;
    for (std::size_t i = first; i < parts.size() && i < first + 2; ++i) {
        if (parts[i].first > 0)
            shown << locale.toString(static_cast<qulonglong>(parts[i].first)) +
                         QLatin1String(parts[i].second);
    }
    return shown.join(QLatin1Char(' '));
}

} // namespace corvane::Format
