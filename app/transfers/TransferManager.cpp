#include "app/transfers/TransferManager.h"

#include "app/phones/ConnectedDevice.h"
#include "app/phones/Prefs.h"
#include "app/platform/Convert.h"
#include "app/platform/Describe.h"
#include "app/platform/MountWatcher.h"
#include "app/transfers/PartialJournal.h"
#include "app/transfers/TransferAttempt.h"

#include "MTPKit/runtime/CancellationError.h"
#include "MTPKit/runtime/MTPError.h"

#include <algorithm>
#include <unordered_set>

namespace corvane {

using State = TransferItem::State;

namespace {

bool isActive(const std::optional<State> &state) { return state && state->isActive(); }

bool is(const std::optional<State> &state, State::Kind kind) { return state && state->kind == kind; }

// A burst of journal changes is written once, this long after the first.
constexpr mtpkit::Seconds journalDelay{0.5};

} // namespace

TransferManager::TransferManager(std::shared_ptr<PartialJournal> journal, VolumeRoots roots, QObject *parent)
    : QObject(parent),
      journal_(journal ? std::move(journal)
                       : std::make_shared<PartialJournal>(std::nullopt, QUuid::createUuid(), std::nullopt,
                                                          journalDelay, PartialJournal::eventLog(), roots)),
      roots(std::move(roots)) {}

TransferManager::~TransferManager() = default;

void TransferManager::setAttempt(std::shared_ptr<TransferAttempt> attempt) {
    this->attempt = std::move(attempt);
}

void TransferManager::add(const Item &item) {
    item->setDrive(drive(*item));
    if (ConnectedDevice *phone = deviceLookup ? deviceLookup(item->deviceID()) : nullptr) {
        item->setDeviceKey(phone->historyKey());
        if (item->deviceName().isEmpty())
            item->setDeviceName(phone->nickname().value_or(phone->name()));
    }
    items_.push_back(item);
    item->manager = this;
    emit itemsChanged();
    stateChanged(item, std::nullopt, item->state());
    startWorker(item->deviceID());
}

std::optional<MacDrive> TransferManager::drive(const TransferItem &item) {
    std::optional<std::filesystem::path> file = item.source();
    if (item.direction == TransferItem::Direction::download) {
        file = item.exactDestination();
        if (!file)
            file = item.destinationFolder().value_or(Prefs::downloadFolderURL()) /
                   Convert::toPath(item.name).relative_path();
    }
    if (!file)
        return std::nullopt;
    const std::filesystem::path folder = file->parent_path();
    const QString key = Convert::fromPath(folder);
    if (const auto known = driveOfFolder.find(key); known != driveOfFolder.end())
        return known->second;
    std::optional<MacDrive> found = MacDrive::of(folder, roots);
    driveOfFolder.emplace(key, found);
    return found;
}

void TransferManager::stateChanged(const Item &item, const std::optional<State> &from,
                                   const std::optional<State> &to) {
    const std::uint64_t size = item->totalBytes();
    const auto lower = [](std::uint64_t &total, std::uint64_t by) { total -= std::min(by, total); };

    // Activity.
    const int change = isActive(to) - isActive(from);
    if (change != 0) {
        activeCount_ += change;
        Totals phone = activeByPhone[item->deviceKey()];
        phone.count += change;
        if (change > 0) {
            phone.bytes += size;
            pendingBytes_ += size;
        } else {
            lower(phone.bytes, size);
            lower(pendingBytes_, size);
        }
        if (phone.count <= 0)
            activeByPhone.erase(item->deviceKey());
        else
            activeByPhone[item->deviceKey()] = phone;
    }

    // Completed items of the batch and of the list.
    if (is(from, State::Kind::completed)) {
        lower(completedBytes_, size);
        completedCount_ = std::max(completedCount_ - 1, 0);
        --completedInList_;
    }
    if (is(to, State::Kind::completed)) {
        completedBytes_ += size;
        ++completedCount_;
        ++completedInList_;
    }

    // The first active item of an idle manager starts a new batch.
    if (change > 0 && activeCount_ == 1 && running_.empty() && !lookingAt_)
        completedCount_ = 0;

    if (item->object() || item->source()) {
        const bool wasFailed = is(from, State::Kind::failed);
        const bool isFailed = is(to, State::Kind::failed);
        retryableCount_ += isFailed - wasFailed;
    }

    if (is(from, State::Kind::running))
        std::erase(running_, item);
    if (is(from, State::Kind::queued))
        std::erase(partlyHere, item);

    if (to) {
        switch (to->kind) {
        case State::Kind::queued:
            item->runToken.reset();
            queues[item->deviceID()].push_back(item);
            if (item->partialDownload())
                partlyHere.push_back(item);
            break;
        case State::Kind::running:
            running_.push_back(item);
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

    // Batch end: the byte totals go, the count of copied files stays until the next batch.
    if (activeCount_ == 0 && !lookingAt_) {
        pendingBytes_ = 0;
        completedBytes_ = 0;
        alreadyFiles = 0;
        alreadyBytes = 0;
    }

    if ((progress_.active > 0) != (activeCount_ > 0) || progress_.hasRetryable != (retryableCount_ > 0))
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

void TransferManager::setProgress(Progress progress) {
    if (progress == progress_)
        return;
    progress_ = std::move(progress);
    emit progressChanged();
}

TransferItem::State TransferManager::state(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const mtpkit::CancellationError &) {
        return State::cancelled();
    } catch (const mtpkit::MTPError &mtpError) {
        if (mtpError.kind() == mtpkit::MTPError::Kind::cancelled)
            return State::cancelled();
    } catch (...) {
    }
    return State::failed(describe(error));
}

QString TransferManager::folderName(const TransferItem &item) {
    if (item.group())
        return *item.group();
    const QStringList parts = item.phonePath().split('/', Qt::SkipEmptyParts);
    return parts.size() < 2 ? item.name : parts[parts.size() - 2];
}

const std::vector<TransferManager::Item> *TransferManager::queue(std::uint64_t device) const {
    const auto found = queues.find(device);
    return found == queues.end() ? nullptr : &found->second;
}

std::size_t TransferManager::head(std::uint64_t device) const {
    const auto found = heads.find(device);
    return found == heads.end() ? 0 : found->second;
}

} // namespace corvane
