#pragma once

#include <QString>

#include "app/transfers/TransferManager.h"

#include "MTPKit/codec/Date.h"

#include <optional>
#include <vector>

namespace corvane {

// What the sidebar's transfer summary and its peek say about a published progress
// snapshot; they never read the queue itself.
namespace TransferSummaryTexts {

struct PeekRow {
    QString label;
    QString value;
    bool operator==(const PeekRow &) const = default;
};

// What the peek's first button does.
enum class PauseAction { none, pause, resume };

// Something is being copied, or a scan looks for what to copy.
bool isShown(const TransferManager::Progress &progress);
// "Paused", the scan's line while only a scan runs, "Copying {folder}…" or "Copying…".
QString title(const TransferManager::Progress &progress);
// "{count} copied" once a file was copied.
std::optional<QString> copied(const TransferManager::Progress &progress);
// The whole percentage done, below 100 while files are still to go, after "about " while
// a scan still runs; none while only a scan runs (the bar is then indeterminate).
std::optional<QString> percent(const TransferManager::Progress &progress);
// "Still {scan}" with a lower-case first letter, while copying and scanning at once.
std::optional<QString> still(const TransferManager::Progress &progress);

// "Paused" or "Copying".
QString headline(const TransferManager::Progress &progress);
std::vector<PeekRow> rows(const TransferManager::Progress &progress, mtpkit::Date now);
PauseAction pauseAction(const TransferManager::Progress &progress);

} // namespace TransferSummaryTexts

} // namespace corvane
