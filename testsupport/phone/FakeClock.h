#pragma once

#include "MTPKit/runtime/Clock.h"

#include <mutex>
#include <vector>

namespace mtpkit::sim {

// A clock for MTPKit tests: sleeping records the span and moves time on at once.
class FakeClock final : public Clock {
public:
    FakeClock();

    Date now() const override;
    MonotonicTime monotonic() const override;
    void sleep(Seconds duration) override;

    // Moves time on without a sleep (as if the phone took that long).
    void advance(Seconds duration);
    std::vector<Seconds> sleeps() const;

private:
    mutable std::mutex mutex;
    Seconds elapsed{0};
    std::vector<Seconds> recorded;
};

} // namespace mtpkit::sim
