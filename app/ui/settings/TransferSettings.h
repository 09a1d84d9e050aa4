#pragma once

#include <QPointer>

#include "app/ui/kit/AlertDialog.h"
#include "app/ui/settings/SettingsPane.h"

namespace corvane {

// The Transfers tab: resuming, copying without asking and the transfer history, which
// "Clear History…" clears for every phone once the user confirms.
class TransferSettings : public SettingsPane {
    Q_OBJECT

public:
    explicit TransferSettings(QWidget *parent = nullptr);

    // The confirmation of "Clear History…" while it shows.
    AlertDialog *clearHistoryConfirmation() const { return confirmation; }

private:
    void confirmClearHistory();

    QPointer<AlertDialog> confirmation;
};

} // namespace corvane
