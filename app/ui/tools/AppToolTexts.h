#pragma once

#include <QString>
#include <QStringList>

#include "app/appbackup/AppBackupModel.h"
#include "app/appbackup/RestoreAppsModel.h"

#include <vector>

namespace corvane {

// The words and buttons of the Back Up Apps and Restore Apps sheets, by the phase their
// model is in.
namespace AppToolTexts {

// "1 file", else the number and " files".
QString files(long long count);

// The status line of Back Up Apps; empty when it shows none.
QString backupStatus(const AppBackupModel::Phase &phase, long long filesChecked);
// "Not on this phone: …" for the apps missing, empty when none is.
QString missingLine(const std::vector<BackupApp> &missing);
// The buttons of Back Up Apps, leading to trailing; the last is the default one.
QStringList backupButtons(const AppBackupModel::Phase &phase);

// The status line of Restore Apps; empty when it shows none.
QString restoreStatus(const RestoreAppsModel::Phase &phase, long long filesChecked);
// What an app of the backup holds: "12 files, 3 MB".
QString holds(const RestoreAppsModel::Available &app);
// The buttons of Restore Apps' chooser, leading to trailing; the last is the default one,
// but for "Stop", which no key presses.
// `guided` when an enabled app has steps in the guide.
QStringList restoreButtons(const RestoreAppsModel::Phase &phase, bool guided);

} // namespace AppToolTexts

} // namespace corvane
