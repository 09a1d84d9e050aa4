#pragma once

#include <QString>

#include "MTPKit/codec/Date.h"

#include <cstdint>
#include <optional>

namespace corvane {

// The detail texts of transfer rows and history rows that depend only on numbers and
// dates, as the locale writes them.
namespace TransferTexts {

// A transfer shows "completed in" only above one MiB.
inline constexpr std::uint64_t completedInAbove = 1'048'576;

// "Waiting — {size}", "Waiting — {kept} of {size}" while part of the file is already here,
// or "Waiting for “{drive}” — connect it to carry on".
QString queued(std::uint64_t total, std::uint64_t kept, const std::optional<QString> &drive);
// The failure message, followed by " — {kept} of {size}" while part of the file is here
// to carry on from.
QString failed(const QString &message, std::uint64_t total, std::uint64_t kept);
// "{done} of {total}", then " — {speed}" once a speed is known, then ", {time} left" while
// that is above 2 s and below a day.
QString running(std::uint64_t transferred, std::uint64_t total, double bytesPerSecond);
// The seconds left as shown: raised to a multiple of 5 while less than 70 % is done, to a
// whole second from then on; none at 2 s or less, from a day on, or without a speed.
std::optional<double> timeLeft(std::uint64_t transferred, std::uint64_t total, double bytesPerSecond);
// "{size}", with " — completed in {time}" above one MiB when the copying time is known.
QString completed(std::uint64_t total, double activeSeconds);
// The time of `date` in the short style, after its abbreviated date unless it is today.
QString finishTime(mtpkit::Date date, mtpkit::Date now);

} // namespace TransferTexts

} // namespace corvane
