#pragma once

#include <QString>
#include <QStringList>

#include "app/autocopy/CopyReports.h"
#include "app/platform/Notice.h"

#include <filesystem>
#include <optional>
#include <vector>

namespace corvane {

// The notice that ends a copy run: what it copied for which phone, one row per plan, why
// files failed, and the folder it offers to show.
struct RunReport {
    QString title;
    QString message;
    std::vector<Notice::Row> rows;
    QStringList buttons; // "OK", then "Show Transfers" or "Show in Folder" when there is one
    Notice::Style style = Notice::Style::info;
    std::optional<std::filesystem::path> folder; // shown by "Show in Folder"

    // Where the person copies failed files again: Retry All in Transfers, or the Back Up
    // button of the sheet in front of them, which finds them missing again.
    enum class Retry { inTransfers, byBackingUp };

    // What became of a set of copies: how many completed, failed and were cancelled, and the
    // bytes of those that completed (held at the largest number rather than wrapping).
    struct Counts {
        std::size_t completed = 0;
        std::size_t failed = 0;
        std::size_t cancelled = 0;
        std::uint64_t bytes = 0;

        static Counts of(const std::vector<CopyReports::Item> &items);
    };

    // The report of a finished job; none when no item completed or failed (all cancelled).
    static std::optional<RunReport> of(const CopyReports::Job &job, Retry retry = Retry::inTransfers);
};

} // namespace corvane
