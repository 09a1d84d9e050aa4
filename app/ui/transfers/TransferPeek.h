#pragma once

#include <QWidget>

#include "app/transfers/TransferManager.h"

#include <functional>

class QGridLayout;
class QLabel;
class QPushButton;

namespace corvane {

// The peek behind the sidebar's transfer summary: what is already here, still to copy and
// copied, the speed, when copying should end and how long that is, and buttons to pause
// or resume all copying and to show the transfers panel.
class TransferPeek : public QWidget {
    Q_OBJECT

public:
    static constexpr int minimumWidth = 260;

    TransferPeek(TransferManager::Progress progress, TransferManager &transfers,
                 std::function<void()> showTransfers, QWidget *parent = nullptr);

    // Shows a newer snapshot in place.
    void setProgress(TransferManager::Progress progress);

private:
    void display();
    // Pause or resume every phone, as the snapshot shown says.
    void pauseOrResume();

    TransferManager::Progress progress;
    TransferManager &transfers;
    QLabel *headline = nullptr;
    QGridLayout *grid = nullptr;
    QPushButton *pause = nullptr;
};

} // namespace corvane
