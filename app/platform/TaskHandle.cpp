#include "app/platform/TaskHandle.h"

#include "app/platform/Awaited.h"

namespace corvane {

namespace {

// Owns `body` for as long as its coroutine runs (a coroutine lambda's captures live in the
// lambda object, not in the coroutine's frame), and hands its end to `ended`.
QCoro::Task<> run(TaskHandle::Body body, std::stop_token stop, Completion<void> ended) {
    const Awaited<void> outcome = co_await awaited(body(std::move(stop)));
    // What the work captured goes with its end: it may hold the very object that keeps this
    // handle.
    body = nullptr;
    if (outcome.failed())
        ended.fail(outcome.error());
    else
        ended.complete();
}

} // namespace

std::shared_ptr<TaskHandle> TaskHandle::start(Body body) {
    std::shared_ptr<TaskHandle> handle(new TaskHandle());
    handle->task = run(std::move(body), handle->stopSource.get_token(), handle->ended);
    return handle;
}

void TaskHandle::cancel() { stopSource.request_stop(); }

} // namespace corvane
