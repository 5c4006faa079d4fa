#include "core/async/Background.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace tw {
namespace {

struct Refused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A worker's blocking wait sees the failure QtConcurrent wrapped in
// QUnhandledException with its own type and text, as runInBackground's do.
TEST(BackgroundTest, BlockingWaitAndFailureMessageSeeThroughTheWrapper) {
    EXPECT_EQ(awaitBlocking(runInBackground([] { return 7; })), 7);
    EXPECT_NO_THROW(awaitBlocking(runInBackground([] {})));

    QFuture<int> wrapped = QtConcurrent::run([]() -> int { throw Refused("no gateway"); });
    EXPECT_THROW(awaitBlocking(wrapped), Refused);
    EXPECT_THROW(awaitBlocking(runInBackground([]() -> int { throw Refused("typed"); })), Refused);

    std::exception_ptr caught;
    try {
        wrapped.waitForFinished();
    } catch (...) {
        caught = std::current_exception();
    }
    ASSERT_TRUE(caught);
    EXPECT_EQ(failureMessage(caught), "no gateway");
    EXPECT_EQ(failureMessage(std::make_exception_ptr(42)), "unknown error");
}

} // namespace
} // namespace tw
