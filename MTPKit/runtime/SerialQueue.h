#pragma once

#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <type_traits>

namespace mtpkit {

// One thread running jobs one after another, in the order they were posted. While a
// job runs, the stop token it was given is the thread's current one (currentStop()).
// Destroying the queue lets the jobs already posted run, then joins the thread; when
// the queue is destroyed by one of its own jobs, the thread is detached instead and
// ends by itself after the last job.
class SerialQueue {
public:
    using Job = std::function<void()>;

    explicit SerialQueue(std::string label);
    ~SerialQueue();
    SerialQueue(const SerialQueue &) = delete;
    SerialQueue &operator=(const SerialQueue &) = delete;

    const std::string &label() const;
    // True when called from a job of this queue.
    bool isCurrent() const;

    void post(Job job, std::stop_token stop = {});

    // Runs `fn` on the queue; the future carries its result or its exception.
    template <class F> auto submit(F fn, std::stop_token stop = {}) -> std::future<std::invoke_result_t<F>> {
        using Result = std::invoke_result_t<F>;
        auto task = std::make_shared<std::packaged_task<Result()>>(std::move(fn));
        std::future<Result> result = task->get_future();
        post([task] { (*task)(); }, std::move(stop));
        return result;
    }

    // Runs `fn` on the queue and waits for it, giving its result or throwing its
    // exception. Called from a job of this queue, it runs `fn` at once instead of waiting
    // behind itself.
    template <class F> auto runSync(F fn, std::stop_token stop = {}) -> std::invoke_result_t<F> {
        using Result = std::invoke_result_t<F>;
        static_assert(!std::is_reference_v<Result>, "runSync gives results by value");
        if (isCurrent())
            return fn();
        std::exception_ptr failure;
        if constexpr (std::is_void_v<Result>) {
            runAndWait([&] { catching(fn, failure); }, std::move(stop));
            if (failure)
                std::rethrow_exception(failure);
        } else {
            std::optional<Result> result;
            runAndWait([&] { catching([&] { result.emplace(fn()); }, failure); }, std::move(stop));
            if (failure)
                std::rethrow_exception(failure);
            return std::move(*result);
        }
    }

private:
    template <class F> static void catching(F &&fn, std::exception_ptr &failure) {
        try {
            fn();
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // Posts `job` and returns once it has run. A job that runs in a moment is waited for
    // awake: no wake-up, no future's shared state.
    void runAndWait(Job job, std::stop_token stop);

    struct State;
    std::shared_ptr<State> state;
};

} // namespace mtpkit
