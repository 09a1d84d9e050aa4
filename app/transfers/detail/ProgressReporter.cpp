/*
 * Carries byte counts from the thread that copies to the item on the main thread, dropping those
 * that come too soon after the last one passed on. The interval is chosen once, from the load when
 * the reporter is made.
 */
#include "app/transfers/detail/ProgressReporter.h"

#include "app/platform/Clock.h"
#include "app/platform/MainActor.h"
#include "app/transfers/TransferItem.h"
#include "app/transfers/TransferManager.h"

#include <algorithm>

namespace corvane {

namespace {

mtpkit::Seconds intervalFor(const TransferItem &item) {
    return item.manager && item.manager->lightLoad() ? ProgressReporter::lightInterval
                                                     : ProgressReporter::heavyInterval;
}

void apply(TransferItem &item, std::uint64_t bytes, mtpkit::Date at) {
    item.setTransferredBytes(bytes);
    if (!item.startedAt())
        return;
    const double seconds = std::max(mtpkit::Seconds(at - *item.startedAt()).count(), 0.001);
    // Bytes kept from an earlier run are not credited to this one: 700 bytes resumed from 200
    // after 5 s give 100 bytes a second.
    item.setBytesPerSecond(double(bytes - std::min(bytes, item.resumedFrom())) / seconds);
}

} // namespace

ProgressReporter::ProgressReporter(std::shared_ptr<TransferItem> item)
    : item(std::move(item)), clock(Clock::shared()), interval_(intervalFor(*this->item)) {}

void ProgressReporter::report(std::uint64_t bytes) {
    std::lock_guard guard(lock);
    const mtpkit::Date now = clock.now();
    if (now < lastReport + std::chrono::duration_cast<mtpkit::Date::duration>(interval_))
        return;
    // Only a count that is passed on moves this time; a dropped one is not sent later.
    lastReport = now;
    // Posted under the lock, so that counts passed by different threads still reach the
    // item in the order they passed.
    MainActor::post([item = item, bytes, now] { apply(*item, bytes, now); });
}

} // namespace corvane
