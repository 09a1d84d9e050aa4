#pragma once

#include <exception>

namespace corvane {

// Whether an error is a cancellation, in either of its forms: an MTP transaction that was
// cancelled, or the check between operations. A cancellation is never a failure.
bool isCancellation(const std::exception_ptr &error);

} // namespace corvane
