/*
 * Checks timers on two clocks: a manual one, where exact firing order and times can be asserted,
 * and the event loop's own, where only counts can be. Both tests register one-shot, repeating,
 * cancelled and context-bound callbacks that write to captured locals, let time pass, then compare
 * what ran.
 */
#include "core/timing/Clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include "support/TestSupport.h"

#include <memory>
#include <string>
#include <vector>

namespace tw {
namespace {

using test::waitUntil;

using namespace std::chrono_literals;

TEST(ManualClock, RunsDueTimersInOrderAndHonoursCancelAndContext) {
    ManualClock clock;
    const auto start = clock.now();
    std::vector<std::string> fired;
    auto context = std::make_unique<QObject>();
    clock.callAfter(30s, nullptr, [&] { fired.push_back("once@30"); });
    const auto every = clock.callEvery(20s, nullptr, [&] { fired.push_back("every@" + std::to_string((clock.now() - start) / 1s)); });
    const auto cancelled = clock.callAfter(10s, nullptr, [&] { fired.push_back("cancelled"); });
    clock.callAfter(15s, context.get(), [&] { fired.push_back("context gone"); });
    clock.cancel(cancelled);
    context.reset();

    clock.advance(19s);
    EXPECT_TRUE(fired.empty());
    // 19 s + 41 s reaches 60 s, and a timer due exactly then still runs. Each callback sees now()
    // at its own due time, not at the end of the advance, hence the labels 20, 40 and 60.
    clock.advance(41s);
    EXPECT_EQ(fired, (std::vector<std::string>{"every@20", "once@30", "every@40", "every@60"}));
    EXPECT_EQ(clock.now() - start, 60s);
    clock.cancel(every);
    EXPECT_EQ(clock.pendingTimers(), 0);

    // A timer that schedules another within the same advance sees it run when due.
    fired.clear();
    // The inner delay counts from the moment the outer callback runs, so 1 s + 1 s falls exactly
    // on the end of the advance.
    clock.callAfter(1s, nullptr, [&] { clock.callAfter(1s, nullptr, [&] { fired.push_back("chained"); }); });
    clock.advance(2s);
    EXPECT_EQ(fired, std::vector<std::string>{"chained"});
}

TEST(SystemClock, OneShotPeriodicCancelAndContextOnTheEventLoop) {
    auto clock = Clock::system();
    int once = 0, every = 0, cancelled = 0, orphaned = 0;
    clock->callAfter(5ms, nullptr, [&] { ++once; });
    const auto periodic = clock->callEvery(5ms, nullptr, [&] { ++every; });
    const auto id = clock->callAfter(5ms, nullptr, [&] { ++cancelled; });
    clock->cancel(id);
    auto context = std::make_unique<QObject>();
    clock->callAfter(5ms, context.get(), [&] { ++orphaned; });
    context.reset();

    // Three ticks of 5 ms take longer than the single delay of the cancelled and orphaned timers,
    // so those would have had their chance to fire by now.
    ASSERT_TRUE(waitUntil([&] { return once == 1 && every >= 3; }));
    clock->cancel(periodic);
    const int seen = every;
    // The predicate is never true, so this only gives the event loop 50 ms, about ten periods, in
    // which a surviving periodic timer would raise the count.
    waitUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(every, seen);
    EXPECT_EQ(once, 1);
    EXPECT_EQ(cancelled, 0);
    EXPECT_EQ(orphaned, 0);
}

} // namespace
} // namespace tw
