/*
 * Turns a caught exception into display text by testing for one type after another; the first
 * match decides the wording.
 */
#include "app/platform/Describe.h"

#include "app/platform/Caught.h"
#include "app/platform/Convert.h"

#include "MTPKit/runtime/CancellationError.h"
#include "MTPKit/runtime/MTPError.h"

#include <system_error>

namespace corvane {

QString describe(std::exception_ptr error) {
    if (const auto *mtpError = caught<mtpkit::MTPError>(error))
        return Convert::toQString(mtpError->description());
    if (const auto *cancellation = caught<mtpkit::CancellationError>(error))
        return Convert::toQString(cancellation->description());
    // Comes before the std::exception test, which also matches a system_error and would give
    // what() instead of the code's message alone.
    if (const auto *systemError = caught<std::system_error>(error))
        return Convert::toQString(systemError->code().message());
    if (const auto *other = caught<std::exception>(error))
        return QString::fromUtf8(other->what());
    return QStringLiteral("Unknown error");
}

} // namespace corvane
