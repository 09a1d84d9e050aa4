/*
 * Turns a history period into the text it is stored by and back. Reading compares the text with
 * rawValue of each listed period, so both directions share one spelling and the match is
 * case-sensitive.
 */
#include "app/transfers/HistoryPeriod.h"

namespace corvane {

QString rawValue(HistoryPeriod period) {
    switch (period) {
    case HistoryPeriod::today:
        return QStringLiteral("today");
    case HistoryPeriod::week:
        return QStringLiteral("week");
    case HistoryPeriod::month:
        return QStringLiteral("month");
    case HistoryPeriod::all:
        return QStringLiteral("all");
    }
    return {};
}

std::optional<HistoryPeriod> historyPeriod(const QString &text) {
    for (HistoryPeriod period : allHistoryPeriods) {
        if (rawValue(period) == text)
            return period;
    }
    return std::nullopt;
}

} // namespace corvane
