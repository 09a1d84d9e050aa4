/*
 * Runs a table of errors through isCancellation() and expects true for just two of them:
 * CancellationError and the MTPError made by cancelled().
 */
#include "app/platform/Cancellation.h"

#include "MTPKit/runtime/CancellationError.h"
#include "MTPKit/runtime/MTPError.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <system_error>

using namespace corvane;

TEST(Cancellation, BothFormsAreCancellationsAndNothingElseIs) {
    struct Case {
        const char *what;
        std::exception_ptr error;
        bool cancellation;
    };
    // The system error carries ECANCELED and still does not count as a cancellation. Likewise an
    // MTPError counts by its kind, not by its type: a refused operation and a lost phone are
    // failures.
    const Case cases[] = {
        {"the check between operations", std::make_exception_ptr(mtpkit::CancellationError()), true},
        {"a cancelled transaction", std::make_exception_ptr(mtpkit::MTPError::cancelled()), true},
        {"a refused operation", std::make_exception_ptr(mtpkit::MTPError::response(0x1007, 0x2002)), false},
        {"a lost phone", std::make_exception_ptr(mtpkit::MTPError::transport("No device")), false},
        {"a system error", std::make_exception_ptr(std::system_error(ECANCELED, std::generic_category())),
         false},
        {"anything else", std::make_exception_ptr(std::runtime_error("x")), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(isCancellation(c.error), c.cancellation) << c.what;
}
