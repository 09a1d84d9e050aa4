/*
 * Sleeper and test meet through two counters under one mutex, and each side notifies the other
 * after it changes one.
 */
#include "testsupport/phone/StepClock.h"

#include "MTPKit/runtime/StopScope.h"

namespace mtpkit::sim {

void StepClock::sleep(Seconds) {
    std::unique_lock lock(mutex);
    ++sleepers;
    changed.notify_all();
    changed.wait(lock, currentStop(), [&] { return steps > 0; });
    if (steps > 0)
        --steps;
    --sleepers;
    changed.notify_all();
}

void StepClock::step() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return sleepers > 0; });
    ++steps;
    changed.notify_all();
    // The sleeper takes the step and leaves the sleepers in one locked stretch, so both conditions
    // hold together only once it sleeps again.
    changed.wait(lock, [&] { return steps == 0 && sleepers > 0; });
}

} // namespace mtpkit::sim
