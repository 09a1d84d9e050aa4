/*
 * Builds the texts for transfer rows from byte counts, speeds and dates. Each text starts with
 * what is known for certain and gains further parts only when their numbers are usable. `running`
 * relies on `timeLeft` to decide whether a remaining time is worth showing, and `finishTime`
 * writes a moment in local time.
 */
#include "app/ui/transfers/TransferTexts.h"

#include "app/platform/Format.h"
#include "app/ui/transfers/CalendarPeriod.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace corvane::TransferTexts {

namespace {

constexpr double day = 86400;
constexpr double shareForWholeSeconds = 0.7;

} // namespace

QString queued(std::uint64_t total, std::uint64_t kept, const std::optional<QString> &drive) {
    // A missing drive takes precedence over the sizes, since the copy cannot go on until it is
    // connected.
    if (drive)
        return QStringLiteral("Waiting for “") + *drive + QStringLiteral("” — connect it to carry on");
    return QStringLiteral("Waiting — ") +
           (kept > 0 ? Format::bytes(kept) + QStringLiteral(" of ") : QString()) + Format::bytes(total);
}

QString failed(const QString &message, std::uint64_t total, std::uint64_t kept) {
    if (kept == 0)
        return message;
    return message + QStringLiteral(" — ") + Format::bytes(kept) + QStringLiteral(" of ") +
           Format::bytes(total);
}

std::optional<double> timeLeft(std::uint64_t transferred, std::uint64_t total, double bytesPerSecond) {
    // Written as a negation so that NaN is refused along with zero and negative speeds.
    if (!(bytesPerSecond > 0))
        return std::nullopt;
    // The counts are unsigned: 100 - 120 would wrap to a huge number, so the min makes the
    // remainder 0 instead.
    const double remaining = static_cast<double>(total - std::min(transferred, total));
    const double seconds = remaining / bytesPerSecond;
    if (!(seconds > 2 && seconds < day))
        return std::nullopt;
    const bool early =
        total > 0 && static_cast<double>(transferred) < shareForWholeSeconds * static_cast<double>(total);
    // At 3 bytes per second, 30 of 100 bytes leave 23.3 s, shown as 25. With 80 of 100 done, 6.7 s
    // are left, shown as 7. The coarser steps keep an early estimate from flickering.
    return early ? std::ceil(seconds / 5) * 5 : std::ceil(seconds);
}

QString running(std::uint64_t transferred, std::uint64_t total, double bytesPerSecond) {
    QString text = Format::bytes(transferred) + QStringLiteral(" of ") + Format::bytes(total);
    if (!(bytesPerSecond > 0))
        return text;
    text += QStringLiteral(" — ") + Format::speed(bytesPerSecond);
    if (const std::optional<double> left = timeLeft(transferred, total, bytesPerSecond))
        text += QStringLiteral(", ") + Format::duration(*left) + QStringLiteral(" left");
    return text;
}

QString completed(std::uint64_t total, double activeSeconds) {
    QString text = Format::bytes(total);
    // The limit itself is excluded: a file of exactly 1,048,576 bytes shows its size alone.
    if (activeSeconds > 0 && total > completedInAbove)
        text += QStringLiteral(" — completed in ") + Format::duration(activeSeconds);
    return text;
}

QString finishTime(mtpkit::Date date, mtpkit::Date now) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms);
    const QLocale locale;
    const QString time = locale.toString(local.time(), QLocale::ShortFormat);
    // On the same day the time alone is clear; otherwise the date goes before it.
    if (CalendarPeriod::sameDay(date, now))
        return time;
    return locale.toString(local.date(), QStringLiteral("MMM d, yyyy")) + QLatin1Char(' ') + time;
}

} // namespace corvane::TransferTexts
