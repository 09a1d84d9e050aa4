#pragma once

#include <QString>

#include <array>
#include <optional>

namespace corvane {

// The period the transfer history list is filtered by, stored by its raw value.
enum class HistoryPeriod { today, week, month, all };

inline constexpr std::array<HistoryPeriod, 4> allHistoryPeriods = {HistoryPeriod::today, HistoryPeriod::week,
                                                                   HistoryPeriod::month, HistoryPeriod::all};

// "today", "week", "month" or "all".
QString rawValue(HistoryPeriod period);
// None for any other text.
std::optional<HistoryPeriod> historyPeriod(const QString &rawValue);

} // namespace corvane
