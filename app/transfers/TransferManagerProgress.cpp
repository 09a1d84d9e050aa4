#include "app/transfers/TransferManager.h"

#include "app/platform/Clock.h"
#include "app/platform/Describe.h"
#include "app/platform/DeveloperLog.h"

#include <algorithm>

namespace corvane {

bool TransferManager::lightLoad() const {
    return !lookingAt_ && activeCount_ > 0 && activeCount_ + completedCount_ <= lightLoadItems;
}

void TransferManager::publishProgress() {
    // What a paused or resumed download already holds counts as copied, also before its
    // run has reported where it carries on from.
    std::uint64_t runningBytes = 0;
    for (const Item &item : running_)
        runningBytes += std::max(item->transferredBytes(), item->keptBytes());
    for (const Item &item : partlyHere)
        runningBytes += item->keptBytes();
    const std::uint64_t doneBytes = completedBytes_ + runningBytes;
    const std::uint64_t total = pendingBytes_ + alreadyBytes + completedBytes_;
    const std::uint64_t processed = alreadyBytes + completedBytes_ + runningBytes;

    Progress next;
    next.active = activeCount_;
    next.activeBytes = pendingBytes_;
    next.doneBytes = doneBytes;
    // A file that grew while it was copied cannot take the share past the whole.
    next.fraction = total > 0 ? std::min(double(processed) / double(total), 1.0) : 0;
    if (!running_.empty())
        next.folder = folderName(*running_.front());
    next.hasRetryable = retryableCount_ > 0;
    next.looking = lookingAt_;
    next.copied = completedCount_;
    next.alreadyFiles = alreadyFiles;
    next.alreadyBytes = alreadyBytes;
    next.pausedPhones = pausedPhones_;

    const mtpkit::Date now = Clock::shared().now();
    speedSamples.emplace_back(now, doneBytes);
    const mtpkit::Date windowStart = now - std::chrono::duration_cast<mtpkit::Date::duration>(speedWindow);
    while (speedSamples.front().first < windowStart)
        speedSamples.pop_front();
    // No speed is shown while idle or paused; a new measurement starts afresh.
    if (activeCount_ == 0 || !pausedPhones_.empty())
        speedSamples.clear();
    if (!speedSamples.empty()) {
        const auto &[firstAt, firstBytes] = speedSamples.front();
        const auto &[lastAt, lastBytes] = speedSamples.back();
        const double seconds = mtpkit::Seconds(lastAt - firstAt).count();
        if (seconds >= speedWarmUp.count() && lastBytes > firstBytes) {
            const double speed = double(lastBytes - firstBytes) / seconds;
            const std::uint64_t batch = pendingBytes_ + completedBytes_;
            const std::uint64_t remaining = batch - std::min(batch, doneBytes);
            next.bytesPerSecond = speed;
            next.finishesAt = now + std::chrono::duration_cast<mtpkit::Date::duration>(
                                        mtpkit::Seconds(double(remaining) / speed));
        }
    }

    setProgress(std::move(next));
    if ((activeCount_ > 0 || lookingAt_) && !progressTask)
        progressTask = tick(QPointer<TransferManager>(this));
}

QCoro::Task<> TransferManager::tick(QPointer<TransferManager> manager) {
    try {
        while (manager && (manager->activeCount_ > 0 || manager->lookingAt_)) {
            co_await Clock::shared().sleep(manager->lightLoad() ? lightTick : heavyTick);
            if (!manager)
                co_return;
            manager->publishProgress();
        }
    } catch (...) {
        qCWarning(logTransfers).noquote()
            << "The progress ticker ended with an error:" << describe(std::current_exception());
    }
    if (manager)
        manager->progressTask.reset();
}

void TransferManager::setLooking(std::optional<QString> text, std::optional<std::uint64_t> device) {
    lookingAt_ = std::move(text);
    if (!lookingAt_) {
        lookingDevice.reset();
        // The batch ends with the scan when nothing else is active.
        if (activeCount_ == 0) {
            pendingBytes_ = 0;
            completedBytes_ = 0;
            alreadyFiles = 0;
            alreadyBytes = 0;
        }
    } else if (device) {
        lookingDevice = device;
    }
    publishProgress();
}

void TransferManager::setAlreadyPresent(int files, std::uint64_t bytes) {
    alreadyFiles = files;
    alreadyBytes = bytes;
}

QUuid TransferManager::registerScan(std::uint64_t device, std::function<void()> stop) {
    const QUuid id = QUuid::createUuid();
    scans[device][id] = std::move(stop);
    return id;
}

void TransferManager::endScan(const QUuid &id, std::uint64_t device) {
    const auto found = scans.find(device);
    if (found == scans.end())
        return;
    found->second.erase(id);
    if (found->second.empty())
        scans.erase(found);
}

} // namespace corvane
