#pragma once

#include <QToolButton>

#include "app/transfers/TransferManager.h"

#include <functional>
#include <vector>

namespace corvane {

class ConnectedDevice;

// The transfers toggle of a browser window's toolbar: "Transfers" with its symbol, and a
// small red dot over its corner while something of the window's phones is being copied, a
// scan looks for what to copy on one of them, or a failed copy of theirs can be tried again;
// in a window without a phone, of any phone, as its panel then shows every phone. It reads
// only the queue's counters.
class TransfersButtonLabel : public QToolButton {
    Q_OBJECT

public:
    static bool showsBadge(const TransferManager::Progress &progress);

    // The phones of the window.
    using Phones = std::function<std::vector<ConnectedDevice *>()>;

    TransfersButtonLabel(TransferManager &transfers, Phones phones, QWidget *parent = nullptr);

    bool hasBadge() const { return badge; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    TransferManager &transfers;
    Phones phones;
    bool badge = false;
};

} // namespace corvane
