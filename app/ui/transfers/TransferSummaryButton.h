#pragma once

#include <QAbstractButton>
#include <QPointer>

#include "app/transfers/TransferManager.h"

#include <cstdint>
#include <functional>
#include <set>
#include <vector>

class QLabel;

class QProgressBar;

namespace corvane {

class ElidedLabel;
class ConnectedDevice;
class Popover;
class TransferPeek;

// The foot of a window's sidebar while files of the window's phones are copied or a scan
// looks for what to copy on one of them: a title, a progress bar and what the scan is
// doing. Clicking it opens the peek with the counts behind it. It reads only the queue's
// counters of those phones, so its cost does not grow with the queue; it takes no room
// when there is nothing to say. Other windows' phones are not its business.
class TransferSummaryButton : public QAbstractButton {
    Q_OBJECT

public:
    // The phones of the window.
    using Phones = std::function<std::vector<ConnectedDevice *>()>;

    // `showTransfers` opens the transfers panel of this window.
    TransferSummaryButton(TransferManager &transfers, Phones phones, std::function<void()> showTransfers,
                          QWidget *parent = nullptr);

    // The open peek, if any.
    TransferPeek *peek() const;
    void togglePeek();
    // Shows the progress of the window's phones now: after a publication, or when the
    // window's phones changed.
    void refresh();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TransferManager::Progress progress() const;
    std::set<std::uint64_t> phoneIDs() const;

    TransferManager &transfers;
    Phones phones;
    std::function<void()> showTransfers;
    ElidedLabel *title = nullptr;
    QLabel *copied = nullptr;
    QProgressBar *bar = nullptr;
    QLabel *percent = nullptr;
    ElidedLabel *still = nullptr;
    QPointer<Popover> popover;
    QPointer<TransferPeek> peek_;
};

} // namespace corvane
