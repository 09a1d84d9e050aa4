/*
 * Turns a finished copy job into the notice shown at its end. RunReport::of counts the final
 * states of all items, stops with no report if none completed or failed, and then builds the
 * message, one row per plan, and the title, style and buttons. Failed files lead to a warning that
 * explains them and offers Transfers; otherwise the report may offer a folder. The helpers only
 * read the job, so a report tells the item states at the moment of the call. Sentences after the
 * first bring their own leading space, which lets them be joined in sequence or left empty.
 */
#include "app/autocopy/RunReport.h"

#include "app/autocopy/Wording.h"
#include "app/platform/Format.h"
#include "app/transfers/TransferItem.h"

#include <algorithm>
#include <limits>

namespace corvane {

namespace {

using Item = CopyReports::Item;
using Kind = TransferItem::State::Kind;

bool is(const Item &item, Kind kind) { return item->state().kind == kind; }

// Keeps the order of the parts, and of the items within each part, so the first failed item is
// that of the earliest plan with a failure.
std::vector<Item> itemsOf(const CopyReports::Job &job, Kind kind) {
    std::vector<Item> found;
    for (const CopyReports::Job::Part &part : job.parts)
        std::copy_if(part.items.begin(), part.items.end(), std::back_inserter(found),
                     [kind](const Item &item) { return is(item, kind); });
    return found;
}

std::vector<Item> itemsOf(const CopyReports::Job &job) {
    std::vector<Item> all;
    for (const CopyReports::Job::Part &part : job.parts)
        all.insert(all.end(), part.items.begin(), part.items.end());
    return all;
}

// The copies cancelled in Transfers, as a sentence of their own; empty for none.
QString cancelledText(std::size_t cancelled) {
    if (cancelled == 0)
        return {};
    // Gives " 1 file was cancelled in Transfers." for 1 and " 3 files were cancelled in
    // Transfers." for 3.
    return QStringLiteral(" ") + countWords(cancelled) +
           (cancelled == 1 ? QStringLiteral(" was") : QStringLiteral(" were")) +
           QStringLiteral(" cancelled in Transfers.");
}

// Why files failed: all lost with one drive, all cut off by the phone, or otherwise; and
// how they are copied again.
QString explanation(const CopyReports::Job &job, const std::vector<Item> &failed, RunReport::Retry retry) {
    // `failed` must hold at least one item, as its front is read below; RunReport::of calls this
    // only when it does.
    const QString left = countWords(failed.size());
    const QString them = failed.size() == 1 ? QStringLiteral("it") : QStringLiteral("them");
    const QString again = retry == RunReport::Retry::inTransfers ? QStringLiteral("Retry All in Transfers")
                                                                 : QStringLiteral("Back Up");
    // The first item's drive is the candidate; it is named only if each failed item was stopped by
    // that same drive. Two files lost with “Disk” and one that failed otherwise give the general
    // text at the end.
    const std::optional<MacDrive> &drive = failed.front()->stoppedByDrive();
    if (drive &&
        std::ranges::all_of(failed, [&](const Item &item) { return item->stoppedByDrive() == drive; }))
        return QStringLiteral(" ") + quoted(drive->name) + QStringLiteral(" was disconnected with ") + left +
               QStringLiteral(" still to copy. Connect it again, then ") + again +
               QStringLiteral(" copies ") + them + u'.';
    // Tested after the drive, so items that carry both marks are told as lost with the drive. A
    // single item without the mark is enough to fall through to the general text.
    if (std::ranges::all_of(failed, [](const Item &item) { return item->interruptedByDisconnect(); }))
        return QStringLiteral(" ") + job.deviceName + QStringLiteral(" stopped sharing its files with ") +
               left +
               QStringLiteral(" still to copy. When it's back, unlock it and choose File transfer, then ") +
               again + QStringLiteral(" copies ") + them + u'.';
    if (retry == RunReport::Retry::byBackingUp)
        return QStringLiteral(" ") + left + QStringLiteral(" couldn't be copied. Back Up copies ") + them +
               QStringLiteral(" again.");
    return QStringLiteral(" ") + left + QStringLiteral(" couldn't be copied: Transfers lists ") + them +
           QStringLiteral(", and Retry All copies ") + them + QStringLiteral(" again.");
}

// Files of the plan that this run does not copy: their names held by other files, or too
// large for the drive.
bool leftOut(const CopyReports::Job::Part &part) { return part.plan.conflicts > 0 || part.plan.error; }

// The notes of the plans, each a sentence of its own: files the drive cannot hold.
QString notes(const CopyReports::Job &job) {
    QString told;
    for (const CopyReports::Job::Part &part : job.parts)
        if (part.plan.error)
            told += QStringLiteral(" ") + *part.plan.error;
    return told;
}

// Builds one plan's row. Three items, of which a.jpg and b.mov completed and one failed, give "1
// photo, 1 video of 3, 1 failed".
Notice::Row rowOf(const CopyReports::Job::Part &part) {
    QStringList names;
    for (const Item &item : part.items)
        if (is(item, Kind::completed))
            names.append(item->name);
    // The names cover completed items only, while the total below is of all items the plan queued.
    // Files skipped for a clash of names were never items, so they are told apart from that total.
    const RunReport::Counts counts = RunReport::Counts::of(part.items);
    QString detail = CopyReports::count(names, part.plan.source.kind == CopyPlan::Source::Kind::photos);
    if (counts.completed < part.items.size()) {
        detail += QStringLiteral(" of ") + QString::number(part.items.size());
        if (counts.failed > 0)
            detail += QStringLiteral(", ") + QString::number(counts.failed) + QStringLiteral(" failed");
        if (counts.cancelled > 0)
            detail += QStringLiteral(", ") + QString::number(counts.cancelled) + QStringLiteral(" cancelled");
    }
    if (part.plan.conflicts > 0)
        detail += QStringLiteral(", %1 skipped (same name)").arg(part.plan.conflicts);
    // A part without items passes the count (0 of 0) and is all done unless files of its plan were
    // left out.
    const bool allDone = counts.failed == 0 && counts.completed == part.items.size() && !leftOut(part);
    // The flag after the detail marks a problem: failed files or a plan's error. Cancelled or
    // skipped files do not set it, but they do keep the next flag, all done, from being set.
    return {part.plan.symbol, part.plan.title,
            detail,           counts.failed > 0 || part.plan.error,
            allDone,          Format::bytes(counts.bytes)};
}

// The folder to show: of a photo backup part first, else of the first part, with a Mac
// folder and something copied into it.
std::optional<std::filesystem::path> folderToShow(const CopyReports::Job &job) {
    // Asks for a completed item too, so that the button does not open a folder this job copied
    // nothing into.
    const auto shows = [](const CopyReports::Job::Part &part) {
        return part.plan.macFolder &&
               std::ranges::any_of(part.items, [](const Item &item) { return is(item, Kind::completed); });
    };
    // Two passes over the parts: the first accepts photo backups only, the second takes any part.
    // With a folder copy listed before a photo backup and files copied by both, the photo backup's
    // folder is shown.
    for (const bool photos : {true, false})
        for (const CopyReports::Job::Part &part : job.parts)
            if ((!photos || part.plan.source.kind == CopyPlan::Source::Kind::photos) && shows(part))
                return part.plan.macFolder;
    return std::nullopt;
}

} // namespace

RunReport::Counts RunReport::Counts::of(const std::vector<CopyReports::Item> &items) {
    Counts counts;
    for (const Item &item : items) {
        switch (item->state().kind) {
        case Kind::completed:
            ++counts.completed;
            // Compares with the room left before adding, since the unsigned sum would wrap. With
            // 10 bytes of room and an item of 20, the total is held at the maximum.
            counts.bytes = item->totalBytes() > std::numeric_limits<std::uint64_t>::max() - counts.bytes
                               ? std::numeric_limits<std::uint64_t>::max()
                               : counts.bytes + item->totalBytes();
            break;
        case Kind::failed:
            ++counts.failed;
            break;
        case Kind::cancelled:
            ++counts.cancelled;
            break;
        // Items still on their way are in none of the counts, so the three counts can add up to
        // less than the number of items.
        case Kind::queued:
        case Kind::running:
            break;
        }
    }
    return counts;
}

std::optional<RunReport> RunReport::of(const CopyReports::Job &job, Retry retry) {
    const Counts counts = Counts::of(itemsOf(job));
    const std::vector<Item> failed = itemsOf(job, Kind::failed);
    // Cancelled files alone make no report, even when a plan has a note; the caller gets nothing
    // to show.
    if (counts.completed == 0 && failed.empty())
        return std::nullopt;
    std::vector<CopyPlan::Source> sources;
    for (const CopyReports::Job::Part &part : job.parts)
        sources.push_back(part.plan.source);
    const QString what = CopyReports::what(sources);

    RunReport report;
    report.message = Format::bytes(counts.bytes) + QStringLiteral(" copied for ") + job.deviceName +
                     QStringLiteral(".") + cancelledText(counts.cancelled);
    for (const CopyReports::Job::Part &part : job.parts)
        report.rows.push_back(rowOf(part));
    report.buttons = {QStringLiteral("OK")};
    const QString told = notes(job);
    // A stop is the user's own, not an end: what it copied is told under its name.
    const QString ended = job.stopped ? QStringLiteral(" stopped") : QStringLiteral(" finished");
    // Failures are handled first and return here, so `folder` stays empty and the second button is
    // either "Show Transfers" or "Show in Folder", never both.
    if (!failed.empty()) {
        report.message += explanation(job, failed, retry) + told;
        report.title = what + ended + QStringLiteral(" with problems");
        report.buttons.append(QStringLiteral("Show Transfers"));
        report.style = Notice::Style::warning;
        return report;
    }
    report.message += told;
    // Without failures, a plan's note alone still makes it a warning "with problems". Skipped
    // names do not: they appear only in the rows.
    report.title = what + ended + (told.isEmpty() ? QString() : QStringLiteral(" with problems"));
    if (!told.isEmpty())
        report.style = Notice::Style::warning;
    report.folder = folderToShow(job);
    if (report.folder)
        report.buttons.append(QStringLiteral("Show in Folder"));
    return report;
}

} // namespace corvane
