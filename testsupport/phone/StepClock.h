#pragma once

#include "MTPKit/runtime/Clock.h"

#include <condition_variable>
#include <mutex>

namespace mtpkit::sim {

// A clock for a thread that sleeps between rounds of work (a watcher's rescans): each
// sleep ends only when the test lets one pass, or when the sleeper's current stop token
// is stopped, so that each round happens exactly when the test asks for it.
class StepClock final : public Clock {
public:
    Date now() const override { return {}; }
    MonotonicTime monotonic() const override { return {}; }
    void sleep(Seconds) override;

    // Lets one sleep end and waits until the sleeper has done its work and sleeps again.
    void step();

private:
    std::mutex mutex;
    std::condition_variable_any changed;
    int sleepers = 0;
    int steps = 0;
};

} // namespace mtpkit::sim
