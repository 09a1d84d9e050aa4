#include "app/platform/StoredTask.h"

#include "app/platform/Awaited.h"
#include "app/platform/Describe.h"
#include "app/platform/DeveloperLog.h"

namespace corvane {

namespace {

// Owns `body` for as long as its coroutine runs: a coroutine lambda's captures live in
// the lambda object, not in the coroutine's frame.
QCoro::Task<> run(StoredTask::Body body, std::stop_token stop) {
    if (const Awaited<void> ended = co_await awaited(body(std::move(stop))); ended.failed())
        qCWarning(logPlatform).noquote() << "A stored task ended with an error:" << describe(ended.error());
}

} // namespace

void StoredTask::start(Body body) {
    stopSource = std::stop_source();
    task = run(std::move(body), stopSource.get_token());
}

void StoredTask::cancel() { stopSource.request_stop(); }

} // namespace corvane
