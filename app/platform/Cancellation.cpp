/*
 * Tests the held error for two types in turn; an MTPError settles the answer by its kind alone,
 * and no error gives false.
 */
#include "app/platform/Cancellation.h"

#include "app/platform/Caught.h"

#include "MTPKit/runtime/CancellationError.h"
#include "MTPKit/runtime/MTPError.h"

namespace corvane {

bool isCancellation(const std::exception_ptr &error) {
    if (const auto *mtpError = caught<mtpkit::MTPError>(error))
        return mtpError->kind() == mtpkit::MTPError::Kind::cancelled;
    return caught<mtpkit::CancellationError>(error) != nullptr;
}

} // namespace corvane
