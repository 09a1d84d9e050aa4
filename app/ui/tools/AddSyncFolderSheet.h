#pragma once

#include <QPointer>
#include <QString>

#include "app/phones/ConnectedDevice.h"
#include "app/ui/kit/ToolSheet.h"

#include <optional>

namespace corvane {

// The sheet that adds a folder pair for a phone, preset to a phone folder when given one.
// The phone is held weakly: it may be unplugged while the sheet is open.
class AddSyncFolderSheet : public ToolSheet {
    Q_OBJECT

public:
    AddSyncFolderSheet(ConnectedDevice &device, std::optional<QString> phonePath, QWidget *parent = nullptr);

    const QPointer<ConnectedDevice> &device() const { return device_; }
    const std::optional<QString> &phonePath() const { return phonePath_; }

private:
    QPointer<ConnectedDevice> device_;
    std::optional<QString> phonePath_;
};

} // namespace corvane
