#include "app/ui/tools/AppToolTexts.h"

#include "app/platform/Format.h"

namespace corvane::AppToolTexts {

QString files(long long count) {
    return count == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(count);
}

QString backupStatus(const AppBackupModel::Phase &phase, long long filesChecked) {
    using Kind = AppBackupModel::Phase::Kind;
    switch (phase.kind) {
    case Kind::looking:
    case Kind::ready:
        return {};
    case Kind::scanning:
        return QStringLiteral("Looking for new files\u2026 %1 checked").arg(filesChecked);
    case Kind::failed:
        return phase.message;
    case Kind::finished:
        if (phase.queued > 0)
            return QStringLiteral("Copying ") + files(phase.queued) + QStringLiteral(" (") +
                   Format::bytes(phase.bytes) +
                   QStringLiteral("). %1 already on this Mac. Progress is shown in Transfers.")
                       .arg(phase.skipped);
        return QStringLiteral("Everything is up to date. %1 files were already on this Mac.")
            .arg(phase.skipped);
    }
    return {};
}

QString missingLine(const std::vector<BackupApp> &missing) {
    if (missing.empty())
        return {};
    QStringList names;
    for (const BackupApp &app : missing)
        names.append(app.name);
    return QStringLiteral("Not on this phone: ") + names.join(QStringLiteral(", ")) + u'.';
}

QStringList backupButtons(const AppBackupModel::Phase &phase) {
    using Kind = AppBackupModel::Phase::Kind;
    switch (phase.kind) {
    case Kind::finished:
        return {QStringLiteral("Done")};
    case Kind::scanning:
        return {QStringLiteral("Stop"), QStringLiteral("Done")};
    case Kind::looking:
    case Kind::ready:
    case Kind::failed:
        break;
    }
    return {QStringLiteral("Cancel"), QStringLiteral("Back Up")};
}

QString restoreStatus(const RestoreAppsModel::Phase &phase, long long filesChecked) {
    using Kind = RestoreAppsModel::Phase::Kind;
    switch (phase.kind) {
    case Kind::choosing:
        return {};
    case Kind::scanning:
        return QStringLiteral("Comparing with the phone\u2026 %1 checked").arg(filesChecked);
    case Kind::failed:
        return phase.message;
    case Kind::finished:
        if (phase.queued > 0)
            return QStringLiteral("Copying ") + files(phase.queued) + QStringLiteral(" (") +
                   Format::bytes(phase.bytes) +
                   QStringLiteral(") to the phone. Progress is shown in Transfers.");
        return QStringLiteral("Nothing to copy: %1 files were already on the phone.").arg(phase.skipped);
    }
    return {};
}

QString holds(const RestoreAppsModel::Available &app) {
    return files(app.files) + QStringLiteral(", ") + Format::bytes(app.bytes);
}

QStringList restoreButtons(const RestoreAppsModel::Phase &phase, bool guided) {
    using Kind = RestoreAppsModel::Phase::Kind;
    switch (phase.kind) {
    case Kind::scanning:
        return {QStringLiteral("Stop")};
    case Kind::finished:
        return {QStringLiteral("Done")};
    case Kind::choosing:
    case Kind::failed:
        break;
    }
    return {QStringLiteral("Cancel"), guided ? QStringLiteral("Continue") : QStringLiteral("Restore")};
}

} // namespace corvane::AppToolTexts
