#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include "app/appmodel/AwayPhone.h"
#include "app/phones/ConnectedDevice.h"
#include "app/platform/StoredTask.h"
#include "app/transfers/HistoryPeriod.h"
#include "app/ui/transfers/TransferEntry.h"
#include "app/ui/transfers/TransfersSnapshot.h"

#include "MTPKit/codec/Date.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <stop_token>

namespace corvane {

class TransferHistory;

// What the transfers panel of one window shows and does. It does not follow the items:
// while started, a loop on the shared clock builds a snapshot of the panel's phone and
// publishes it only when it differs from the one shown, every 0.25 s while a small batch
// copies and every 3 s otherwise. The loop starts again at once when the phone changes or
// copying starts or ends. Main thread only.
class TransfersPanelModel : public QObject {
    Q_OBJECT

public:
    using Retry = std::function<void(const TransferManager::Item &item)>;

    static constexpr mtpkit::Seconds quickPause{0.25};
    static constexpr mtpkit::Seconds slowPause{3.0};
    // Items active and completed in the batch beyond which the loop slows down.
    static constexpr int quickUpTo = 200;

    TransfersPanelModel(TransferManager &transfers, TransferHistory &history, QObject *parent = nullptr);
    ~TransfersPanelModel() override;

    // The phone whose transfers are shown; none shows every phone's queue and no history.
    void setDevice(ConnectedDevice *device);
    ConnectedDevice *device() const { return device_; }
    // Without a device: the unplugged phone whose waiting copies are shown.
    void setAwayPhone(std::optional<AwayPhone> phone);
    std::optional<QString> key() const;
    // The name of the phone shown; empty when the panel shows every phone.
    QString phoneName() const;

    // Puts a failed item back in the queue.
    void setRetry(Retry retry) { retry_ = std::move(retry); }

    // Runs the refresh loop until stop().
    void start();
    void stop();

    const TransfersSnapshot &snapshot() const { return snapshot_; }
    // Builds a snapshot and publishes it when it differs; true when it was published.
    bool refresh();
    // How long the loop waits after a refresh, given what the queue is doing now.
    static mtpkit::Seconds refreshPause(const TransferManager &transfers);

    HistoryPeriod period() const { return period_; }
    void setPeriod(HistoryPeriod period);
    // The finished entries of the period shown now.
    std::vector<TransferEntry> entries() const;

    // The phone's copying is paused (and it has something in progress to resume).
    bool isPaused() const;
    void pause();
    void resume();
    // Both say instead that the phone is not connected when the panel shows an unplugged
    // phone's copies.
    void retry(const TransferManager::Item &item);
    // Every failed item of the phone shown (of every phone when none is).
    void retryAll();
    void cancel(const TransferManager::Item &item);
    // Asks first when files chosen by hand would be lost, then cancels every active item
    // of the phone shown now, even when it leaves meanwhile. Runs from a queued call,
    // never inside the caller.
    void requestCancelAll();
    // Removes exactly the entries with these IDs: finished items from the queue's list, and
    // their records (a shown item's too) from the phone's history.
    void clear(const std::set<QUuid> &ids);

signals:
    void snapshotChanged();
    void periodChanged();
    void deviceChanged();

private:
    void restartLoop();
    // Tells, when the panel shows an unplugged phone, that it is not connected.
    bool tellsPhoneAway() const;
    void progressChanged();
    void cancelAll(const std::optional<QString> &phone);
    static QCoro::Task<> loop(QPointer<TransfersPanelModel> model, std::stop_token stop);

    TransferManager &transfers_;
    TransferHistory &history;
    QPointer<ConnectedDevice> device_;
    std::optional<AwayPhone> away;
    Retry retry_;
    TransfersSnapshot snapshot_;
    HistoryPeriod period_ = HistoryPeriod::today;
    StoredTask loopTask;
    bool running = false;
    // Whether copying was going on when the loop last started.
    bool loopSawActive = false;
};

} // namespace corvane
