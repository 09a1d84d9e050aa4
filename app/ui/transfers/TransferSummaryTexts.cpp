/*
 * Words a progress snapshot for the summary and its peek. The functions keep no state and depend
 * on their arguments and the locale, so texts made from one snapshot fit together. Most of them
 * turn on three facts: whether files are active, whether a scan is looking, and whether a phone is
 * paused. An absent optional means that the caller should hide that part, not show it empty.
 */
#include "app/ui/transfers/TransferSummaryTexts.h"

#include "app/platform/Format.h"
#include "app/platform/ShownText.h"
#include "app/ui/transfers/TransferTexts.h"

#include <QLocale>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace corvane::TransferSummaryTexts {

namespace {

QString files(int count, std::uint64_t bytes) {
    return QLocale().toString(count) + QStringLiteral(" files, ") + Format::bytes(bytes);
}

// True whenever no file is active, even if no scan runs either; the title is then empty unless a
// phone is paused.
bool onlyScanning(const TransferManager::Progress &progress) { return progress.active < 1; }

// The bytes done, rounded to a whole percent. A percentage shows only while files are
// still to go, so it never reads 100: one large file copied would otherwise make a batch
// of many small ones read done long before it is.
double wholePercent(const TransferManager::Progress &progress) {
    constexpr double mostBeforeDone = 99;
    // A NaN or infinite fraction counts as 0, since clamp would pass NaN on into the text.
    const double fraction = std::isfinite(progress.fraction) ? std::clamp(progress.fraction, 0.0, 1.0) : 0.0;
    // The cap comes after the rounding: 0.996 rounds to 100 and is then held at 99.
    return std::min(std::round(fraction * 100), mostBeforeDone);
}

} // namespace

bool isShown(const TransferManager::Progress &progress) {
    return progress.active > 0 || progress.looking.has_value();
}

QString title(const TransferManager::Progress &progress) {
    // Paused goes before the scan and the folder, and one paused phone in the snapshot is enough.
    if (!progress.pausedPhones.empty())
        return QStringLiteral("Paused");
    if (onlyScanning(progress))
        return progress.looking.value_or(QString());
    if (progress.folder)
        return QStringLiteral("Copying ") + ShownText::of(*progress.folder) + QStringLiteral("…");
    return QStringLiteral("Copying…");
}

std::optional<QString> copied(const TransferManager::Progress &progress) {
    if (progress.copied < 1)
        return std::nullopt;
    return QLocale().toString(progress.copied) + QStringLiteral(" copied");
}

std::optional<QString> percent(const TransferManager::Progress &progress) {
    if (onlyScanning(progress))
        return std::nullopt;
    const QString whole = QLocale().toString(wholePercent(progress), 'f', 0) + QLocale().percent();
    // While a scan runs, more files may still join the total, so the share is only an estimate.
    return progress.looking ? QStringLiteral("about ") + whole : whole;
}

std::optional<QString> still(const TransferManager::Progress &progress) {
    if (onlyScanning(progress) || !progress.looking)
        return std::nullopt;
    // A copy, so that the snapshot keeps its capital letter: "Looking in Music" becomes "Still
    // looking in Music". The empty test guards the access to the first character.
    QString scan = *progress.looking;
    if (!scan.isEmpty())
        scan[0] = scan[0].toLower();
    return QStringLiteral("Still ") + scan;
}

QString headline(const TransferManager::Progress &progress) {
    return progress.pausedPhones.empty() ? QStringLiteral("Copying") : QStringLiteral("Paused");
}

// The rows for files still to copy and files copied are there in every case; the others appear
// only when they have something to tell. The caller passes `now`, so the finish time and the time
// left are reckoned from the same moment.
std::vector<PeekRow> rows(const TransferManager::Progress &progress, mtpkit::Date now) {
    std::vector<PeekRow> rows;
    if (progress.alreadyFiles > 0)
        rows.push_back({QStringLiteral("Already on this computer"),
                        files(progress.alreadyFiles, progress.alreadyBytes)});
    rows.push_back({QStringLiteral("Still to copy"), files(progress.active, progress.activeBytes)});
    rows.push_back({QStringLiteral("Copied"), files(progress.copied, progress.doneBytes)});
    if (progress.bytesPerSecond > 0)
        rows.push_back({QStringLiteral("Speed"), Format::speed(progress.bytesPerSecond)});
    if (progress.finishesAt) {
        rows.push_back(
            {QStringLiteral("Done at about"), TransferTexts::finishTime(*progress.finishesAt, now)});
        // Counted in seconds with fractions: a finish 90.5 s after `now` gives 90.5.
        const double left = std::chrono::duration<double>(*progress.finishesAt - now).count();
        rows.push_back({QStringLiteral("Time left"), Format::duration(left)});
    }
    return rows;
}

PauseAction pauseAction(const TransferManager::Progress &progress) {
    // Without active files there is nothing to pause or resume, so this holds even when a phone is
    // marked as paused.
    if (progress.active < 1)
        return PauseAction::none;
    return progress.pausedPhones.empty() ? PauseAction::pause : PauseAction::resume;
}

} // namespace corvane::TransferSummaryTexts
