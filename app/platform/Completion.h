#pragma once

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace corvane {

// An awaitable that a callback completes later: the bridge from callback-style work
// (a timer, a posted job, a button press) to a coroutine. Copies share one state, so a
// callback keeps its own copy. The first completion wins and later ones do nothing.
// Completed and awaited on the main thread; the awaiting coroutine resumes inside
// complete(), or does not suspend at all when it was completed before co_await.
template <class T> class Completion {
    using Value = std::conditional_t<std::is_void_v<T>, bool, T>;

    struct State {
        std::optional<Value> value;
        std::exception_ptr error;
        std::coroutine_handle<> waiter;
        bool isDone() const { return value.has_value() || error; }
    };

public:
    bool isDone() const { return state->isDone(); }

    template <class... Args> void complete(Args &&...value) {
        if (state->isDone())
            return;
        if constexpr (std::is_void_v<T>)
            state->value = true;
        else
            state->value.emplace(std::forward<Args>(value)...);
        resumeWaiter();
    }

    void fail(std::exception_ptr error) {
        if (state->isDone())
            return;
        state->error = std::move(error);
        resumeWaiter();
    }

    auto operator co_await() const noexcept {
        struct Awaiter {
            std::shared_ptr<State> state;
            bool await_ready() const noexcept { return state->isDone(); }
            void await_suspend(std::coroutine_handle<> waiter) noexcept { state->waiter = waiter; }
            T await_resume() {
                if (state->error)
                    std::rethrow_exception(state->error);
                if constexpr (!std::is_void_v<T>)
                    return std::move(*state->value);
            }
        };
        return Awaiter{state};
    }

private:
    void resumeWaiter() {
        // This copy keeps the state alive while the resumed coroutine drops its own.
        std::shared_ptr<State> keep = state;
        if (std::coroutine_handle<> waiter = std::exchange(keep->waiter, {}))
            waiter.resume();
    }

    std::shared_ptr<State> state = std::make_shared<State>();
};

} // namespace corvane
