#pragma once

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include "app/ui/transfers/TransferEntry.h"

#include <functional>
#include <map>
#include <vector>

class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace corvane {

class AlertDialog;
class ConnectedDevice;
class EmptyStateView;
class HistoryRow;
class TransferHistory;
class TransferManager;
class TransferRow;
class TransfersPanelModel;

// The transfers panel beside a window's files: what is being copied to and from the
// window's phone, and what finished in a chosen period, with Retry All, Pause or Resume,
// Cancel All and Clear…. It redraws only when its model publishes a new snapshot, and
// keeps each item's row for as long as the item is listed.
class TransfersView : public QWidget {
    Q_OBJECT

public:
    // `hide` closes the panel in its window.
    TransfersView(TransferManager &transfers, TransferHistory &history, std::function<void()> hide,
                  QWidget *parent = nullptr);
    ~TransfersView() override;

    TransfersPanelModel &model() const { return *model_; }
    // The window's phone; none lists every phone's queue.
    void setDevice(ConnectedDevice *device);

    // The rows shown now, in order (a TransferRow or a HistoryRow each).
    QList<QWidget *> rows() const;
    // The Clear question while it is open.
    AlertDialog *clearQuestion() const;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QWidget *makeHeader(std::function<void()> hide);
    void updateHeader();
    void rebuild();
    TransferRow *rowFor(const TransferManager::Item &item);
    HistoryRow *rowFor(const TransferRecord &record);
    QLabel *sectionHeader(const QString &title, int spaceAbove);
    void confirmClear();

    TransfersPanelModel *model_;
    std::vector<TransferEntry> shown;

    QPushButton *retryAll = nullptr;
    QPushButton *pauseButton = nullptr;
    QPushButton *resumeButton = nullptr;
    QPushButton *cancelAll = nullptr;
    QPushButton *clear = nullptr;
    QLabel *toGo = nullptr;
    QComboBox *periods = nullptr;
    QLabel *phoneName = nullptr;

    QStackedWidget *content = nullptr;
    EmptyStateView *empty = nullptr;
    QScrollArea *scroll = nullptr;
    QWidget *list = nullptr;
    QVBoxLayout *listLayout = nullptr;
    QLabel *inProgress = nullptr;
    QLabel *moreWaiting = nullptr;
    QLabel *periodHeader = nullptr;
    std::map<const TransferItem *, TransferRow *> liveRows;
    std::map<QUuid, HistoryRow *> historyRows;
    std::vector<QFrame *> dividers;
    QPointer<AlertDialog> question;
};

} // namespace corvane
