#pragma once

#include <exception>

namespace corvane {

// The error held by `error` when it is an E (or derives from one), else none: how a caller
// tells one kind of failure from another. The exception_ptr keeps the error alive.
template <class E> const E *caught(const std::exception_ptr &error) {
    if (!error)
        return nullptr;
    try {
        std::rethrow_exception(error);
    } catch (const E &matched) {
        return &matched;
    } catch (...) {
        return nullptr;
    }
}

} // namespace corvane
