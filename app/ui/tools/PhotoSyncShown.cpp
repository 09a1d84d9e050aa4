#include "app/ui/tools/PhotoSyncShown.h"

#include "app/platform/Format.h"

namespace corvane {

namespace {

using Kind = PhotoSyncModel::Phase::Kind;
using Action = PhotoSyncShown::Action;

QString whole(long long number) { return QString::number(number); }

bool leftOut(const PhotoSyncModel::Phase &phase) { return phase.clashed > 0 || !phase.message.isEmpty(); }

// What was not copied and why, each a sentence after the counts; empty when nothing was.
QString leftOutText(const PhotoSyncModel::Phase &phase) {
    QString text;
    if (phase.clashed == 1)
        text += QStringLiteral(" 1 photo was left out: a different file on this computer has its name.");
    else if (phase.clashed > 1)
        text += QStringLiteral(" ") + whole(phase.clashed) +
                QStringLiteral(" photos were left out: different files on this computer have their names.");
    if (!phase.message.isEmpty())
        text += QStringLiteral(" ") + phase.message;
    return text;
}

// The copies cancelled in Transfers, once every copy has ended; empty when none was.
QString cancelledText(const PhotoSyncModel::Phase &phase) {
    if (!phase.copied || phase.cancelled == 0)
        return {};
    return whole(phase.cancelled) + QStringLiteral(" cancelled in Transfers. ");
}

// The copies left to copies of earlier runs still under way, whose own reports tell them;
// empty when none was.
QString underWayText(const PhotoSyncModel::Phase &phase) {
    if (phase.underWay == 0)
        return {};
    return whole(phase.underWay) + QStringLiteral(" left to copies already in Transfers. ");
}

// What this backup copies itself, in its own figures.
QString ownCopiesText(const PhotoSyncModel::Phase &phase) {
    if (phase.queued == 0)
        return phase.copied ? QStringLiteral("Nothing new was copied. ")
                            : QStringLiteral("Nothing new to copy. ");
    return (phase.copied ? QStringLiteral("Copied ") : QStringLiteral("Copying ")) + whole(phase.queued) +
           QStringLiteral(" new file") + (phase.queued == 1 ? QString() : QStringLiteral("s")) +
           QStringLiteral(" (") + Format::bytes(phase.bytes) + QStringLiteral("). ");
}

QString finishedText(const PhotoSyncModel::Phase &phase) {
    const bool nothingUnderWay = phase.queued == 0 && phase.underWay == 0;
    if (nothingUnderWay && !leftOut(phase))
        return QStringLiteral("Everything is up to date. ") + whole(phase.skipped) +
               QStringLiteral(" files were already on this computer.");
    if (nothingUnderWay)
        return QStringLiteral("Nothing new was copied. ") + whole(phase.skipped) +
               QStringLiteral(" files were already on this computer.") + leftOutText(phase);
    // Once every copy has ended the line tells what was copied, no longer what is under way.
    return ownCopiesText(phase) + cancelledText(phase) + underWayText(phase) + whole(phase.skipped) +
           (phase.copied ? QStringLiteral(" already on this computer.")
                         : QStringLiteral(" already on this computer. Progress is shown in Transfers.")) +
           leftOutText(phase);
}

} // namespace

PhotoSyncShown PhotoSyncShown::of(const PhotoSyncModel::Phase &phase, long long filesChecked,
                                  bool anySourceOn) {
    const Button done{QStringLiteral("Done"), Action::done, true};
    switch (phase.kind) {
    case Kind::scanning:
        return {Status::looking,
                QStringLiteral("Looking for new files… ") + whole(filesChecked) + QStringLiteral(" checked"),
                {{QStringLiteral("Stop"), Action::stop}, done}};
    case Kind::finished:
        return {leftOut(phase) ? Status::leftOut : Status::done, finishedText(phase), {done}};
    case Kind::failed:
    case Kind::idle:
        break;
    }
    return {phase.kind == Kind::failed ? Status::failed : Status::none,
            phase.message,
            {{QStringLiteral("Cancel"), Action::cancel},
             {QStringLiteral("Back Up"), Action::backUp, true, anySourceOn}}};
}

} // namespace corvane
