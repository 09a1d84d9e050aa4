/*
 * Builds the status lines and button titles of two sheets purely from the phase and counts passed
 * in, so nothing is stored here and equal input gives equal text. Both status functions go through
 * one template, which works because the two phase types share the names it reads: kind, message,
 * queued and bytes. Button lists are ordered, so a caller can rely on position as well as title.
 */
#include "app/ui/tools/AppToolTexts.h"

#include "app/platform/Format.h"

namespace corvane::AppToolTexts {

// Only exactly 1 takes the singular; zero reads "0 files".
QString files(long long count) {
    return count == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(count);
}

namespace {

// Both sheets say the same of a scan, a failure and a plan handed over; they differ in
// what they scan for and where the copies go. `handedOver` follows "Copying … (bytes)";
// `nothingToCopy` stands alone when every file was already there.
template <class Phase>
QString status(const Phase &phase, long long filesChecked, const QString &scanningFor,
               const QString &handedOver, const QString &nothingToCopy) {
    using Kind = typename Phase::Kind;
    if (phase.kind == Kind::scanning)
        return scanningFor + QStringLiteral("\u2026 %1 checked").arg(filesChecked);
    if (phase.kind == Kind::failed)
        return phase.message;
    // Scanning and failed have returned by now, so this leaves the phases before any scan, such as
    // ready or choosing, with an empty line.
    if (phase.kind != Kind::finished)
        return {};
    // A finished scan may hand over nothing; without this case the line would read "Copying 0
    // files".
    if (phase.queued == 0)
        return nothingToCopy;
    // With 3 files queued and 5 skipped, a backup reads "Copying 3 files (", the size, then "). 5
    // already on this computer. Progress is shown in Transfers."
    return QStringLiteral("Copying ") + files(phase.queued) + QStringLiteral(" (") +
           Format::bytes(phase.bytes) + u')' + handedOver;
}

} // namespace

QString backupStatus(const AppBackupModel::Phase &phase, long long filesChecked) {
    return status(
        phase, filesChecked, QStringLiteral("Looking for new files"),
        QStringLiteral(". %1 already on this computer. Progress is shown in Transfers.").arg(phase.skipped),
        QStringLiteral("Everything is up to date. %1 files were already on this computer.")
            .arg(phase.skipped));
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
    // A failed backup gets the same buttons as one not yet started, so it can be tried again from
    // the same sheet.
    case Kind::looking:
    case Kind::ready:
    case Kind::failed:
        break;
    }
    return {QStringLiteral("Cancel"), QStringLiteral("Back Up")};
}

QString restoreStatus(const RestoreAppsModel::Phase &phase, long long filesChecked) {
    return status(phase, filesChecked, QStringLiteral("Comparing with the phone"),
                  QStringLiteral(" to the phone. Progress is shown in Transfers."),
                  QStringLiteral("Nothing to copy: %1 files were already on the phone.").arg(phase.skipped));
}

QString holds(const RestoreAppsModel::Available &app) {
    return files(app.files) + QStringLiteral(", ") + Format::bytes(app.bytes);
}

QStringList restoreButtons(const RestoreAppsModel::Phase &phase, bool guided) {
    using Kind = RestoreAppsModel::Phase::Kind;
    // No default label: kinds left out would fall through to the choosing buttons below.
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
