/*
 * Checks that describe() turns a stored exception into the text shown to the user, by running a
 * table of errors through it and comparing strings.
 */
#include "app/platform/Describe.h"
#include "testsupport/app/QtPrinting.h"

#include "MTPKit/runtime/CancellationError.h"
#include "MTPKit/runtime/MTPError.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <system_error>

using namespace corvane;

TEST(Describe, GivesTheTextTheUserSeesForEveryKindOfError) {
    struct Case {
        // Holding the errors as std::exception_ptr lets one table carry unrelated exception types,
        // so describe() has to find out the type for itself.
        std::exception_ptr error;
        QString text;
    };
    const Case cases[] = {
        {std::make_exception_ptr(mtpkit::MTPError::notConnected()),
         QString::fromStdString(mtpkit::MTPError::notConnected().description())},
        {std::make_exception_ptr(mtpkit::CancellationError()), "Cancelled"},
        // The system's message alone, without the operation the thrower named.
        {std::make_exception_ptr(std::system_error(ENOENT, std::generic_category(), "open /x")),
         "No such file or directory"},
        {std::make_exception_ptr(std::runtime_error("Something broke")), "Something broke"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(describe(c.error), c.text);
}
