/*
 * Turns a transfer record into the texts that the history rows and the details widget show.
 * historyDetail() makes the single line of a row, while details() makes label and value pairs,
 * using phoneText() and dateAndTime() for the parts. The functions keep no state; "now" is passed
 * in where a text depends on it. macFileExists() is the one that touches the file system.
 */
#include "app/ui/transfers/TransferRecordTexts.h"

#include "app/platform/Convert.h"
#include "app/platform/Format.h"
#include "app/transfers/LocalName.h"
#include "app/ui/transfers/TransferTexts.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <filesystem>

namespace corvane::TransferRecordTexts {

namespace {

// Lower bound, in seconds, for the divisor of the average speed.
constexpr double shortestDuration = 0.001;

using Kind = TransferRecord::Outcome::Kind;

// The locale's short time with seconds added after the minutes.
QString timeWithSeconds(const QTime &time) {
    const QLocale locale;
    QString format = locale.timeFormat(QLocale::ShortFormat);
    // A format such as "h:mm AP" becomes "h:mm:ss AP". One that already has seconds is left alone,
    // as it would otherwise show them twice.
    if (!format.contains(QLatin1String("ss")))
        format.replace(QLatin1String("mm"), QLatin1String("mm:ss"));
    return locale.toString(time, format);
}

} // namespace

QString phoneText(const TransferRecord &record) {
    const QString path = LocalName::shown(record.phonePath);
    if (record.deviceName.isEmpty())
        return path;
    return record.deviceName + QStringLiteral(": ") + path;
}

QString historyDetail(const TransferRecord &record, mtpkit::Date now) {
    const QString time = TransferTexts::finishTime(record.finishedAt, now);
    switch (record.outcome.kind) {
    case Kind::completed:
        // The duration appears only when it is known and the size is strictly above the limit; a
        // size equal to it gets the short form.
        if (record.duration && record.size > TransferTexts::completedInAbove)
            return Format::bytes(record.size) + QStringLiteral(" — completed in ") +
                   Format::duration(*record.duration) + QStringLiteral(", ") + time;
        return Format::bytes(record.size) + QStringLiteral(" — ") + time;
    case Kind::cancelled:
        return QStringLiteral("Cancelled — ") + time;
    case Kind::failed:
        return record.outcome.message + QStringLiteral(" — ") + time;
    }
    return time;
}

QString status(const TransferRecord &record) {
    switch (record.outcome.kind) {
    case Kind::completed:
        return QStringLiteral("Completed");
    case Kind::cancelled:
        return QStringLiteral("Cancelled");
    case Kind::failed:
        return record.outcome.message;
    }
    return {};
}

std::vector<DetailRow> details(const TransferRecord &record, const QString &status, bool isFinished) {
    // The two ends are worked out once and swapped by direction: a download runs from phone to
    // computer, an upload the other way.
    const QString phone = phoneText(record);
    const QString computer = LocalName::shown(record.macPath);
    std::vector<DetailRow> rows = {
        {QStringLiteral("Type"),
         record.isDownload ? QStringLiteral("Download from phone") : QStringLiteral("Upload to phone")},
        {QStringLiteral("From"), record.isDownload ? phone : computer},
        {QStringLiteral("To"), record.isDownload ? computer : phone},
        {QStringLiteral("Size"), Format::bytes(record.size)},
        {QStringLiteral("Status"), status},
    };
    if (record.startedAt)
        rows.push_back({QStringLiteral("Started"), dateAndTime(*record.startedAt)});
    // finishedAt is not optional, so the record alone cannot tell that a transfer is still going;
    // the caller's flag decides.
    if (isFinished)
        rows.push_back({QStringLiteral("Finished"), dateAndTime(record.finishedAt)});
    if (isFinished && record.outcome.kind == Kind::completed && record.duration) {
        rows.push_back({QStringLiteral("Time"), Format::duration(*record.duration)});
        // Keeps a duration of zero from dividing by zero: 5000 bytes in 0 seconds count as 5000 /
        // 0.001, or 5,000,000 bytes per second.
        const double seconds = std::max(*record.duration, shortestDuration);
        rows.push_back(
            {QStringLiteral("Average speed"), Format::speed(static_cast<double>(record.size) / seconds)});
    }
    // Runs after all rows are added, so it also covers an empty path or a failure without a
    // message.
    for (DetailRow &row : rows)
        if (row.value.isEmpty())
            row.value = QStringLiteral("—");
    return rows;
}

QString dateAndTime(mtpkit::Date date) {
    // Qt takes whole milliseconds since 1970, so finer parts of the date are dropped, and the
    // result is in local time.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms);
    // The order of the date's parts is fixed, as in "Mar 5, 2024"; the month's name and the time
    // follow the locale.
    return QLocale().toString(local.date(), QStringLiteral("MMM d, yyyy")) + QLatin1Char(' ') +
           timeWithSeconds(local.time());
}

bool macFileExists(const TransferRecord &record) {
    if (record.macPath.isEmpty())
        return false;
    std::error_code ignored;
    // The error_code overload reports a file system error without throwing it into the widget code
    // that asks. A folder at the path counts as existing too.
    return std::filesystem::exists(Convert::toPath(record.macPath), ignored);
}

} // namespace corvane::TransferRecordTexts
