#pragma once

#include <stop_token>

namespace mtpkit {

// The stop token of the work running on this thread: a SerialQueue job's own token,
// or the one a StopScope installed. Empty (never stopped) otherwise.
std::stop_token currentStop();

// Makes `stop` the current stop token of this thread until the scope ends.
class StopScope {
public:
    explicit StopScope(std::stop_token stop);
    ~StopScope();
    StopScope(const StopScope &) = delete;
    StopScope &operator=(const StopScope &) = delete;

private:
    std::stop_token previous;
};

} // namespace mtpkit
