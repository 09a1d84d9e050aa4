#pragma once

#include "testsupport/app/ManualClock.h"

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <utility>

namespace corvane::test {

// What a finished task gave: its value or its error.
template <class T> struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
};

// Runs `task`, which nobody else awaits, until everything it set off has settled.
template <class T> Outcome<T> finish(QCoro::Task<T> task) {
    Outcome<T> outcome;
    auto await = [](QCoro::Task<T> task, Outcome<T> &into) -> QCoro::Task<> {
        try {
            into.value = co_await std::move(task);
        } catch (...) {
            into.error = std::current_exception();
        }
    };
    await(std::move(task), outcome);
    ManualClock::settle();
    return outcome;
}

inline void finish(QCoro::Task<> task) {
    [](QCoro::Task<> running) -> QCoro::Task<> { co_await std::move(running); }(std::move(task));
    ManualClock::settle();
}

} // namespace corvane::test
