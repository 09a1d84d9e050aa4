/*
 * Tests how the end of awaited work becomes an object that holds either a value or an error, and
 * how an error is then looked up by its type. Small coroutines supply work that succeeds or
 * throws, and a Completion supplies work that ends later.
 */
#include "app/platform/Awaited.h"
#include "app/platform/Caught.h"
#include "app/platform/Completion.h"
#include "testsupport/app/Finish.h"

#include "MTPKit/runtime/CancellationError.h"
#include "MTPKit/runtime/MTPError.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <system_error>

using namespace corvane;

namespace {

QCoro::Task<int> giving(int value) { co_return value; }

QCoro::Task<int> throwing() {
    throw std::runtime_error("broken");
    // Never reached, but the co_return makes this function a coroutine, so the exception is kept
    // in the task instead of leaving the call.
    co_return 0;
}

QCoro::Task<Awaited<int>> outcomeOf(QCoro::Task<int> work) { co_return co_await awaited(std::move(work)); }

TEST(Awaited, GivesTheValueOrTheFailureOfATaskOrACompletion) {
    const auto value = test::finish(outcomeOf(giving(7)));
    ASSERT_TRUE(value.value.has_value());
    EXPECT_FALSE(value.value->failed());
    EXPECT_EQ(value.value->value(), 7);

    const auto failed = test::finish(outcomeOf(throwing()));
    ASSERT_TRUE(failed.value.has_value());
    ASSERT_TRUE(failed.value->failed());
    EXPECT_STREQ(caught<std::runtime_error>(failed.value->error())->what(), "broken");

    Completion<void> later;
    std::optional<Awaited<void>> ended;
    auto waiting = [](Completion<void> work, std::optional<Awaited<void>> &into) -> QCoro::Task<> {
        into = co_await awaited(work);
    };
    // Runs up to its wait and returns, so `ended` is still empty. The later fail() resumes the
    // waiter before it returns, which is why the result is read without a turn of the event loop.
    waiting(later, ended);
    EXPECT_FALSE(ended.has_value());
    later.fail(std::make_exception_ptr(mtpkit::CancellationError()));
    ASSERT_TRUE(ended.has_value());
    EXPECT_NE(caught<mtpkit::CancellationError>(ended->error()), nullptr);
}

TEST(Caught, FindsAnErrorByItsTypeOrABaseOfIt) {
    const auto mtp = std::make_exception_ptr(mtpkit::MTPError::transport("No device"));
    ASSERT_NE(caught<mtpkit::MTPError>(mtp), nullptr);
    EXPECT_EQ(caught<mtpkit::MTPError>(mtp)->kind(), mtpkit::MTPError::Kind::transport);
    EXPECT_NE(caught<std::exception>(mtp), nullptr);
    EXPECT_EQ(caught<std::system_error>(mtp), nullptr);
    // Neither an empty pointer nor a thrown value that is no std::exception makes the lookup
    // throw; both give null.
    EXPECT_EQ(caught<std::exception>(std::exception_ptr()), nullptr);
    EXPECT_EQ(caught<std::exception>(std::make_exception_ptr(42)), nullptr);
}

} // namespace
