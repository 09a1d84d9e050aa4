#pragma once

#include <QToolButton>

#include "app/transfers/TransferManager.h"

namespace corvane {

// The transfers toggle of a browser window's toolbar: "Transfers" with its symbol, and a
// small red dot over its corner while something is being copied, a scan looks for what to
// copy, or a failed copy can be tried again. It reads only the queue's published progress.
class TransfersButtonLabel : public QToolButton {
    Q_OBJECT

public:
    static bool showsBadge(const TransferManager::Progress &progress);

    explicit TransfersButtonLabel(TransferManager &transfers, QWidget *parent = nullptr);

    bool hasBadge() const { return badge; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    TransferManager &transfers;
    bool badge = false;
};

} // namespace corvane
