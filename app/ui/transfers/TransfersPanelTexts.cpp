/*
 * Builds the strings the transfers panel shows and decides whether a date falls in the chosen
 * period. The functions keep no state: they work from their arguments and, where numbers or weeks
 * matter, from the default QLocale at the time of the call. clearQuestion takes its ending from
 * title, so the question names a period just as the menu does.
 */
#include "app/ui/transfers/TransfersPanelTexts.h"

#include "app/platform/Format.h"
#include "app/ui/transfers/CalendarPeriod.h"

#include <QLocale>

namespace corvane::TransfersPanelTexts {

QString title(HistoryPeriod period) {
    switch (period) {
    case HistoryPeriod::today:
        return QStringLiteral("Today");
    case HistoryPeriod::week:
        return QStringLiteral("This Week");
    case HistoryPeriod::month:
        return QStringLiteral("This Month");
    case HistoryPeriod::all:
        return QStringLiteral("All");
    }
    // Reached only by a value that matches none of the cases above.
    return {};
}

QString emptyTitle(HistoryPeriod period) {
    switch (period) {
    case HistoryPeriod::today:
        return QStringLiteral("No transfers today");
    case HistoryPeriod::week:
        return QStringLiteral("No transfers this week");
    case HistoryPeriod::month:
        return QStringLiteral("No transfers this month");
    case HistoryPeriod::all:
        return QStringLiteral("No transfers");
    }
    return {};
}

bool contains(HistoryPeriod period, mtpkit::Date date, mtpkit::Date now) {
    switch (period) {
    case HistoryPeriod::today:
        return CalendarPeriod::sameDay(date, now);
    case HistoryPeriod::week:
        // With a Monday start, a Sunday and the Monday after it fall in different weeks; with a
        // Sunday start they share one.
        return CalendarPeriod::sameWeek(date, now, QLocale().firstDayOfWeek());
    case HistoryPeriod::month:
        return CalendarPeriod::sameMonth(date, now);
    case HistoryPeriod::all:
        return true;
    }
    return true;
}

QString toGo(int count, std::uint64_t bytes) {
    return QLocale().toString(count) + QStringLiteral(" to go, ") + Format::bytes(bytes);
}

QString moreWaiting(int count) {
    return QStringLiteral("and ") + QLocale().toString(count) + QStringLiteral(" more waiting");
}

QString clearQuestion(int count, HistoryPeriod period) {
    // For 1 and week this reads "Clear 1 transfer from This Week?", for 3 "Clear 3 transfers from
    // This Week?". Zero takes the plural.
    return QStringLiteral("Clear ") + QLocale().toString(count) +
           (count == 1 ? QStringLiteral(" transfer from ") : QStringLiteral(" transfers from ")) +
           title(period) + QLatin1Char('?');
}

QString cancelAllMessage(int chosenByHand) {
    const QString files = chosenByHand == 1
                              ? QStringLiteral("1 file you chose")
                              : QLocale().toString(chosenByHand) + QStringLiteral(" files you chose");
    return files + QStringLiteral(
                       " won't be copied, and you'd need to choose them again. Files already copied stay.");
}

} // namespace corvane::TransfersPanelTexts
