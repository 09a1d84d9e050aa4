#pragma once

#include "app/platform/Completion.h"
#include "app/platform/MainActor.h"

#include "MTPKit/SerialQueue.h"

#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>
#include <stop_token>
#include <type_traits>

namespace corvane {

// How many device calls have started and not yet resumed their caller. A manual clock
// reads it to know when the work set off by a tick has settled.
int deviceCallsInFlight();

namespace detail {
void deviceCallStarted();
void deviceCallEnded();
} // namespace detail

// Runs `job` on the device's serial queue under `stop`, so one phone's operations never
// interleave, and resumes the caller on the main thread once the job has ended, with its
// result or its exception. A stop only reaches the job through its current stop token:
// the caller still waits for the job to end, as an actor call does. The coroutine frame
// holds `device`, so the queue thread never drops the last reference to it.
template <class Device, class Job>
auto deviceCall(std::shared_ptr<Device> device, std::stop_token stop, Job job)
    -> QCoro::Task<std::invoke_result_t<Job &, Device &>> {
    using Result = std::invoke_result_t<Job &, Device &>;
    // Everything the two threads share lives in this frame, which cannot end before the
    // main thread has resumed it, so the queue thread never releases anything of ours.
    std::optional<std::conditional_t<std::is_void_v<Result>, bool, Result>> value;
    std::exception_ptr error;
    Completion<Result> ended;
    detail::deviceCallStarted();
    device->queue().post(
        [&job, target = device.get(), &value, &error, &ended] {
            try {
                if constexpr (std::is_void_v<Result>) {
                    job(*target);
                    value = true;
                } else {
                    value.emplace(job(*target));
                }
            } catch (...) {
                error = std::current_exception();
            }
            MainActor::post([&] {
                detail::deviceCallEnded();
                if (error)
                    ended.fail(error);
                else if constexpr (std::is_void_v<Result>)
                    ended.complete();
                else
                    ended.complete(std::move(*value));
            });
        },
        stop);
    co_return co_await ended;
}

} // namespace corvane
