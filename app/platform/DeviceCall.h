#pragma once

#include "app/platform/Completion.h"
#include "app/platform/MainActor.h"

#include "MTPKit/runtime/CancellationError.h"
#include "MTPKit/runtime/SerialQueue.h"

#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <utility>

namespace corvane {

// How many queue calls have started and not yet resumed their caller. A manual clock
// reads it to know when the work set off by a tick has settled.
int deviceCallsInFlight();

namespace detail {
void deviceCallStarted();
void deviceCallEnded();
} // namespace detail

// Runs `job` on `queue` under `stop` and resumes the caller on the main thread once the
// job has ended, with its result or its exception: how the main thread waits for work
// that must not run on it. A caller stopped before the job's turn came gets the
// cancellation error and the job never runs; a stop after that only reaches the job
// through its current stop token, and the caller still waits for the job to end, as an
// actor call does. The coroutine frame holds `queue`, so the queue thread never drops
// the last reference to it.
template <class Job>
auto queueCall(std::shared_ptr<mtpkit::SerialQueue> queue, std::stop_token stop, Job job)
    -> QCoro::Task<std::invoke_result_t<Job &>> {
    using Result = std::invoke_result_t<Job &>;
    // Everything the two threads share lives in this frame, which cannot end before the
    // main thread has resumed it, so the queue thread never releases anything of ours.
    std::optional<std::conditional_t<std::is_void_v<Result>, bool, Result>> value;
    std::exception_ptr error;
    Completion<Result> ended;
    detail::deviceCallStarted();
    queue->post(
        [&job, &value, &error, &ended] {
            try {
                mtpkit::throwIfCancelled();
                if constexpr (std::is_void_v<Result>) {
                    job();
                    value = true;
                } else {
                    value.emplace(job());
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

// A queueCall on the device's own serial queue, so one phone's operations never
// interleave; the job gets the device. The call holds `device` until the caller has
// resumed.
template <class Device, class Job>
auto deviceCall(std::shared_ptr<Device> device, std::stop_token stop, Job job)
    -> QCoro::Task<std::invoke_result_t<Job &, Device &>> {
    using Result = std::invoke_result_t<Job &, Device &>;
    Device *const target = device.get();
    // Shares the device's ownership, so holding the queue keeps the device alive.
    std::shared_ptr<mtpkit::SerialQueue> queue(std::move(device), &target->queue());
    return queueCall(std::move(queue), std::move(stop),
                     [job = std::move(job), target]() mutable -> Result { return job(*target); });
}

} // namespace corvane
