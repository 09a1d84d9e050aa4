#pragma once

#include <QString>

#include "app/transfers/TransferItem.h"

#include <filesystem>
#include <optional>

namespace corvane {

// Everything a transfer row shows of its item, copied when the transfers panel refreshes,
// so that a row never reads its item while it draws.
struct TransferRowValues {
    QString name;
    bool isDownload = true;
    TransferItem::State state;
    // 1 when completed, 0 for an empty file, else the share copied, at most 1.
    double fraction = 0;
    QString detail;
    std::optional<std::filesystem::path> resultURL;

    static TransferRowValues of(const TransferItem &item);
    // The row's second line: what waits, how far a copy is and how long it still takes,
    // the size of a finished copy, or why it failed.
    static QString detailOf(const TransferItem &item);

    bool operator==(const TransferRowValues &) const = default;
};

} // namespace corvane
