#pragma once

#include <QString>

#include "app/transfers/HistoryPeriod.h"

#include "MTPKit/codec/Date.h"

#include <cstdint>

namespace corvane {

// The transfers panel's texts and its period filter, as the locale writes numbers and
// counts weeks.
namespace TransfersPanelTexts {

// "Today", "This Week", "This Month", "All": the menu item, the section header and the
// Clear question.
QString title(HistoryPeriod period);
// "No transfers today", …, "No transfers".
QString emptyTitle(HistoryPeriod period);
// Whether `date` lies in the period that holds `now`: its day, its week (from the
// locale's first day of the week), its month of its year, or always.
bool contains(HistoryPeriod period, mtpkit::Date date, mtpkit::Date now);

// "{count} to go, {bytes}".
QString toGo(int count, std::uint64_t bytes);
// "and {n} more waiting".
QString moreWaiting(int count);
// "Clear {k} transfers from {period}?", "transfer" for one.
QString clearQuestion(int count, HistoryPeriod period);
// "1 file you chose" or "{n} files you chose", then what cancelling them means.
QString cancelAllMessage(int chosenByHand);

} // namespace TransfersPanelTexts

} // namespace corvane
