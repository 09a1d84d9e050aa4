#pragma once

#include "MTPKit/codec/Date.h"

#include <cstdint>
#include <memory>
#include <mutex>

namespace corvane {

class Clock;
class TransferItem;

// Passes a running copy's byte counts to its item without flooding the main thread: at
// most one count per interval goes on, and the main thread applies the counts in the
// order they passed. One reporter per run of an item.
class ProgressReporter {
public:
    // Main thread. The interval is fixed now: 0.1 s while the item's manager is under light
    // load, 0.5 s otherwise.
    explicit ProgressReporter(std::shared_ptr<TransferItem> item);

    static constexpr mtpkit::Seconds lightInterval{0.1};
    static constexpr mtpkit::Seconds heavyInterval{0.5};

    mtpkit::Seconds interval() const { return interval_; }

    // The item's byte count so far, a resumed part included. Any thread.
    void report(std::uint64_t bytes);

private:
    const std::shared_ptr<TransferItem> item;
    // The clock installed when the run started; read from the reporting thread.
    const Clock &clock;
    const mtpkit::Seconds interval_;
    std::mutex lock;
    mtpkit::Date lastReport = mtpkit::Date::min();
};

} // namespace corvane
