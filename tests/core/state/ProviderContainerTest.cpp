/*
 * Tests ProviderContainer, which builds provider values on first read, caches them and discards
 * them together with the values that depend on them. The providers below form small graphs: a
 * service watching a config, a snapshot that merely reads it, a failing build, a cycle and a value
 * derived from a notifier. Global counters and the disposed list record builds and disposals, so
 * the fixture clears them before each test. The tests then read, invalidate, override or watch,
 * and compare values, counters and order.
 */
#include "core/state/ProviderContainer.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tw {
namespace {

// Global providers as the application declares them; counters show how often
// each one was built.
int configBuilds = 0;
int serviceBuilds = 0;
std::vector<std::string> disposed;

const Provider<int> configProvider{"configProvider", [](Ref& ref) {
                                       ++configBuilds;
                                       ref.onDispose([] { disposed.push_back("config"); });
                                       // The value names the build it came from: 41 for the first
                                       // after a reset, 42 for the second. A test can thus tell a
                                       // cached value from a rebuilt one.
                                       return 40 + configBuilds;
                                   }};

struct Service {
    int config;
};

const Provider<std::shared_ptr<Service>> serviceProvider{"serviceProvider", [](Ref& ref) {
                                                             ++serviceBuilds;
                                                             ref.onDispose([] { disposed.push_back("service"); });
                                                             // Watching makes the service depend on the config,
                                                             // so invalidating the config discards the service
                                                             // too.
                                                             return std::make_shared<Service>(
                                                                 Service{ref.watch(configProvider)});
                                                         }};

// Reads the config without depending on it.
const Provider<int> snapshotProvider{"snapshotProvider", [](Ref& ref) { return ref.read(configProvider) * 10; }};

const Provider<int> failingProvider{"failingProvider", [](Ref& ref) -> int {
                                        // Registered before the throw, so that the failed build
                                        // has a hook to run.
                                        ref.onDispose([] { disposed.push_back("failing"); });
                                        throw std::runtime_error("boom");
                                    }};

// The declaration lets cycleA's build function name cycleB before its definition; extern is needed
// to declare a const object without defining it.
extern const Provider<int> cycleB;
const Provider<int> cycleA{"cycleA", [](Ref& ref) { return ref.watch(cycleB); }};
const Provider<int> cycleB{"cycleB", [](Ref& ref) { return ref.watch(cycleA); }};

class CounterNotifier : public StateNotifier<int> {
public:
    CounterNotifier() : StateNotifier<int>(0) {}
    void increment() { setState(state() + 1); }
};

const Provider<std::shared_ptr<CounterNotifier>> counterProvider{
    "counterProvider", [](Ref&) { return std::make_shared<CounterNotifier>(); }};

// Derived from the notifier's state; rebuilt when the notifier signals.
const Provider<int> doubledProvider{"doubledProvider", [](Ref& ref) {
                                        // The watch follows the notifier object and invalidateOn
                                        // follows its state. Both are needed: an increment changes
                                        // the state but leaves the pointer the same, so the watch
                                        // alone would not notice it.
                                        auto counter = ref.watch(counterProvider);
                                        ref.invalidateOn(counter.get(), &Notifier::stateChanged);
                                        return counter->state() * 2;
                                    }};

class ProviderContainerTest : public ::testing::Test {
protected:
    // The counters are shared by the whole test program; without the reset the expected 41 and 42
    // would depend on which tests ran before.
    void SetUp() override {
        configBuilds = 0;
        serviceBuilds = 0;
        disposed.clear();
    }
};

TEST_F(ProviderContainerTest, BuildsOnceAndCachesPerContainer) {
    ProviderContainer a;
    EXPECT_FALSE(a.isBuilt(serviceProvider));
    auto first = a.read(serviceProvider);
    // Compares pointers, so an equal but newly made Service would not pass.
    EXPECT_EQ(a.read(serviceProvider), first);
    EXPECT_EQ(first->config, 41);
    EXPECT_EQ(serviceBuilds, 1);
    EXPECT_EQ(configBuilds, 1);

    ProviderContainer b;
    EXPECT_NE(b.read(serviceProvider), first) << "containers do not share values";
}

TEST_F(ProviderContainerTest, InvalidateRebuildsWatchersButNotReaders) {
    ProviderContainer c;
    auto service = c.read(serviceProvider);
    // Built from the first config: 41 * 10 = 410.
    EXPECT_EQ(c.read(snapshotProvider), 410);

    c.invalidate(configProvider);
    // The service still uses the config while it is being disposed, so the dependent has to go
    // first.
    EXPECT_EQ(disposed, (std::vector<std::string>{"service", "config"})) << "dependents are disposed first";
    EXPECT_FALSE(c.isBuilt(serviceProvider));
    EXPECT_TRUE(c.isBuilt(snapshotProvider)) << "a plain read makes no dependency";

    auto rebuilt = c.read(serviceProvider);
    EXPECT_NE(rebuilt, service);
    EXPECT_EQ(rebuilt->config, 42);
    // The config is 42 by now, yet the snapshot keeps 410, since its plain read did not tie it to
    // the config.
    EXPECT_EQ(c.read(snapshotProvider), 410);
}

TEST_F(ProviderContainerTest, RefreshReturnsANewValue) {
    ProviderContainer c;
    EXPECT_EQ(c.read(configProvider), 41);
    EXPECT_EQ(c.refresh(configProvider), 42);
    EXPECT_EQ(c.read(configProvider), 42);
}

TEST_F(ProviderContainerTest, RootOverridesReplaceCreate) {
    auto fixed = std::make_shared<Service>(Service{7});
    // Shows both kinds of override: a ready value for the service and another build function for
    // the config. The original build functions must not run, which the two zero counters confirm.
    ProviderContainer c({overrideWithValue(serviceProvider, fixed), overrideWith(configProvider, [](Ref&) { return 5; })});
    EXPECT_TRUE(c.isOverridden(serviceProvider));
    EXPECT_FALSE(c.isOverridden(snapshotProvider));
    EXPECT_EQ(c.read(serviceProvider), fixed);
    EXPECT_EQ(c.read(configProvider), 5);
    EXPECT_EQ(c.read(snapshotProvider), 50) << "other providers see the overridden value";
    EXPECT_EQ(serviceBuilds, 0);
    EXPECT_EQ(configBuilds, 0);
}

TEST_F(ProviderContainerTest, FailureIsNotCachedAndItsHooksRun) {
    ProviderContainer c;
    EXPECT_THROW(c.read(failingProvider), std::runtime_error);
    // One entry: the hook ran once for the failed build, although no value was ever made.
    EXPECT_EQ(disposed, (std::vector<std::string>{"failing"}));
    EXPECT_FALSE(c.isBuilt(failingProvider));
    EXPECT_THROW(c.read(failingProvider), std::runtime_error) << "tried again, not a stale value";
}

TEST_F(ProviderContainerTest, CycleIsAnErrorNotARecursion) {
    ProviderContainer c;
    EXPECT_THROW(c.read(cycleA), ProviderError);
    // Neither provider may stay marked as built or being built once the error has passed through
    // both.
    EXPECT_FALSE(c.isBuilt(cycleA));
    EXPECT_FALSE(c.isBuilt(cycleB));
}

TEST_F(ProviderContainerTest, DisposesInReverseOrderAtTheEnd) {
    {
        ProviderContainer c;
        c.read(serviceProvider);
    }
    EXPECT_EQ(disposed, (std::vector<std::string>{"service", "config"}));
}

TEST_F(ProviderContainerTest, WatchCallsBackWithNewValuesWhileContextLives) {
    ProviderContainer c;
    std::vector<int> seen;
    auto context = std::make_unique<QObject>();
    // The current value 41 is returned, not passed to the callback, so seen holds just the later
    // 42.
    EXPECT_EQ(c.watch<int>(configProvider, context.get(), [&](const int& v) { seen.push_back(v); }), 41);
    c.invalidate(configProvider);
    EXPECT_EQ(seen, std::vector<int>{42});
    EXPECT_TRUE(c.isBuilt(configProvider)) << "a watched provider is rebuilt at once";

    context.reset();
    // With its listener gone the config is discarded and not rebuilt, as nobody asks for it; a new
    // build would happen on the next read.
    c.invalidate(configProvider);
    EXPECT_EQ(seen, std::vector<int>{42}) << "no call after the context is gone";
    EXPECT_FALSE(c.isBuilt(configProvider));
}

TEST_F(ProviderContainerTest, ListenerWhoseContextAnEarlierListenerDestroyedIsNotCalled) {
    ProviderContainer c;
    QObject first;
    // A raw pointer, because the first listener deletes the object while the container is still
    // notifying. The container has to check that a context is alive right before each call, not
    // once before the round.
    auto* second = new QObject();
    std::vector<std::string> calls;
    c.watch<int>(configProvider, &first, [&](const int&) {
        calls.push_back("first");
        delete second; // as a screen rebuilt on the new value drops the old one
    });
    c.watch<int>(configProvider, second, [&](const int&) { calls.push_back("second"); });
    c.invalidate(configProvider);
    EXPECT_EQ(calls, std::vector<std::string>{"first"});
}

TEST_F(ProviderContainerTest, WatchOfADependentSeesUpstreamInvalidation) {
    ProviderContainer c;
    QObject context;
    std::vector<int> seen;
    // The watched service is not invalidated directly. It falls with the config it depends on, is
    // rebuilt for its listener, and then carries the config's second value, 42.
    c.watch<std::shared_ptr<Service>>(serviceProvider, &context,
                                      [&](const std::shared_ptr<Service>& s) { seen.push_back(s->config); });
    c.invalidate(configProvider);
    EXPECT_EQ(seen, std::vector<int>{42});
}

TEST_F(ProviderContainerTest, NotifierSignalInvalidatesDerivedState) {
    ProviderContainer c;
    QObject context;
    std::vector<int> seen;
    EXPECT_EQ(c.watch<int>(doubledProvider, &context, [&](const int& v) { seen.push_back(v); }), 0);
    auto counter = c.read(counterProvider);
    counter->increment();
    counter->increment();
    // Lets notifications that were put off run. Two increments may arrive as one or two callbacks,
    // so just the last value is compared: 2 * 2 = 4.
    QCoreApplication::processEvents();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), 4);
    EXPECT_EQ(c.read(counterProvider), counter) << "the notifier itself is kept";
}

TEST_F(ProviderContainerTest, InvalidatingDuringOwnBuildIsRefused) {
    // Watches the config, then invalidates it: that would discard itself half-built.
    static const Provider<int> selfInvalidating{"selfInvalidating", [](Ref& ref) {
                                                    // By this watch the provider under construction
                                                    // becomes a dependent of the config, so invalidating
                                                    // the config would reach back to it.
                                                    const int v = ref.watch(configProvider);
                                                    ref.container().invalidate(configProvider);
                                                    return v;
                                                }};
    ProviderContainer c;
    EXPECT_THROW(c.read(selfInvalidating), ProviderError);
    EXPECT_FALSE(c.isBuilt(selfInvalidating));
    // A value of 42 here would mean that the refused call had discarded the config all the same.
    EXPECT_EQ(c.read(configProvider), 41) << "the config was left as it was";
}

} // namespace
} // namespace tw
