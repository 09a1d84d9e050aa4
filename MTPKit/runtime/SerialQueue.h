#pragma once

#include <functional>
#include <future>
#include <memory>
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

    // Runs `fn` on the queue and waits for it. Called from a job of this queue, it runs
    // `fn` at once instead of waiting behind itself.
    template <class F> auto runSync(F fn, std::stop_token stop = {}) -> std::invoke_result_t<F> {
        if (isCurrent())
            return fn();
        return submit(std::move(fn), std::move(stop)).get();
    }

private:
    struct State;
    std::shared_ptr<State> state;
};

} // namespace mtpkit
