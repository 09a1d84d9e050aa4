/*
 * Keeps totals of the items' states and turns them into the progress snapshot. A state change goes
 * through count, which adjusts the overall and the per-phone totals together. publish adds the
 * bytes of items under way, takes speed samples and emits changed if the snapshot differs; it also
 * starts a ticker that calls it again while items are active or a looking line is shown.
 * progressOf builds a snapshot for chosen phones from the same state, without sampling. The end of
 * a batch clears the bytes, the start of the next clears the completed counts.
 */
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

// Stops at zero instead of wrapping round: an item's size can change after it was added, so taking
// 120 from a total of 100 leaves 0.
void lower(std::uint64_t &total, std::uint64_t by) { total -= std::min(by, total); }

} // namespace

ProgressPublisher::ProgressPublisher(const std::set<std::uint64_t> &pausedPhones)
    : pausedPhones(pausedPhones) {}

ProgressPublisher::~ProgressPublisher() { tickerStop.request_stop(); }

// Compares the two states for each total on its own, so a change between two active states leaves
// the active totals alone but can still move the item from one list to another.
void ProgressPublisher::count(const Item &item, const std::optional<State> &from,
                              const std::optional<State> &to) {
    const std::uint64_t size = item->totalBytes();

    // Activity.
    const int change = isActive(to) - isActive(from);
    // The change is 1 when the item becomes active, -1 when it stops being active and 0 otherwise.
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
        // The entry goes with the phone's last active item: publish keeps speed samples only for
        // phones that have one.
        if (phone.count <= 0)
            activeByPhone.erase(item->deviceKey());
        else
            activeByPhone[item->deviceKey()] = phone;
    }

    // Completed items of the batch.
    if (is(from, State::Kind::completed)) {
        // Takes back what entering this state added. The counts stop at zero because startBatch
        // may have cleared them since the item completed.
        lower(completedBytes_, size);
        completedCount_ = std::max(completedCount_ - 1, 0);
        Totals &phone = completedByPhone[item->deviceKey()];
        lower(phone.bytes, size);
        phone.count = std::max(phone.count - 1, 0);
    }
    if (is(to, State::Kind::completed)) {
        completedBytes_ += size;
        ++completedCount_;
        Totals &phone = completedByPhone[item->deviceKey()];
        phone.bytes += size;
        ++phone.count;
    }

    // The first active item of an idle manager starts a new batch.
    if (change > 0 && activeCount_ == 1 && running_.empty() && !lookingAt)
        startBatch();

    // An item with neither an object nor a source has nothing to copy from, so its failure is not
    // counted as retryable.
    if (item->object() || item->source()) {
        const int failed = is(to, State::Kind::failed) - is(from, State::Kind::failed);
        retryableCount_ += failed;
        // The addition happens inside the condition; an entry that falls to zero is dropped, and
        // retryableCount then answers 0 for the phone.
        if (failed != 0 && (retryableByPhone[item->deviceKey()] += failed) <= 0)
            retryableByPhone.erase(item->deviceKey());
    }

    // Items leave the lists before they join them, so one that enters the same state again is
    // still listed once.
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

// Compares yes-or-no facts only: going from 5 active items to 4 is not stale, going from 1 to 0
// is.
bool ProgressPublisher::stale() const {
    return (progress_.active > 0) != (activeCount_ > 0) || progress_.hasRetryable != (retryableCount_ > 0);
}

// pendingBytes_ must stay as it is: count has already added the new batch's first item to it. The
// completed bytes were zeroed when the last batch ended.
void ProgressPublisher::startBatch() {
    completedCount_ = 0;
    completedByPhone.clear();
}

void ProgressPublisher::endBatch() {
    pendingBytes_ = 0;
    completedBytes_ = 0;
    // The entries keep their counts, so progressOf can still tell how many files each phone
    // copied.
    for (auto &[key, phone] : completedByPhone)
        phone.bytes = 0;
    alreadyFiles = 0;
    alreadyBytes = 0;
    alreadyDevice.reset();
}

// Completed items count as well, so a large batch does not turn light as it nears its end.
bool ProgressPublisher::lightLoad() const {
    return !lookingAt && activeCount_ > 0 &&
           activeCount_ + completedCount_ <= TransferManager::lightLoadItems;
}

void ProgressPublisher::publish() {
    // What a paused or resumed download already holds counts as copied, also before its
    // run has reported where it carries on from.
    std::map<QString, std::uint64_t> runningByPhone;
    // The larger figure is used: a resumed download that keeps 400 bytes and has reported 0 counts
    // as 400, and once it reports 500 it counts as 500.
    for (const Item &item : running_)
        runningByPhone[item->deviceKey()] += std::max(item->transferredBytes(), item->keptBytes());
    for (const Item &item : partlyHere)
        runningByPhone[item->deviceKey()] += item->keptBytes();
    std::uint64_t runningBytes = 0;
    for (const auto &[key, bytes] : runningByPhone)
        runningBytes += bytes;

    publishedAt = Clock::shared().now();
    // No speed is shown while idle or paused; a new measurement starts afresh.
    const bool measures = activeCount_ > 0 && pausedPhones.empty();
    // Completed and running bytes are sampled as one sum, so an item's bytes stay in it when the
    // item passes from running to completed.
    sample(speedSamples, publishedAt, completedBytes_ + runningBytes);
    if (!measures)
        speedSamples.clear();
    // A phone with nothing active loses its samples; otherwise its next speed would be averaged
    // over the idle time too. Erasing returns the next entry, so the loop has no step of its own.
    for (auto phone = speedSamplesByPhone.begin(); phone != speedSamplesByPhone.end();)
        phone = measures && activeByPhone.contains(phone->first) ? std::next(phone)
                                                                 : speedSamplesByPhone.erase(phone);
    if (measures)
        for (const auto &[key, active] : activeByPhone) {
            const auto running = runningByPhone.find(key);
            const auto completed = completedByPhone.find(key);
            sample(speedSamplesByPhone[key], publishedAt,
                   (running != runningByPhone.end() ? running->second : 0) +
                       (completed != completedByPhone.end() ? completed->second.bytes : 0));
        }

    Share all{.active = activeCount_,
              .pendingBytes = pendingBytes_,
              .retryable = retryableCount_,
              .completed = {completedCount_, completedBytes_},
              .runningBytes = runningBytes,
              .alreadyFiles = alreadyFiles,
              .alreadyBytes = alreadyBytes,
              .looking = lookingAt,
              .pausedPhones = pausedPhones};
    // Items join running_ at the back, so the folder shown is that of the item running longest.
    if (!running_.empty())
        all.folder = TransferManager::folderName(*running_.front());
    setProgress(progressFrom(all, speedOf(speedSamples), publishedAt));
    // One ticker runs at a time. It clears this field when it ends, which lets a later publication
    // start another.
    if ((activeCount_ > 0 || lookingAt) && !ticker)
        ticker = tick(QPointer<ProgressPublisher>(this), tickerStop.get_token());
}

// Items are matched by device key, but scans, files already present and pauses by device ID, so
// both sets must name the same phones.
ProgressPublisher::Progress ProgressPublisher::progressOf(const std::set<std::uint64_t> &devices,
                                                          const std::set<QString> &deviceKeys) const {
    Share share;
    double bytesPerSecond = 0;
    for (const QString &key : deviceKeys) {
        share.active += totals(key).count;
        share.pendingBytes += totals(key).bytes;
        share.retryable += retryableCount(key);
        if (const auto completed = completedByPhone.find(key); completed != completedByPhone.end()) {
            share.completed.count += completed->second.count;
            share.completed.bytes += completed->second.bytes;
        }
        // Phones copy side by side, so their speeds add up: 3 MB/s and 5 MB/s give 8 MB/s.
        if (const auto samples = speedSamplesByPhone.find(key); samples != speedSamplesByPhone.end())
            bytesPerSecond += speedOf(samples->second);
    }
    for (const Item &item : running_)
        if (deviceKeys.contains(item->deviceKey())) {
            share.runningBytes += std::max(item->transferredBytes(), item->keptBytes());
            if (!share.folder)
                share.folder = TransferManager::folderName(*item);
        }
    for (const Item &item : partlyHere)
        if (deviceKeys.contains(item->deviceKey()))
            share.runningBytes += item->keptBytes();
    if (lookingDevice_ && devices.contains(*lookingDevice_))
        share.looking = lookingAt;
    if (alreadyDevice && devices.contains(*alreadyDevice)) {
        share.alreadyFiles = alreadyFiles;
        share.alreadyBytes = alreadyBytes;
    }
    for (std::uint64_t device : pausedPhones)
        if (devices.contains(device))
            share.pausedPhones.insert(device);
    // The finish time is reckoned from the last publication, when the speed was last sampled, not
    // from the moment of this call.
    return progressFrom(share, bytesPerSecond, publishedAt);
}

ProgressPublisher::Progress ProgressPublisher::progressFrom(const Share &share, double bytesPerSecond,
                                                            mtpkit::Date now) {
    // The pending bytes hold the full size of running items, so the running bytes are not added to
    // the total. With 600 pending, 300 completed, 100 running and 100 already present, 500 of 1000
    // bytes are processed and the fraction is 0.5.
    const std::uint64_t doneBytes = share.completed.bytes + share.runningBytes;
    const std::uint64_t total = share.pendingBytes + share.alreadyBytes + share.completed.bytes;
    const std::uint64_t processed = share.alreadyBytes + doneBytes;
    Progress next;
    next.active = share.active;
    next.activeBytes = share.pendingBytes;
    next.doneBytes = doneBytes;
    // A file that grew while it was copied cannot take the share past the whole. A batch of
    // empty files moves no bytes at all: its share is that of its files.
    const int files = share.active + share.completed.count + share.alreadyFiles;
    if (total > 0)
        next.fraction = std::min(double(processed) / double(total), 1.0);
    else if (files > 0)
        next.fraction = double(share.completed.count + share.alreadyFiles) / double(files);
    next.folder = share.folder;
    next.hasRetryable = share.retryable > 0;
    next.looking = share.looking;
    next.copied = share.completed.count;
    next.alreadyFiles = share.alreadyFiles;
    next.alreadyBytes = share.alreadyBytes;
    next.pausedPhones = share.pausedPhones;
    if (bytesPerSecond > 0) {
        // Files already present take no time, so they are left out here. With 600 pending, 300
        // completed and 100 running, 500 bytes remain, which is 5 seconds at 100 bytes a second.
        // The minimum keeps the subtraction from wrapping round.
        const std::uint64_t batch = share.pendingBytes + share.completed.bytes;
        const std::uint64_t remaining = batch - std::min(batch, doneBytes);
        next.bytesPerSecond = bytesPerSecond;
        next.finishesAt = now + std::chrono::duration_cast<mtpkit::Date::duration>(
                                    mtpkit::Seconds(double(remaining) / bytesPerSecond));
    }
    return next;
}

// Averages between the oldest and the newest sample: 10 MB at 0 s and 34 MB at 8 s give 3 MB/s, if
// the warm-up is no longer than 8 s.
double ProgressPublisher::speedOf(const Samples &samples) {
    if (samples.empty())
        return 0;
    const auto &[firstAt, firstBytes] = samples.front();
    const auto &[lastAt, lastBytes] = samples.back();
    const double seconds = mtpkit::Seconds(lastAt - firstAt).count();
    // The sum can also fall, for example when a batch ends; the unsigned difference below would
    // then wrap round.
    if (seconds < TransferManager::speedWarmUp.count() || lastBytes <= firstBytes)
        return 0;
    return double(lastBytes - firstBytes) / seconds;
}

void ProgressPublisher::sample(Samples &samples, mtpkit::Date now, std::uint64_t doneBytes) {
    samples.emplace_back(now, doneBytes);
    const mtpkit::Date windowStart =
        now - std::chrono::duration_cast<mtpkit::Date::duration>(TransferManager::speedWindow);
    // The sample just added lies inside the window, so the loop stops before the deque is empty.
    while (samples.front().first < windowStart)
        samples.pop_front();
}

void ProgressPublisher::setProgress(Progress next) {
    if (next == progress_)
        return;
    // Stored before the signal, so that a slot that calls progress() reads the new snapshot.
    progress_ = std::move(next);
    emit changed();
}

// Static and given a QPointer, because the publisher may be destroyed while the coroutine sleeps;
// the pointer is checked again after each sleep.
QCoro::Task<> ProgressPublisher::tick(QPointer<ProgressPublisher> publisher, std::stop_token stop) {
    try {
        while (publisher && (publisher->activeCount_ > 0 || publisher->lookingAt)) {
            // The interval is chosen anew each round, so the pace follows the load as items are
            // added.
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
    // Reached after an error as well, so the next publication with work can start a new ticker.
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
        // A new text without a device leaves the line with the phone it had.
        lookingDevice_ = device;
    }
    publish();
}

bool ProgressPublisher::swapLooking(const std::optional<QString> &from, const std::optional<QString> &to,
                                    std::uint64_t device) {
    const bool shown = from ? lookingAt == from && lookingDevice_ == device : !lookingAt;
    if (!shown)
        return false;
    // Comes before setLooking, which publishes: the first snapshot of the new batch would
    // otherwise carry the old count of copied files.
    if (!from && to && activeCount_ == 0 && running_.empty())
        startBatch();
    setLooking(to, device);
    return true;
}

// Takes the phone from the line now shown, so this must be called before that line is taken away.
// It publishes nothing itself.
void ProgressPublisher::setAlreadyPresent(int files, std::uint64_t bytes) {
    alreadyFiles = files;
    alreadyBytes = bytes;
    alreadyDevice = lookingDevice_;
}

int ProgressPublisher::retryableCount(const QString &deviceKey) const {
    const auto found = retryableByPhone.find(deviceKey);
    return found == retryableByPhone.end() ? 0 : found->second;
}

// Without a key the totals are those of all phones; a phone with nothing active gets zeros.
ProgressPublisher::Totals ProgressPublisher::totals(const std::optional<QString> &deviceKey) const {
    if (!deviceKey)
        return {activeCount_, pendingBytes_};
    const auto found = activeByPhone.find(*deviceKey);
    return found == activeByPhone.end() ? Totals{} : found->second;
}

} // namespace corvane
