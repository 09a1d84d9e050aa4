/*
 * Lays out the Transfers page and puts the clearing of the history behind a confirmation. The
 * button only opens the dialog; the history is cleared from the dialog's own destructive button.
 * The confirmation pointer links the two: it is set while a dialog exists and turns null when that
 * dialog is destroyed.
 */
#include "app/ui/settings/TransferSettings.h"

#include <QLabel>
#include <QPushButton>

#include "app/transfers/TransferHistory.h"

namespace corvane {

TransferSettings::TransferSettings(QWidget *parent) : SettingsPane(parent) {
    setObjectName(QStringLiteral("transfers"));
    addToggle(
        QStringLiteral("resumeTransfers"), true, QStringLiteral("Resume interrupted transfers"),
        QStringLiteral("When a phone is unplugged during a transfer, continue when it is connected again."));
    addToggle(
        QStringLiteral("copyWithoutAsking"), false, QStringLiteral("Copy without asking"),
        QStringLiteral("When a phone connects, Back Up Photos and Auto Folder Copy start at once, without "
                       "first showing what they found."));
    addToggle(QStringLiteral("rememberTransferHistory"), true, QStringLiteral("Remember transfer history"));
    auto *clear = new QPushButton(QStringLiteral("Clear History…"));
    clear->setObjectName(QStringLiteral("clearHistory"));
    connect(clear, &QPushButton::clicked, this, &TransferSettings::confirmClearHistory);
    addRow(SettingsPane::secondary(
               QStringLiteral("Each phone keeps its own history, shown in the Transfers panel.")),
           clear);
}

// Over the Settings window; one at a time.
void TransferSettings::confirmClearHistory() {
    // A further click while the dialog exists is ignored.
    if (confirmation != nullptr)
        return;
    // The parent is the whole Settings window, not this page.
    confirmation = new AlertDialog(
        QStringLiteral("Clear the transfer history of every phone?"),
        QStringLiteral("Files on the computer and on your phones are not affected."), window());
    // Deletion on close is what resets the pointer. Without it the check above would turn away
    // every later click.
    confirmation->setAttribute(Qt::WA_DeleteOnClose);
    confirmation->addButton(QStringLiteral("Clear History"), AlertDialog::Role::destructive,
                            [] { TransferHistory::shared().clearAll(); });
    confirmation->addButton(QStringLiteral("Cancel"), AlertDialog::Role::cancel);
    confirmation->open();
}

} // namespace corvane
