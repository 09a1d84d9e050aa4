/*
 * Keeps the snapshot that a transfers panel shows up to date and carries out the panel's commands.
 * A single cancellable loop calls `refresh`, sleeps for a time that depends on the queue, and
 * repeats. A change of phone or the start or end of copying replaces the loop, which refreshes
 * before its first sleep. `key` decides whose transfers are meant, for the snapshot, the retries,
 * cancelling and clearing alike. Commands go to the queue, whose effects come back through the
 * next snapshot.
 */
#include "app/ui/transfers/TransfersPanelModel.h"

#include "app/phones/ConnectedDevice.h"
#include "app/phones/ShownName.h"
#include "app/platform/Clock.h"
#include "app/platform/Notice.h"
#include "app/platform/NoticePresenter.h"
#include "app/transfers/TransferHistory.h"
#include "app/ui/transfers/TransfersPanelTexts.h"

#include <QTimer>

namespace corvane {

TransfersPanelModel::TransfersPanelModel(TransferManager &transfers, TransferHistory &history,
                                         QObject *parent)
    : QObject(parent), transfers_(transfers), history(history) {
    connect(&transfers_, &TransferManager::progressChanged, this, &TransfersPanelModel::progressChanged);
}

TransfersPanelModel::~TransfersPanelModel() { loopTask.cancel(); }

void TransfersPanelModel::setDevice(ConnectedDevice *device) {
    if (device == device_)
        return;
    // The keys are compared as well as the pointers: when a phone leaves but its away entry has
    // the same key, the same transfers are shown and the loop can run on. Listeners are still
    // told, since the device itself changed.
    const std::optional<QString> before = key();
    device_ = device;
    emit deviceChanged();
    if (key() != before)
        restartLoop();
}

void TransfersPanelModel::setAwayPhone(std::optional<AwayPhone> phone) {
    if (phone == away)
        return;
    const std::optional<QString> before = key();
    away = std::move(phone);
    emit deviceChanged();
    if (key() != before)
        restartLoop();
}

std::optional<QString> TransfersPanelModel::key() const {
    // A connected device wins over an away phone, so both may be set at the same time.
    if (device_ != nullptr)
        return device_->historyKey();
    if (away)
        return away->key;
    return std::nullopt;
}

QString TransfersPanelModel::phoneName() const {
    if (device_ != nullptr)
        return shownName(*device_);
    return away ? away->name : QString();
}

void TransfersPanelModel::start() {
    // Must be set before the call, as restartLoop does nothing while the model is not running.
    running = true;
    restartLoop();
}

void TransfersPanelModel::stop() {
    // Clearing the flag keeps a later phone change or progress signal from starting the loop
    // again.
    running = false;
    loopTask.cancel();
}

void TransfersPanelModel::restartLoop() {
    if (!running)
        return;
    // The old loop is cancelled first, so two loops never refresh side by side.
    loopTask.cancel();
    loopSawActive = transfers_.progress().active > 0;
    // The lambda only calls the static coroutine, whose parameters are copied into its own frame.
    // A coroutine lambda would read its captures from the lambda object, which may be gone after a
    // sleep.
    loopTask.start([model = QPointer(this)](std::stop_token stop) { return loop(model, std::move(stop)); });
}

void TransfersPanelModel::progressChanged() {
    // Compares only whether anything is active: going from 0 to 5 files restarts the loop, going
    // from 5 to 4 does not. Restarting on each signal would refresh far more often than the pauses
    // allow.
    if ((transfers_.progress().active > 0) != loopSawActive)
        restartLoop();
}

QCoro::Task<> TransfersPanelModel::loop(QPointer<TransfersPanelModel> model, std::stop_token stop) {
    // Tested again after each sleep, because the model may have been destroyed or the loop
    // cancelled meanwhile.
    while (model && !stop.stop_requested()) {
        model->refresh();
        co_await Clock::shared().sleep(refreshPause(model->transfers_), stop);
    }
}

mtpkit::Seconds TransfersPanelModel::refreshPause(const TransferManager &transfers) {
    // A running scan means the slow pace even while files are copied.
    if (transfers.lookingAt() || transfers.activeCount() <= 0)
        return slowPause;
    // Completed items count too, as they also fill the list: 1 active and 199 completed still give
    // 0.25 s, one more gives 3 s.
    return transfers.activeCount() + transfers.completedCount() <= quickUpTo ? quickPause : slowPause;
}

bool TransfersPanelModel::refresh() {
    TransfersSnapshot next = TransfersSnapshot::of(transfers_, history, key());
    // Equal snapshots are dropped here, so listeners do not rebuild the panel at each turn of the
    // loop.
    if (next.showsTheSameAs(snapshot_))
        return false;
    snapshot_ = std::move(next);
    emit snapshotChanged();
    return true;
}

void TransfersPanelModel::setPeriod(HistoryPeriod period) {
    if (period == period_)
        return;
    period_ = period;
    emit periodChanged();
}

std::vector<TransferEntry> TransfersPanelModel::entries() const {
    return TransferEntry::finished(snapshot_, period_, TransferHistory::isEnabled(), Clock::shared().now());
}

bool TransfersPanelModel::isPaused() const {
    // Without a connected device this is false, even if some phone is paused.
    return device_ != nullptr && transfers_.progress().pausedPhones.contains(device_->id());
}

void TransfersPanelModel::pause() {
    if (device_ == nullptr)
        transfers_.pause({});
    else
        transfers_.pause({device_->id()});
}

void TransfersPanelModel::resume() {
    if (device_ != nullptr)
        transfers_.resume({device_->id()});
}

void TransfersPanelModel::retry(const TransferManager::Item &item) {
    if (tellsPhoneAway())
        return;
    if (retry_)
        retry_(item);
}

void TransfersPanelModel::retryAll() {
    if (tellsPhoneAway())
        return;
    // Retrying changes the list: walk a copy.
    const std::vector<TransferManager::Item> items = transfers_.items();
    // Read once before the loop, so every item is matched against the same phone even if a retry
    // changes what is shown.
    const std::optional<QString> phone = key();
    for (const TransferManager::Item &item : items)
        if (item->state().kind == TransferItem::State::Kind::failed &&
            (!phone || item->deviceKey() == *phone) && retry_)
            retry_(item);
}

bool TransfersPanelModel::tellsPhoneAway() const {
    // True tells the caller to give up the retry. A panel that shows every phone has no away phone
    // set and carries on.
    if (device_ != nullptr || !away)
        return false;
    // Its copies would wait for nothing that shows: say what they wait for.
    const Notice::AboutPhone about(away->key);
    Notice::presenter().post(away->name + QStringLiteral(" is not connected"),
                             QStringLiteral("Plug the phone in and unlock it, then retry its transfers."), {},
                             {QStringLiteral("OK")}, Notice::Style::info, {});
    return true;
}

void TransfersPanelModel::cancel(const TransferManager::Item &item) { transfers_.cancel(item); }

void TransfersPanelModel::requestCancelAll() {
    // The phone shown when asked: by the time the question is answered it may have left,
    // and no phone would mean every phone.
    QTimer::singleShot(0, this, [this, phone = key()] { cancelAll(phone); });
}

void TransfersPanelModel::cancelAll(const std::optional<QString> &phone) {
    const int chosen = transfers_.chosenByHand(phone);
    // With no files chosen by hand, cancelling goes ahead without a question.
    if (chosen > 0) {
        const QPointer<TransfersPanelModel> alive(this);
        // Declared outside the `if` so that it lives until the question has been answered.
        std::optional<Notice::AboutPhone> about;
        if (phone)
            about.emplace(*phone);
        const int answer = Notice::presenter().show(
            QStringLiteral("Cancel all transfers?"), TransfersPanelTexts::cancelAllMessage(chosen), {},
            {QStringLiteral("Cancel All"), QStringLiteral("Keep Copying")}, Notice::Style::warning, nullptr);
        // The question ran an event loop of its own, in which the panel may have gone.
        if (alive == nullptr || answer != 0)
            return;
    }
    transfers_.cancelAll(phone);
}

void TransfersPanelModel::clear(const std::set<QUuid> &ids) {
    transfers_.remove(ids);
    // History is kept per phone, so without a key only the queue's list is cleared.
    if (const std::optional<QString> phone = key())
        history.remove(ids, *phone);
    // Shows the result at once, where the loop could take up to 3 s; it comes after both removals
    // so that the new snapshot lacks the entries.
    refresh();
}

} // namespace corvane
