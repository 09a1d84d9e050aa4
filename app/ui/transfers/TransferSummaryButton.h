#pragma once

#include <QAbstractButton>
#include <QPointer>

#include <functional>

class QLabel;

class QProgressBar;

namespace corvane {

class ElidedLabel;
class Popover;
class TransferManager;
class TransferPeek;

// The foot of a window's sidebar while files are copied or a scan looks for what to copy:
// a title, a progress bar and what the scan is doing. Clicking it opens the peek with the
// counts behind it. It reads only the queue's published progress, so its cost does not
// grow with the queue; it takes no room when there is nothing to say.
class TransferSummaryButton : public QAbstractButton {
    Q_OBJECT

public:
    // `showTransfers` opens the transfers panel of this window.
    TransferSummaryButton(TransferManager &transfers, std::function<void()> showTransfers,
                          QWidget *parent = nullptr);

    // The open peek, if any.
    TransferPeek *peek() const;
    void togglePeek();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    TransferManager &transfers;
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
