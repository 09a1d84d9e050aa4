#include "app/platform/TaskHandle.h"

namespace corvane {

namespace {

// Owns `body` for as long as its coroutine runs (a coroutine lambda's captures live in the
// lambda object, not in the coroutine's frame), and hands its end to `ended`.
QCoro::Task<> run(TaskHandle::Body body, std::stop_token stop, Completion<void> ended) {
    std::exception_ptr error;
    try {
        co_await body(std::move(stop));
    } catch (...) {
        error = std::current_exception();
    }
    // What the work captured goes with its end: it may hold the very object that keeps this
    // handle.
    body = nullptr;
    if (error)
        ended.fail(error);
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
