#pragma once

#include <qcoro/qcorotask.h>

#include <functional>
#include <stop_token>

namespace corvane {

// A long-running piece of work kept by its owner so that it can be cancelled. A running
// coroutine cannot be stopped from outside, so cancelling means requesting a stop on the
// token the work was started with; the work checks it and ends itself.
class StoredTask {
public:
    using Body = std::function<QCoro::Task<>(std::stop_token)>;

    StoredTask() = default;
    StoredTask(const StoredTask &) = delete;
    StoredTask &operator=(const StoredTask &) = delete;

    // Starts `body` with a fresh stop token. A task started earlier is not cancelled: it
    // keeps running with its own token, which nothing can stop any more (call cancel()
    // first where the earlier run must end).
    void start(Body body);
    // Requests a stop of the task started last.
    void cancel();

private:
    std::stop_source stopSource;
    QCoro::Task<> task;
};

} // namespace corvane
