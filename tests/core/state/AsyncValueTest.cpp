/*
 * Tests AsyncValue, which holds a loading flag together with the last value or error, and
 * FutureProviderValue, which keeps such a state in step with a provider of futures. The first test
 * moves one value through reloading, error and recovery. The others swap the future the provider
 * returns, invalidate, and look at the state before and after that future finishes.
 */
#include "core/state/AsyncValue.h"

#include "support/TestSupport.h"

#include <QPromise>

#include <gtest/gtest.h>

namespace tw {
namespace {

std::exception_ptr failure(const char* what) { return std::make_exception_ptr(std::runtime_error(what)); }

TEST(AsyncValueTest, KeepsTheLastResultWhileComputingAgain) {
    const auto value = AsyncValue<int>::data(7);
    // The argument tells a refresh (true) from a rebuild after a changed dependency (false). Both
    // keep 7 and count as loading; they differ in settled(), which shows the old result for a
    // refresh and the wait for a rebuild.
    const auto refreshing = value.reloading(true);
    EXPECT_TRUE(refreshing.isLoading());
    EXPECT_TRUE(refreshing.isRefreshing());
    EXPECT_EQ(refreshing.value(), 7);
    EXPECT_FALSE(refreshing.settled().isLoading()) << "a refresh shows the last value";
    EXPECT_EQ(refreshing.settled().value(), 7);

    const auto reloading = value.reloading(false);
    EXPECT_TRUE(reloading.settled().isLoading()) << "a changed dependency shows the wait";
    EXPECT_EQ(reloading.value(), 7);

    const auto failed = reloading.withError(failure("boom"));
    EXPECT_FALSE(failed.isLoading());
    EXPECT_TRUE(failed.hasError());
    EXPECT_EQ(failed.value(), 7) << "an error keeps the last value";
    EXPECT_EQ(asyncErrorText(failed.error()), "Exception: boom");
    EXPECT_TRUE(failed.reloading(true).settled().hasError()) << "a refresh after an error shows the error";

    const auto recovered = failed.withValue(8);
    EXPECT_FALSE(recovered.hasError()) << "a new value clears the error";
    EXPECT_EQ(recovered.value(), 8);

    EXPECT_TRUE(AsyncValue<int>::loading().reloading(true).settled().isLoading()) << "nothing known: still waiting";
}

int builds = 0;
QFuture<int> nextFuture;
const Provider<int> upstream{"upstream", [](Ref&) { return 0; }};
// Gives two ways to force a new future: invalidating this provider itself counts as a refresh,
// invalidating upstream counts as a changed dependency. Either way the build returns whatever
// nextFuture holds at that moment, so tests set it first.
const Provider<QFuture<int>> futureProvider{"futureProvider", [](Ref& ref) {
                                                ref.watch(upstream);
                                                ++builds;
                                                return nextFuture;
                                            }};

TEST(FutureProviderValueTest, FollowsEachFutureAndTellsARefreshFromAChangedDependency) {
    builds = 0;
    nextFuture = QtFuture::makeReadyFuture(1);
    ProviderContainer container;
    FutureProviderValue<int> value(container, futureProvider);
    EXPECT_FALSE(value.state().isLoading()) << "a finished future gives its value at once";
    EXPECT_EQ(value.state().value(), 1);

    // Started but not finished, so the state stays loading until the result 2 is added below.
    QPromise<int> refresh;
    refresh.start();
    nextFuture = refresh.future();
    container.invalidate(futureProvider);
    EXPECT_TRUE(value.state().isRefreshing());
    EXPECT_EQ(value.state().value(), 1);
    refresh.addResult(2);
    refresh.finish();
    ASSERT_TRUE(test::waitUntil([&] { return !value.state().isLoading(); }));
    EXPECT_EQ(value.state().value(), 2);

    QPromise<int> rebuilt;
    rebuilt.start();
    nextFuture = rebuilt.future();
    container.invalidate(upstream);
    EXPECT_TRUE(value.state().isLoading());
    EXPECT_FALSE(value.state().isRefreshing());
    rebuilt.setException(failure("offline"));
    rebuilt.finish();
    ASSERT_TRUE(test::waitUntil([&] { return !value.state().isLoading(); }));
    EXPECT_EQ(asyncErrorText(value.state().error()), "Exception: offline");
    // The error sits beside the value of the refresh before it, so 2 is still there to show.
    EXPECT_EQ(value.state().value(), 2);
}

TEST(FutureProviderValueTest, AnOutdatedFutureNeverOverwritesANewerOne) {
    QPromise<int> slow;
    slow.start();
    nextFuture = slow.future();
    ProviderContainer container;
    FutureProviderValue<int> value(container, futureProvider);
    nextFuture = QtFuture::makeReadyFuture(5);
    container.invalidate(futureProvider);
    EXPECT_EQ(value.state().value(), 5);
    slow.addResult(4);
    slow.finish();
    // Gives a late delivery of the outdated result 4 the chance to arrive; without it the last
    // check could pass too early.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(value.state().value(), 5);
}

} // namespace
} // namespace tw
