/*
 * Turns a folder pair and the state of its planning into the strings the settings show. status()
 * chooses what to speak from: a live status comes first, then the stored date, and a finished
 * status is worded by summary(). source() and destination() mirror each other, so a pair's
 * direction decides which of its two paths each one takes. Nothing is kept between calls: the home
 * folder and the current time come in as arguments.
 */
#include "app/foldersync/FolderSyncTexts.h"

#include "app/platform/Format.h"
#include "app/platform/Paths.h"
#include "app/platform/RelativeTime.h"
#include "app/platform/ShownText.h"

namespace corvane::FolderSyncTexts {

QString summary(const FolderSync::Summary &summary) {
    QString text = QStringLiteral("Up to date");
    if (summary.queued > 0) {
        // The plural hangs on %2 alone: one queued file gives "1 new or changed file (…)", two
        // give "2 new or changed files (…)".
        text = QStringLiteral("%1 new or changed file%2 (%3) sent to Transfers")
                   .arg(summary.queued)
                   .arg(summary.queued == 1 ? QString() : QStringLiteral("s"))
                   .arg(Format::bytes(summary.bytes));
    }
    // Tested apart from the queued count, so a start that found only clashes still names them: 0
    // queued and 2 conflicts read "Up to date. 2 skipped: …".
    if (summary.conflicts > 0)
        text += QStringLiteral(". %1 skipped: a different item with the same name is already there")
                    .arg(summary.conflicts);
    return text;
}

QString status(const std::optional<FolderSync::Status> &status, const std::optional<mtpkit::Date> &lastSynced,
               mtpkit::Date now) {
    using Kind = FolderSync::Status::Kind;
    // Each kind returns from the switch, so the stored date below is reached only for a pair
    // without a status.
    if (status) {
        switch (status->kind) {
        case Kind::scanning:
            return QStringLiteral("Checking… %1 files").arg(status->checked);
        case Kind::finished:
            if (status->message.isEmpty())
                return summary(status->summary);
            // The planner's message follows the counts and does not replace them; an empty one is
            // caught above, so that no ". " is left dangling.
            return summary(status->summary) + QStringLiteral(". ") + status->message;
        case Kind::failed:
            return status->message;
        }
    }
    if (!lastSynced)
        return QStringLiteral("Not copied yet");
    return QStringLiteral("Last copied ") + RelativeTime::named(*lastSynced, now);
}

QString direction(SyncFolder::Direction direction) {
    return direction == SyncFolder::Direction::toMac ? QStringLiteral("Phone → Computer")
                                                     : QStringLiteral("Computer → Phone");
}

QString source(const SyncFolder &folder, const QString &home) {
    // Only the computer's path is shortened against `home`; the phone's path goes through
    // ShownText. destination() has to keep the same treatment per side.
    return folder.direction == SyncFolder::Direction::toMac ? ShownText::of(folder.phonePath)
                                                            : Paths::homeRelative(folder.macPath, home);
}

QString destination(const SyncFolder &folder, const QString &home) {
    return folder.direction == SyncFolder::Direction::toMac ? Paths::homeRelative(folder.macPath, home)
                                                            : ShownText::of(folder.phonePath);
}

} // namespace corvane::FolderSyncTexts
