/*
 * Builds the sentences of the Free Up Space sheet from plain values, with no state kept between
 * calls and no order needed among them. Counts are worded by countWords and sizes by
 * Format::bytes, so both read the same wherever they turn up. keepLabel serves the picker's
 * choices and the message that nothing is left to free, which therefore name a period alike.
 */
#include "app/ui/tools/FreeUpSpaceSheetTexts.h"

#include "app/autocopy/Wording.h"
#include "app/platform/Format.h"

namespace corvane::FreeUpSpaceSheetTexts {

QString header(const QString &phone) {
    return QStringLiteral("Delete photos, videos and app media from ") + phone +
           QStringLiteral(" that Back Up Photos and Back Up Apps have already copied to this computer.");
}

// Just the two exact values become words: 180 gives "6 months", while 181 gives "181 days".
QString keepLabel(int days) {
    if (days == 365)
        return QStringLiteral("1 year");
    if (days == 180)
        return QStringLiteral("6 months");
    return QString::number(days) + QStringLiteral(" days");
}

QString keepChoice(int days) { return QStringLiteral("The last ") + keepLabel(days); }

// The ellipsis goes with a count because the button then opens the confirmation before anything is
// deleted.
QString deleteTitle(std::size_t chosen) {
    return chosen == 0 ? QStringLiteral("Delete")
                       : QStringLiteral("Delete ") + countWords(chosen) + u'\u2026';
}

QString deleteQuestion(std::size_t chosen, const QString &phone) {
    return QStringLiteral("Delete ") + countWords(chosen) + QStringLiteral(" from ") + phone + u'?';
}

QString deleteMessage(std::uint64_t bytes) {
    return QStringLiteral("This frees ") + Format::bytes(bytes) +
           QStringLiteral(
               ". Each file is checked against its copy on this computer just before it's deleted. It "
               "can't be undone.");
}

QString scanning(long long checked) {
    return QStringLiteral("Checking what's on this computer\u2026 ") + QString::number(checked) +
           QStringLiteral(" checked");
}

QString nothingBackedUp() {
    return QStringLiteral(
        "Nothing is backed up from this phone yet. Use Back Up Photos or Back Up Apps first, "
        "then come back here.");
}

QString nothingToFree(int keepDays) {
    return QStringLiteral("Nothing to free up: everything older than ") + keepLabel(keepDays) +
           QStringLiteral(" that's on this computer is already off the phone, or not backed up yet.");
}

QString groupDetail(std::size_t files, std::uint64_t bytes) {
    return countWords(files) + QStringLiteral(", ") + Format::bytes(bytes);
}

QString unreachable(const std::vector<QString> &tools) {
    QString titles;
    // The first title goes in bare and later ones follow " and ", so "A" and "B" give "A and B".
    // The list must hold at least one title, or the sentence would start with its colon.
    for (const QString &tool : tools)
        titles += (titles.isEmpty() ? QString() : QStringLiteral(" and ")) + tool;
    return titles +
           QStringLiteral(": its folder on this computer isn't there (a drive that isn't connected?), so its "
                          "files stay on the phone.");
}

QString warning() {
    return QStringLiteral(
        "Files are deleted from the phone for good, not moved to its Trash. Their copies on "
        "this computer are then the only ones, so keep a backup of this computer.");
}

QString deleting(int deleted, std::size_t total) {
    return QStringLiteral("Checking and deleting\u2026 %1 of %2").arg(deleted).arg(total);
}

// Joins two facts, what went and what stayed. With 0 deleted and 2 kept it reads "Nothing deleted:
// 2 files were kept, because they didn't match their copies on this computer."; with neither it is
// just "Nothing deleted."
QString result(int deleted, std::uint64_t bytes, int kept) {
    const QString keptSentence =
        kept == 1 ? QStringLiteral("1 file was kept, because it didn't match its copy on this computer.")
                  : QString::number(kept) +
                        QStringLiteral(
                            " files were kept, because they didn't match their copies on this computer.");
    if (deleted > 0) {
        // deleted is above zero in this branch, so the cast to an unsigned count can't wrap.
        const QString freed = QStringLiteral("Freed ") + Format::bytes(bytes) + QStringLiteral(": ") +
                              countWords(static_cast<std::size_t>(deleted)) + QStringLiteral(" deleted.");
        return kept > 0 ? freed + u' ' + keptSentence : freed;
    }
    return kept == 0 ? QStringLiteral("Nothing deleted.")
                     : QStringLiteral("Nothing deleted: ") + keptSentence;
}

} // namespace corvane::FreeUpSpaceSheetTexts
