#pragma once

#include <exception>
#include <string>

namespace mtpkit {

// The one standard cancellation error of the program: thrown by checks made between
// operations when the current work was cancelled. Cancellation is never a failure.
class CancellationError : public std::exception {
public:
    const char *what() const noexcept override { return "Cancelled"; }
    std::string description() const { return "Cancelled"; }
};

// Throws CancellationError when the thread's current stop token was stopped.
void throwIfCancelled();

} // namespace mtpkit
