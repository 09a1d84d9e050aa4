#pragma once

#include <functional>

namespace corvane {

// The main actor is the GUI thread: all application state lives and changes there.
namespace MainActor {
// Runs `job` on the main thread at a later turn of its event loop, in posting order.
// Safe to call from any thread.
void post(std::function<void()> job);
bool isMainThread();
} // namespace MainActor

} // namespace corvane
