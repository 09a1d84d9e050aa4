#pragma once

#include <QString>

#include "MTPKit/usb/USBConnection.h"

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

namespace corvane {

class AppModel;
class TransferItem;
class TransferManager;

// The diagnostics package the user sends to support: a ZIP archive holding a plain-text
// report of this build, this computer, the attached phones, the transfers and the event
// log, with copies of Corvane's recent crash reports, everything personal masked. It is
// also offered once after each new crash. Main thread only.
namespace Diagnostics {

// --- The report ---

// "GetObject (0x1009)", or "Operation (0x9999)" for a code the table does not name.
QString opName(std::uint16_t code);
// One line on a transfer that never names its file: the direction, the extension, the
// size, how far it came and how it ended (a failure's message may name it, which the
// package masks).
QString describe(const TransferItem &item);
// The transfers that failed or were cancelled, the latest 15, oldest first: the ones the
// report lists one by one.
std::vector<const TransferItem *> latestUnfinished(const TransferManager &transfers);
// Where the phone's link ends on this computer, and which transports its port offers
// and uses.
QString portSummary(const mtpkit::USBConnection &connection);
// The report, unmasked: it waits for each phone's device queue in turn, so a phone busy
// in a transaction holds it up until that transaction ends. `crashReports` are the
// files the package carries, newest first. Every line holds one line: texts from
// phones and other programs have their line breaks and other control characters shown
// as spaces.
QCoro::Task<QString> report(const AppModel &model, std::vector<std::filesystem::path> crashReports);

// --- The package ---

// "Corvane Diagnostics " and today's date, "yyyy-MM-dd" in the local time zone.
QString packageName();
// $XDG_DATA_HOME/Corvane/Crash Reports, where our crash handler leaves its reports.
std::filesystem::path crashReportsFolder();
// The regular files of that folder named "Corvane…" with the extension ips, crash, hang
// or diag, modified in the last 30 days: the five newest, newest first.
std::vector<std::filesystem::path> recentCrashReports();
// Writes the archive to `destination`: built in a private work folder, written beside
// the destination and renamed over it once whole, so that a failure leaves whatever was
// there as it was. A folder at `destination` is refused; a link there is replaced, not
// followed. Once it carried crash reports, the newest one's date is kept as seen.
// Throws the first error it meets.
QCoro::Task<> writePackage(std::filesystem::path destination, const AppModel &model);
// Asks where to save the package, writes it there and shows it in the file manager, or,
// where none shows it, says where it went; a failure is shown in a notice. Returns once
// the panel has closed.
void exportPackage(const AppModel &model);
// Offers the package once for each new crash report; on the first start that finds a
// report it only notes it.
void offerAfterCrash(const AppModel &model);

// How a written package is shown to the user; the shell sets it to the file manager's. It
// calls `unshown` when nothing could show the file.
using Reveal = std::function<void(const std::filesystem::path &file, std::function<void()> unshown)>;
void setReveal(Reveal reveal);

} // namespace Diagnostics

} // namespace corvane
