#pragma once

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace corvane {

// What awaited work came to: its value, or the failure it threw. A coroutine awaits the
// work through `awaited`, checks that its owner still lives, and only then looks at the
// outcome, without a try block around each co_await.
template <class T> class Awaited {
public:
    static Awaited success(T value) { return Awaited(std::move(value), nullptr); }
    static Awaited failure(std::exception_ptr error) { return Awaited(std::nullopt, std::move(error)); }

    bool failed() const { return error_ != nullptr; }
    // The failure; none when the work succeeded.
    const std::exception_ptr &error() const { return error_; }
    // The value of work that succeeded.
    T &value() { return *value_; }
    const T &value() const { return *value_; }

private:
    Awaited(std::optional<T> value, std::exception_ptr error)
        : value_(std::move(value)), error_(std::move(error)) {}

    std::optional<T> value_;
    std::exception_ptr error_;
};

template <> class Awaited<void> {
public:
    static Awaited success() { return Awaited(nullptr); }
    static Awaited failure(std::exception_ptr error) { return Awaited(std::move(error)); }

    bool failed() const { return error_ != nullptr; }
    const std::exception_ptr &error() const { return error_; }

private:
    explicit Awaited(std::exception_ptr error) : error_(std::move(error)) {}

    std::exception_ptr error_;
};

// The awaiter of `awaited`: awaits the work as it is and turns what it ends with into an
// Awaited. No coroutine of its own: the catch runs in await_resume.
template <class Awaitable> class AwaitedOutcome {
    using Inner = decltype(std::declval<Awaitable>().operator co_await());
    using Value = std::decay_t<decltype(std::declval<Inner &>().await_resume())>;

public:
    explicit AwaitedOutcome(Awaitable work)
        : work(std::move(work)), inner(std::move(this->work).operator co_await()) {}
    AwaitedOutcome(AwaitedOutcome &&) = delete;

    bool await_ready() { return inner.await_ready(); }
    template <class Handle> auto await_suspend(Handle waiter) { return inner.await_suspend(waiter); }
    Awaited<Value> await_resume() {
        try {
            if constexpr (std::is_void_v<Value>) {
                inner.await_resume();
                return Awaited<void>::success();
            } else {
                return Awaited<Value>::success(inner.await_resume());
            }
        } catch (...) {
            return Awaited<Value>::failure(std::current_exception());
        }
    }

private:
    Awaitable work;
    Inner inner;
};

// Awaits `work` (a task, or anything with a member co_await) and gives its outcome:
// `Awaited<T> result = co_await awaited(deviceCall(…));`
template <class Awaitable> AwaitedOutcome<Awaitable> awaited(Awaitable work) {
    return AwaitedOutcome<Awaitable>(std::move(work));
}

} // namespace corvane
