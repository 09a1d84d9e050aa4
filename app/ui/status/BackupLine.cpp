/*
 * Works out what a phone's backup lines say at a given moment and when they will next say
 * something else. The caller passes the time in, and both answers use the same two-week limit and
 * the kinds that BackupStatus lists for the phone's key.
 */
#include "app/ui/status/BackupLine.h"

#include <QDateTime>

namespace corvane {

namespace {

mtpkit::Date nextLocalMidnight(mtpkit::Date now) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    // The calendar date is moved on rather than 24 hours added, since a day on which the clocks
    // change can last 23 or 25 hours.
    const QDateTime next(QDateTime::fromMSecsSinceEpoch(ms).date().addDays(1), QTime(0, 0));
    return mtpkit::Date(std::chrono::milliseconds(next.toMSecsSinceEpoch()));
}

} // namespace

BackupLine BackupLine::of(BackupStatus::Kind kind, const std::optional<mtpkit::Date> &last,
                          const QString &summary, mtpkit::Date now) {
    BackupLine line;
    // A backup exactly 14 days old (1,209,600 seconds) isn't stale yet, and neither is a date
    // ahead of now, whose age is negative.
    line.stale = last && now - *last > staleAfter;
    line.title = (kind == BackupStatus::Kind::photos ? QStringLiteral("Photos") : QStringLiteral("Apps")) +
                 QStringLiteral(": ") + summary;
    if (line.stale) {
        line.symbol = QStringLiteral("exclamationmark.circle");
        line.tint = Tint::orange;
        line.toolTip =
            QStringLiteral("Not backed up for more than two weeks: use Back Up Photos or Back Up Apps");
    } else if (last) {
        line.symbol = QStringLiteral("checkmark.circle");
        line.toolTip = QStringLiteral("When this backup last finished");
    } else {
        line.symbol = QStringLiteral("clock");
        line.toolTip = QStringLiteral("Corvane shows when this backup last finished from its next run");
    }
    return line;
}

std::vector<BackupLine> BackupLine::of(const QString &key, mtpkit::Date now) {
    std::vector<BackupLine> lines;
    const BackupStatus &status = BackupStatus::shared();
    for (const BackupStatus::Kind kind : BackupStatus::kinds(key)) {
        const std::optional<mtpkit::Date> last = status.last(kind, key);
        lines.push_back(of(kind, last, BackupStatus::summary(last, now), now));
    }
    return lines;
}

mtpkit::Date BackupLine::nextChange(const QString &key, mtpkit::Date now) {
    mtpkit::Date next = nextLocalMidnight(now);
    for (const BackupStatus::Kind kind : BackupStatus::kinds(key)) {
        const std::optional<mtpkit::Date> last = BackupStatus::shared().last(kind, key);
        if (!last)
            continue;
        // Stale is strictly more than two weeks: the first moment after it.
        const mtpkit::Date turnsStale = *last +
                                        std::chrono::duration_cast<mtpkit::Date::duration>(staleAfter) +
                                        mtpkit::Date::duration(1);
        // A line that is already stale has this moment behind it. Taking it would return a time in
        // the past, and a caller waiting for it would wake again at once.
        if (turnsStale > now)
            next = std::min(next, turnsStale);
    }
    return next;
}

} // namespace corvane
