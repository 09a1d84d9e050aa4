#pragma once

#include "MTPKit/codec/Date.h"
#include "MTPKit/runtime/Clock.h"

#include <memory>
#include <mutex>
#include <optional>

namespace mtpkit {

// How long the current bulk read of one phone has been waiting, readable from any
// thread so that a caller can tell that a phone has gone quiet.
class LinkActivity {
public:
    explicit LinkActivity(std::shared_ptr<Clock> clock = Clock::system());

    // A read is about to wait up to `timeout`. A failed read leaves the start of the
    // wait in place, so the next read continues the same wait.
    void waiting(Seconds timeout);
    // A read completed: the wait is over.
    void received();
    // True while a read has waited longer than both its time-out and `minimum`.
    bool isSilent(Seconds minimum) const;

private:
    std::shared_ptr<Clock> clock;
    mutable std::mutex lock;
    std::optional<MonotonicTime> waitingSince;
    Seconds allowed{0};
};

} // namespace mtpkit
