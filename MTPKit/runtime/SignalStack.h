#pragma once

#include <signal.h>

#include <cstddef>

namespace mtpkit {

// A stack of its own for the signal handlers of the thread that makes it, for as long as
// it lives. A fatal signal is handled on the faulting thread, and a thread that ran out of
// its own stack has none left for the handler: without this, a crash report handler never
// runs and the process dies silently. Every thread we start makes one first, as the main
// thread's crash handler does for itself. Whatever stack the thread had before (one a
// sanitizer gave it) is put back when this ends.
class SignalStack {
public:
    SignalStack();
    ~SignalStack();
    SignalStack(const SignalStack &) = delete;
    SignalStack &operator=(const SignalStack &) = delete;

    // Room for a handler that writes a report and a backtrace.
    static constexpr std::size_t size = 256 * 1024;

private:
    void *mapping = nullptr;
    std::size_t mapped = 0;
    stack_t previous{};
    bool installed = false;
};

} // namespace mtpkit
