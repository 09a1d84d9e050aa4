#pragma once

#include "app/shell/SettingsPane.h"

namespace corvane {

// The Transfers tab: resuming, copying without asking and the transfer history.
class TransferSettings : public SettingsPane {
    Q_OBJECT

public:
    explicit TransferSettings(QWidget *parent = nullptr);
};

} // namespace corvane
