#pragma once

#include <QString>

#include "app/transfers/TransferRecord.h"

#include "MTPKit/codec/Date.h"

#include <vector>

namespace corvane {

// The texts of a finished transfer in the history rows and the transfer details.
namespace TransferRecordTexts {

// One line of the details: a label and its value ("—" when the value is empty).
struct DetailRow {
    QString label;
    QString value;
    bool operator==(const DetailRow &) const = default;
};

// "{phone name}: {phone path}", or the path alone without a phone name.
QString phoneText(const TransferRecord &record);
// The history row's second line: the size and the finish time ("completed in" above one
// MiB with a known duration), "Cancelled — {time}", or the failure and the time.
QString historyDetail(const TransferRecord &record, mtpkit::Date now);
// The Status of a finished record: "Completed", "Cancelled" or the failure itself.
QString status(const TransferRecord &record);
// The details' rows; Finished, Time and Average speed only for a finished transfer.
std::vector<DetailRow> details(const TransferRecord &record, const QString &status, bool isFinished);
// The abbreviated date and the time with seconds.
QString dateAndTime(mtpkit::Date date);
// Whether the record's file on this computer is still there. It asks the file system,
// which can take long on a lost network share: call it when a row is made or shown,
// never while painting.
bool macFileExists(const TransferRecord &record);

} // namespace TransferRecordTexts

} // namespace corvane
