/*
 * Turns the state of a move between phones into the sentences and the button row that a sheet
 * shows. The functions keep no state: they take a phase, a check, a tally or plain numbers and
 * return fresh text. Durations are worded by MoveModel, sizes by Format, and file paths pass
 * through ShownText before they are quoted. isDone() is shared by buttons() and escape(), which
 * have to agree on what a phase means, so a change to one usually needs the same change in the
 * other.
 */
#include "app/move/MoveTexts.h"

#include "app/platform/Format.h"
#include "app/platform/ShownText.h"

#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <cmath>

namespace corvane {

namespace MoveTexts {

namespace {

using Kind = MoveModel::Phase::Kind;

} // namespace

// Only exactly 1 takes the singular, so 0 gives "0 files". QString::number writes no group
// separators: 1234 gives "1234 files" here, while counting() groups digits as the locale does.
QString files(long long count) {
    return count == 1 ? QStringLiteral("1 file") : QString::number(count) + QStringLiteral(" files");
}

QString estimate(const mtpkit::MTPStorage &storage) {
    // Before anything is compared, the time left is the whole guess.
    const double seconds = MoveModel::timeLeft(0, 0, storage.capacity, storage.freeSpace);
    return QStringLiteral("Comparing with the computer takes ") + MoveModel::roughly(seconds) +
           QStringLiteral(
               ", and copying starts within seconds. Copying again later copies only what's new or "
               "changed, so you can repeat it just before you switch phones.");
}

QString comparing(double fraction, const std::optional<QString> &folder, double secondsLeft) {
    const QLocale locale;
    // The fraction is expected to run from 0 to 1 and is not clamped. Rounding is to the nearest
    // whole percent, so 0.424 shows 42 and 0.996 already shows 100 before the comparison has
    // ended.
    QString line = QStringLiteral("Comparing with this computer\u2026 ") +
                   locale.toString(std::lround(fraction * 100)) + locale.percent();
    // Without a folder the parentheses are left out altogether, and the line goes straight on to
    // the time left.
    if (folder)
        line += QStringLiteral(" (") + ShownText::of(*folder) + u')';
    return line + QStringLiteral(", ") + MoveModel::roughly(secondsLeft) + QStringLiteral(" left");
}

// Zero or less means no copy has been handed over yet, which decides between a promise that
// copying will start and the news that it has.
QString copyingStarts(long long queuedSoFar) {
    return queuedSoFar <= 0
               ? QStringLiteral(
                     "Copying starts as soon as the first folder is compared. You can close this window.")
               : QStringLiteral(
                     "Copying has started and carries on in the background: you can close this window.");
}

// Any step other than check reads as comparing.
QString counting(MoveModel::Step step, long long filesChecked) {
    const QString count = QLocale().toString(filesChecked) + QStringLiteral(" files");
    return (step == MoveModel::Step::check ? QStringLiteral("Checking\u2026 ")
                                           : QStringLiteral("Comparing\u2026 ")) +
           count;
}

// With no files to copy and 12 skipped this gives "Nothing new to copy: 12 files already there."
QString queued(const MoveModel::Phase &phase, MoveModel::Step step) {
    if (phase.files == 0)
        return QStringLiteral("Nothing new to copy: ") + files(phase.skipped) +
               QStringLiteral(" already there.");
    // The skipped count is a bare number here, as the sentence before it has already said what is
    // being counted.
    QString text = QStringLiteral("Copying ") + files(phase.files) + QStringLiteral(" (") +
                   Format::bytes(phase.bytes) + QStringLiteral("). ") + QString::number(phase.skipped) +
                   QStringLiteral(" already there. Progress is shown in Transfers.");
    // Only copying to the new phone is followed by a check, so the other steps get no pointer to
    // step 3.
    if (step == MoveModel::Step::toNew)
        text += QStringLiteral(" When it has finished, use step 3, Check.");
    return text;
}

QString copiedFromOld(const MoveModel::Phase &phase, const StepOneCopies::Tally &ended) {
    // With nothing to copy the tally has nothing to tell. Passing fromOld also keeps the hint
    // about step 3 out of the text.
    if (phase.files == 0)
        return queued(phase, MoveModel::Step::fromOld);
    QString text = QStringLiteral("Copied ") + files(ended.copied) + QStringLiteral(" (") +
                   Format::bytes(ended.copiedBytes) + QStringLiteral(").");
    // Holds up to two parts, joined by "and": 2 failed and 1 cancelled give "2 files couldn't be
    // copied and 1 file was cancelled in Transfers." A count of 0 adds no part.
    QStringList left;
    if (ended.failed > 0)
        left << files(ended.failed) + QStringLiteral(" couldn't be copied");
    if (ended.cancelled > 0)
        left << files(ended.cancelled) +
                    (ended.cancelled == 1 ? QStringLiteral(" was cancelled")
                                          : QStringLiteral(" were cancelled")) +
                    QStringLiteral(" in Transfers");
    if (!left.isEmpty())
        text += u' ' + left.join(QStringLiteral(" and ")) + u'.';
    text += u' ' + QString::number(phase.skipped) + QStringLiteral(" already there.");
    // The advice to copy again appears only if something failed or was cancelled.
    if (!left.isEmpty())
        text += QStringLiteral(" Copying again copies only what's missing.");
    return text;
}

// An absent tally counts as nothing left over, so isDone() takes a plain handover as done. Copies
// still on their way are not looked at.
bool leftSome(const std::optional<StepOneCopies::Tally> &ended) {
    return ended && ended->failed + ended->cancelled > 0;
}

QString checkTitle(const MoveModel::Check &check, const QString &phone) {
    // Answered first, because a check of no files also has none missing and would otherwise be
    // reported as everything having arrived.
    if (check.files == 0)
        return QStringLiteral("This move has no files yet.");
    // One missing file out of 240 gives "1 file of 240 isn't on", then the phone's name. The verb
    // and the closing pronoun both follow the missing count, not the total.
    if (const long long missing = check.missingCount(); missing > 0)
        return files(missing) + QStringLiteral(" of ") + QString::number(check.files) +
               (missing == 1 ? QStringLiteral(" isn't on ") : QStringLiteral(" aren't on ")) + phone +
               (missing == 1 ? QStringLiteral(" yet. Keep your old phone until it is.")
                             : QStringLiteral(" yet. Keep your old phone until they are."));
    // This tells someone they may wipe a phone, so it must stay behind both tests above: at least
    // one file checked, and none missing.
    return QStringLiteral("Everything is on ") + phone + QStringLiteral(": ") + files(check.files) +
           QStringLiteral(", ") + Format::bytes(check.bytes) +
           QStringLiteral(". It's safe to reset your old phone.");
}

// Meant for a FromOld that is not whole. If everything was compared and nothing is outstanding,
// the last return would speak of "0 files".
QString notFromOld(const PhoneMove::FromOld &fromOld, const QString &oldPhone) {
    // Both endings share this tail. It opens with the full stop, so the text put before it must
    // end without one.
    const QString again =
        QStringLiteral(". Copy them here first: connect %1 and use step 1, Copy from Old Phone, "
                       "again (it copies only what's missing), then check. Keep your old phone "
                       "until then.")
            .arg(oldPhone);
    // When the comparison did not finish, the count covers only what had been found by then, so
    // the wording adds whatever was not compared yet. A count of 0 is left out, as it would
    // suggest that nothing is missing.
    if (!fromOld.compared) {
        QString text = QStringLiteral("Copying from ") + oldPhone +
                       QStringLiteral(" didn't finish, so some of its files aren't on this computer");
        if (fromOld.notCopied > 0)
            text += QStringLiteral(": ") + files(fromOld.notCopied) +
                    QStringLiteral(" it found, and whatever it hadn't compared yet");
        return text + again;
    }
    return files(fromOld.notCopied) + QStringLiteral(" of ") + oldPhone +
           (fromOld.notCopied == 1 ? QStringLiteral(" hasn't") : QStringLiteral(" haven't")) +
           QStringLiteral(" reached this computer") + again;
}

QString alreadyCopyingFrom(const QString &phone) {
    return QStringLiteral("Another Move to New Phone window is already copying from \u201c") + phone +
           QStringLiteral("\u201d: follow it or stop it there.");
}

QString stoppedFromOld(long long count, std::uint64_t bytes) {
    QString text = QStringLiteral("Stopped, with the copies it had started");
    // A size of 0 drops the parentheses but keeps the count. Either way the text mentions files
    // not compared yet, since a stopped step cannot know how many there are.
    if (count > 0)
        text += QStringLiteral(": ") + files(count) +
                (bytes > 0 ? QStringLiteral(" (") + Format::bytes(bytes) + u')' : QString()) +
                QStringLiteral(" and whatever wasn't compared yet aren't on this computer");
    else
        text += QStringLiteral(": whatever wasn't compared yet isn't on this computer");
    return text + QStringLiteral(". Copying again copies only what's missing.");
}

// Expects at least one path, as the sentence is built around the list of names.
QString leftAlone(const std::vector<QString> &paths, const QString &phone) {
    // A few names are enough to act on; the rest are counted.
    constexpr std::size_t named = 3;
    QStringList quoted;
    for (std::size_t index = 0; index < paths.size() && index < named; ++index)
        quoted << u'\u201c' + ShownText::of(paths[index]) + u'\u201d';
    QString list = quoted.join(QStringLiteral(", "));
    // Five paths give three quoted names and then "and 2 more"; exactly three give no such ending.
    if (paths.size() > named)
        list += QStringLiteral(" and %1 more").arg(paths.size() - named);
    // The wording follows the number of paths, not the number of names shown.
    const bool one = paths.size() == 1;
    return QStringLiteral("Left alone: ") + list + QStringLiteral(", as ") + phone +
           (one ? QStringLiteral(" has a different file of that name. Remove or rename it on ")
                : QStringLiteral(" has a different file of each name. Remove or rename them on ")) +
           phone + QStringLiteral(", then copy again.");
}

QString gapDetail(const MoveModel::Check::Gap &gap) {
    return files(gap.count) + QStringLiteral(", ") + Format::bytes(gap.bytes);
}

// A queued phase is done as long as no tally reports failed or cancelled copies. Once one does,
// the phase stops being done and buttons() offers the action again.
bool isDone(const MoveModel::Phase &phase, const std::optional<StepOneCopies::Tally> &ended) {
    return (phase.kind == Kind::queued && !leftSome(ended)) ||
           (phase.kind == Kind::checked && phase.check.missingCount() == 0);
}

std::vector<Button> buttons(const MoveModel::Phase &phase, MoveModel::Step step, const QString &action,
                            const std::optional<StepOneCopies::Tally> &ended) {
    using Does = Button::Does;
    // Step 1 waiting for its phone carries on by itself as it does while it works.
    if (phase.kind == Kind::waiting)
        step = MoveModel::Step::fromOld;
    // Step 1 offers Done beside Stop, and Done takes both Return and Escape. It maps to close, not
    // stopThenClose, because these copies go on without the window.
    if (phase.kind == Kind::working || phase.kind == Kind::waiting) {
        if (step == MoveModel::Step::fromOld)
            return {{QStringLiteral("Stop"), Does::stop}, {QStringLiteral("Done"), Does::close, true, true}};
        // Stop is bound to neither key, so a stray Return does not end the work. What Escape does
        // is then up to escape().
        return {{QStringLiteral("Stop"), Does::stop, false, false}};
    }
    // Done is not marked as the Escape button, and escape() returns nothing for this case, so the
    // two agree that Escape is unbound here.
    if (isDone(phase, ended))
        return {{QStringLiteral("Done"), Does::stopThenClose, true}};
    // The remaining phases still have something to do: Return starts the action and Escape takes
    // Cancel.
    return {{QStringLiteral("Cancel"), Does::stopThenClose, false, true}, {action, Does::action, true}};
}

std::optional<Button::Does> escape(const MoveModel::Phase &phase, MoveModel::Step step,
                                   const std::optional<StepOneCopies::Tally> &ended) {
    // Tested before the step is looked at, since waiting counts as step 1 whatever step is passed,
    // just as in buttons().
    if (phase.kind == Kind::waiting)
        return Button::Does::close;
    // Step 1 may go on behind a closed window; the other steps are stopped first.
    if (phase.kind == Kind::working)
        return step == MoveModel::Step::fromOld ? Button::Does::close : Button::Does::stopThenClose;
    if (isDone(phase, ended))
        return std::nullopt;
    return Button::Does::stopThenClose;
}

} // namespace MoveTexts

} // namespace corvane
