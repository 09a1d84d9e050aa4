#include "app/ui/tools/PhotoSyncShown.h"

#include "app/platform/Format.h"

namespace corvane {

namespace {

using Kind = PhotoSyncModel::Phase::Kind;
using Action = PhotoSyncShown::Action;

QString whole(long long number) { return QString::number(number); }

QString finishedText(const PhotoSyncModel::Phase &phase) {
    if (phase.queued == 0)
        return QStringLiteral("Everything is up to date. ") + whole(phase.skipped) +
               QStringLiteral(" files were already on this computer.");
    return QStringLiteral("Copying ") + whole(phase.queued) + QStringLiteral(" new file") +
           (phase.queued == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" (") +
           Format::bytes(phase.bytes) + QStringLiteral("). ") + whole(phase.skipped) +
           QStringLiteral(" already on this computer. Progress is shown in Transfers.");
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
        return {Status::done, finishedText(phase), {done}};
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
