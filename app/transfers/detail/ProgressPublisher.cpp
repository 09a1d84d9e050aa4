#include "app/transfers/detail/ProgressPublisher.h"

#include "app/platform/Clock.h"
#include "app/platform/Describe.h"
#include "app/platform/DeveloperLog.h"

#include <algorithm>

namespace corvane {

using State = TransferItem::State;

namespace {

bool isActive(const std::optional<State> &state) { return state && state->isActive(); }

bool is(const std::optional<State> &state, State::Kind kind) { return state && state->kind == kind; }

void lower(std::uint64_t &total, std::uint64_t by) { total -= std::min(by, total); }

} // namespace

ProgressPublisher::ProgressPublisher(const std::set<std::uint64_t> &pausedPhones)
    : pausedPhones(pausedPhones) {}

ProgressPublisher::~ProgressPublisher() { tickerStop.request_stop(); }

void ProgressPublisher::count(const Item &item, const std::optional<State> &from,
                              const std::optional<State> &to) {
    const std::uint64_t size = item->totalBytes();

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

    // Completed items of the batch.
    if (is(from, State::Kind::completed)) {
        lower(completedBytes_, size);
        completedCount_ = std::max(completedCount_ - 1, 0);
    }
    if (is(to, State::Kind::completed)) {
        completedBytes_ += size;
        ++completedCount_;
    }

    // The first active item of an idle manager starts a new batch.
    if (change > 0 && activeCount_ == 1 && running_.empty() && !lookingAt)
        completedCount_ = 0;

    if (item->object() || item->source())
        retryableCount_ += is(to, State::Kind::failed) - is(from, State::Kind::failed);

    if (is(from, State::Kind::running))
        std::erase(running_, item);
    if (is(from, State::Kind::queued))
        std::erase(partlyHere, item);
    if (is(to, State::Kind::running))
        running_.push_back(item);
    if (is(to, State::Kind::queued) && item->partialDownload())
        partlyHere.push_back(item);

    // Batch end: the byte totals go, the count of copied files stays until the next batch.
    if (activeCount_ == 0 && !lookingAt)
        endBatch();
}

bool ProgressPublisher::stale() const {
    return (progress_.active > 0) != (activeCount_ > 0) || progress_.hasRetryable != (retryableCount_ > 0);
}

void ProgressPublisher::endBatch() {
    pendingBytes_ = 0;
    completedBytes_ = 0;
    alreadyFiles = 0;
    alreadyBytes = 0;
}

bool ProgressPublisher::lightLoad() const {
    return !lookingAt && activeCount_ > 0 &&
           activeCount_ + completedCount_ <= TransferManager::lightLoadItems;
}

void ProgressPublisher::publish() {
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
        next.folder = TransferManager::folderName(*running_.front());
    next.hasRetryable = retryableCount_ > 0;
    next.looking = lookingAt;
    next.copied = completedCount_;
    next.alreadyFiles = alreadyFiles;
    next.alreadyBytes = alreadyBytes;
    next.pausedPhones = pausedPhones;

    const mtpkit::Date now = Clock::shared().now();
    speedSamples.emplace_back(now, doneBytes);
    const mtpkit::Date windowStart =
        now - std::chrono::duration_cast<mtpkit::Date::duration>(TransferManager::speedWindow);
    while (speedSamples.front().first < windowStart)
        speedSamples.pop_front();
    // No speed is shown while idle or paused; a new measurement starts afresh.
    if (activeCount_ == 0 || !pausedPhones.empty())
        speedSamples.clear();
    if (!speedSamples.empty()) {
        const auto &[firstAt, firstBytes] = speedSamples.front();
        const auto &[lastAt, lastBytes] = speedSamples.back();
        const double seconds = mtpkit::Seconds(lastAt - firstAt).count();
        if (seconds >= TransferManager::speedWarmUp.count() && lastBytes > firstBytes) {
            const double speed = double(lastBytes - firstBytes) / seconds;
            const std::uint64_t batch = pendingBytes_ + completedBytes_;
            const std::uint64_t remaining = batch - std::min(batch, doneBytes);
            next.bytesPerSecond = speed;
            next.finishesAt = now + std::chrono::duration_cast<mtpkit::Date::duration>(
                                        mtpkit::Seconds(double(remaining) / speed));
        }
    }

    setProgress(std::move(next));
    if ((activeCount_ > 0 || lookingAt) && !ticker)
        ticker = tick(QPointer<ProgressPublisher>(this), tickerStop.get_token());
}

void ProgressPublisher::setProgress(Progress next) {
    if (next == progress_)
        return;
    progress_ = std::move(next);
    emit changed();
}

QCoro::Task<> ProgressPublisher::tick(QPointer<ProgressPublisher> publisher, std::stop_token stop) {
    try {
        while (publisher && (publisher->activeCount_ > 0 || publisher->lookingAt)) {
            co_await Clock::shared().sleep(
                publisher->lightLoad() ? TransferManager::lightTick : TransferManager::heavyTick, stop);
            if (!publisher)
                co_return;
            publisher->publish();
        }
    } catch (...) {
        qCWarning(logTransfers).noquote()
            << "The progress ticker ended with an error:" << describe(std::current_exception());
    }
    if (publisher)
        publisher->ticker.reset();
}

void ProgressPublisher::setLooking(std::optional<QString> text, std::optional<std::uint64_t> device) {
    lookingAt = std::move(text);
    if (!lookingAt) {
        lookingDevice_.reset();
        // The batch ends with the scan when nothing else is active.
        if (activeCount_ == 0)
            endBatch();
    } else if (device) {
        lookingDevice_ = device;
    }
    publish();
}

void ProgressPublisher::setAlreadyPresent(int files, std::uint64_t bytes) {
    alreadyFiles = files;
    alreadyBytes = bytes;
}

ProgressPublisher::Totals ProgressPublisher::totals(const std::optional<QString> &deviceKey) const {
    if (!deviceKey)
        return {activeCount_, pendingBytes_};
    const auto found = activeByPhone.find(*deviceKey);
    return found == activeByPhone.end() ? Totals{} : found->second;
}

} // namespace corvane
