#pragma once

#include <QWidget>

#include "app/transfers/TransferManager.h"

#include <cstdint>
#include <functional>
#include <set>

class QGridLayout;
class QLabel;
class QPushButton;

namespace corvane {

// The peek behind the sidebar's transfer summary: what is already here, still to copy and
// copied, the speed, when copying should end and how long that is, and buttons to pause
// or resume the window's copying and to show the transfers panel.
class TransferPeek : public QWidget {
    Q_OBJECT

public:
    static constexpr int minimumWidth = 260;

    // `progress` is that of the window's phones, `phones` their IDs.
    TransferPeek(TransferManager::Progress progress, TransferManager &transfers,
                 std::set<std::uint64_t> phones, std::function<void()> showTransfers,
                 QWidget *parent = nullptr);

    // Shows a newer snapshot in place.
    void setProgress(TransferManager::Progress progress);

private:
    void display();
    // Pause the window's phones that copy or have copies waiting, or resume those paused,
    // as the snapshot shown says.
    void pauseOrResume();

    TransferManager::Progress progress;
    TransferManager &transfers;
    const std::set<std::uint64_t> phones;
    QLabel *headline = nullptr;
    QGridLayout *grid = nullptr;
    QPushButton *pause = nullptr;
};

} // namespace corvane
