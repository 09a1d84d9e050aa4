#pragma once

#include <chrono>

namespace mtpkit {

// A moment on the wall clock, and a span of time in seconds.
using Date = std::chrono::system_clock::time_point;
using Seconds = std::chrono::duration<double>;
using MonotonicTime = std::chrono::steady_clock::time_point;

} // namespace mtpkit
