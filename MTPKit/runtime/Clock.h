#pragma once

#include "MTPKit/codec/Date.h"

#include <memory>

namespace mtpkit {

// Time as MTPKit sees it. Every wait and time stamp inside the module goes through
// a Clock so that tests can run the session ladder and the claim attempts at once.
class Clock {
public:
    virtual ~Clock() = default;
    virtual Date now() const = 0;
    virtual MonotonicTime monotonic() const = 0;
    // Blocks the calling thread for `duration`. Returns early when the thread's
    // current stop token (currentStop()) is stopped; the caller checks it.
    virtual void sleep(Seconds duration) = 0;

    // The real clock, shared by everything that is not given another.
    static std::shared_ptr<Clock> system();
};

} // namespace mtpkit
