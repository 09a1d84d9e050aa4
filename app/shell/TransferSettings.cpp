/*
 * Fills the settings pane with three switches, each added with its settings key, a starting value
 * and its texts.
 */
#include "app/shell/TransferSettings.h"

namespace corvane {

TransferSettings::TransferSettings(QWidget *parent) : SettingsPane(parent) {
    setObjectName(QStringLiteral("transfers"));
    addToggle(
        QStringLiteral("resumeTransfers"), true, QStringLiteral("Resume interrupted transfers"),
        QStringLiteral("When a phone is unplugged during a transfer, continue when it is connected again."));
    // This key is not among LegacyMigration's keys, so unlike the other two it is not taken over
    // from the earlier product.
    addToggle(
        QStringLiteral("copyWithoutAsking"), false, QStringLiteral("Copy without asking"),
        QStringLiteral("When a phone connects, Back Up Photos and Auto Folder Copy start at once, without "
                       "first showing what they found."));
    addToggle(QStringLiteral("rememberTransferHistory"), true, QStringLiteral("Remember transfer history"));
}

} // namespace corvane
