#pragma once

#include "testsupport/app/ManualClock.h"

#include <memory>

namespace corvane {

// A manual clock installed as the shared clock for the life of the object.
class InstalledManualClock {
public:
    InstalledManualClock() : clock(std::make_shared<ManualClock>()), installed(clock) {}
    ManualClock *operator->() const { return clock.get(); }
    ManualClock &operator*() const { return *clock; }

private:
    std::shared_ptr<ManualClock> clock;
    Clock::Scope installed;
};

} // namespace corvane
