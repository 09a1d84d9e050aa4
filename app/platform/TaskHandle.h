#pragma once

#include "app/platform/Completion.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <stop_token>

namespace corvane {

// A piece of work that one coroutine starts and awaits while others may cancel it: the
// starter waits for its end and gets its error, and anyone holding the handle can ask it
// to stop. Unlike StoredTask, its end can be awaited. Main thread only.
class TaskHandle {
public:
    using Body = std::function<QCoro::Task<>(std::stop_token)>;

    // Starts `body` at once with a stop token of its own.
    static std::shared_ptr<TaskHandle> start(Body body);

    TaskHandle(const TaskHandle &) = delete;
    TaskHandle &operator=(const TaskHandle &) = delete;

    // Requests a stop; the work sees it through its token and ends itself.
    void cancel();

    // Completes when the work has ended, with its error when it threw. One awaiter.
    Completion<void> value() const { return ended; }

private:
    TaskHandle() = default;

    std::stop_source stopSource;
    Completion<void> ended;
    QCoro::Task<> task;
};

} // namespace corvane
