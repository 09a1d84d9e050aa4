#include "app/transfers/TransferManager.h"

#include "app/transfers/TransferHost.h"

#include "app/phones/ConnectedDevice.h"
#include "app/platform/Cancellation.h"
#include "app/platform/Describe.h"
#include "app/transfers/PartialJournal.h"
#include "app/transfers/TransferAttempt.h"
#include "app/transfers/detail/DestinationReservations.h"
#include "app/transfers/detail/DriveWatch.h"
#include "app/transfers/detail/ProgressPublisher.h"
#include "app/transfers/detail/TransferQueue.h"

#include <algorithm>
#include <unordered_set>

namespace corvane {

using State = TransferItem::State;

namespace {

bool is(const std::optional<State> &state, State::Kind kind) { return state && state->kind == kind; }

// A burst of journal changes is written once, this long after the first.
constexpr mtpkit::Seconds journalDelay{0.5};

} // namespace

TransferManager::TransferManager(std::shared_ptr<PartialJournal> journal, VolumeRoots roots, QObject *parent)
    : QObject(parent),
      journal_(journal ? std::move(journal)
                       : std::make_shared<PartialJournal>(std::nullopt, QUuid::createUuid(), std::nullopt,
                                                          journalDelay, PartialJournal::eventLog(), roots)),
      queue_(std::make_unique<TransferQueue>(
          [this](Item item, std::stop_token laneStop) { return run(std::move(item), std::move(laneStop)); })),
      publisher(std::make_unique<ProgressPublisher>(queue_->paused())),
      reservations(std::make_unique<DestinationReservations>()),
      drives(std::make_unique<DriveWatch>(*this, std::move(roots))) {
    connect(publisher.get(), &ProgressPublisher::changed, this, &TransferManager::progressChanged);
}

TransferManager::~TransferManager() = default;

void TransferManager::setAttempt(std::shared_ptr<TransferAttempt> attempt) {
    this->attempt = std::move(attempt);
}

void TransferManager::add(const Item &item) {
    item->setDrive(drive(*item));
    if (ConnectedDevice *phone = this->phone(item->deviceID())) {
        item->setDeviceKey(phone->historyKey());
        if (item->deviceName().isEmpty())
            item->setDeviceName(phone->nickname().value_or(phone->name()));
    }
    items_.push_back(item);
    item->manager = this;
    emit itemsChanged();
    stateChanged(item, std::nullopt, item->state());
    queue_->startWorker(item->deviceID());
}

std::optional<MacDrive> TransferManager::drive(const TransferItem &item) { return drives->drive(item); }

void TransferManager::watchDrives() { drives->watch(); }

void TransferManager::driveUnmounted() { drives->unmounted(); }

void TransferManager::driveMounted() { drives->mounted(); }

void TransferManager::stateChanged(const Item &item, const std::optional<State> &from,
                                   const std::optional<State> &to) {
    publisher->count(item, from, to);
    if (is(from, State::Kind::completed))
        --completedInList_;
    if (is(to, State::Kind::completed))
        ++completedInList_;
    if (to) {
        switch (to->kind) {
        case State::Kind::queued:
            item->runToken.reset();
            queue_->push(item);
            break;
        case State::Kind::running:
            break;
        case State::Kind::completed:
        case State::Kind::cancelled:
        case State::Kind::failed:
            if (!from || from->isActive())
                finishedLog_.push_back(item);
            break;
        }
    }
    if (completedInList_ > trimAboveCompleted)
        trimCompleted();
    if (publisher->stale())
        publishProgress();
}

void TransferManager::trimCompleted() {
    int excess = completedInList_ - trimKeepsCompleted;
    if (excess <= 0)
        return;
    std::unordered_set<const TransferItem *> trimmed;
    for (const Item &item : finishedLog_) {
        if (excess <= 0)
            break;
        if (item->state().kind != State::Kind::completed || item->manager != this)
            continue;
        item->manager = nullptr;
        trimmed.insert(item.get());
        --excess;
    }
    completedInList_ -= static_cast<int>(trimmed.size());
    std::vector<Item> kept = items_;
    std::erase_if(kept, [&](const Item &item) { return trimmed.contains(item.get()); });
    setItems(std::move(kept));
    std::erase_if(finishedLog_, [](const Item &item) { return item->manager == nullptr; });
}

void TransferManager::setItems(std::vector<Item> items) {
    items_ = std::move(items);
    emit itemsChanged();
}

ConnectedDevice *TransferManager::phone(std::uint64_t device) const {
    return host_ ? host_->device(device) : nullptr;
}

void TransferManager::reportFinished(const Item &item) {
    if (host_)
        host_->itemFinished(item);
}

TransferItem::State TransferManager::state(std::exception_ptr error) {
    return isCancellation(error) ? State::cancelled() : State::failed(describe(error));
}

QString TransferManager::folderName(const TransferItem &item) {
    if (item.group())
        return *item.group();
    const QStringList parts = item.phonePath().split('/', Qt::SkipEmptyParts);
    return parts.size() < 2 ? item.name : parts[parts.size() - 2];
}

const std::vector<TransferManager::Item> *TransferManager::queue(std::uint64_t device) const {
    return queue_->queue(device);
}

std::size_t TransferManager::head(std::uint64_t device) const { return queue_->head(device); }

bool TransferManager::hasWorker(std::uint64_t device) const { return queue_->hasWorker(device); }

const std::set<std::uint64_t> &TransferManager::pausedPhones() const { return queue_->paused(); }

const TransferManager::Progress &TransferManager::progress() const { return publisher->progress(); }

int TransferManager::activeCount() const { return publisher->activeCount(); }

int TransferManager::retryableCount() const { return publisher->retryableCount(); }

std::uint64_t TransferManager::pendingBytes() const { return publisher->pendingBytes(); }

int TransferManager::completedCount() const { return publisher->completedCount(); }

std::uint64_t TransferManager::completedBytes() const { return publisher->completedBytes(); }

const std::vector<TransferManager::Item> &TransferManager::running() const { return publisher->running(); }

const std::optional<QString> &TransferManager::lookingAt() const { return publisher->looking(); }

} // namespace corvane
