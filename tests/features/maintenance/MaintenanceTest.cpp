/*
 * Follows the maintenance flag from Remote Config to the screen. A stream reads the flag when
 * listened to and on each update signal, a notifier passes on changes of its value, and a
 * refresher asks for new values on a timer or on a return to the foreground. Signals, clock and
 * refresh runs are driven by hand, so the tests set the order of events themselves; results that
 * arrive asynchronously are awaited. One test joins the real service, notifier and refresh action
 * against a local config server.
 */
#include "core/log/DiagnosticLogger.h"
#include "core/remote_config/RemoteConfigService.h"
#include "core/state/ProviderContainer.h"
#include "features/maintenance/MaintenanceMode.h"
#include "features/maintenance/MaintenanceRefresher.h"
#include "core/lifecycle/AppLifecycle.h"
#include "features/maintenance/MaintenanceScreen.h"

#include "core/remote_config/RemoteConfigTestSupport.h"
#include "support/TestSupport.h"

#include <QLabel>
#include <QPromise>

#include <gtest/gtest.h>

namespace tw {
namespace {

using namespace std::chrono_literals;
using test::waitUntil;

using test::logged;

// A refresh action whose runs the test finishes by hand.
struct ControlledAction {
    // Counts started runs, so a dropped trigger shows as an unchanged number.
    int calls = 0;
    // Promises cannot be copied, so they are shared: the list keeps each one alive until the test
    // finishes it, after its future has been handed out.
    std::vector<std::shared_ptr<QPromise<void>>> runs;
    MaintenanceRefresher::Action action() {
        // Captures this, so the ControlledAction has to outlive whatever holds the returned
        // action.
        return [this] {
            ++calls;
            auto p = std::make_shared<QPromise<void>>();
            p->start();
            runs.push_back(p);
            return p->future();
        };
    }
    // Needs at least one run, as the last element of an empty list does not exist.
    void finishLast() { runs.back()->finish(); }
    void failLast(const std::string& why) {
        // Set before finish, because a finished promise no longer accepts an exception.
        runs.back()->setException(std::make_exception_ptr(std::runtime_error(why)));
        runs.back()->finish();
    }
};

TEST(MaintenanceModeStream, ReadsAtOnceThenOnEverySignalAndSurvivesFailures) {
    DiagnosticLogger::resetForTesting();
    // The stream takes ownership below; this plain pointer serves to send signals and is valid
    // while the stream lives.
    auto* signals = new ManualSignals;
    int reads = 0;
    bool flag = false;
    bool failRead = false;
    auto stream = maintenanceModeStream(
        [&] {
            ++reads;
            if (failRead) throw std::runtime_error("no values");
            return flag;
        },
        std::unique_ptr<UpdateSignals>(signals));
    std::vector<bool> seen;
    bool ended = false;
    QObject::connect(stream.get(), &MaintenanceModeStream::value, [&](bool v) { seen.push_back(v); });
    QObject::connect(stream.get(), &MaintenanceModeStream::ended, [&] { ended = true; });
    EXPECT_EQ(reads, 0) << "nothing is read before someone listens";
    stream->listen();
    flag = true;
    signals->send();
    // An error on the signal stream is logged but gives no value and does not end the stream.
    signals->sendError(QStringLiteral("stream broke"));
    // With the flag still true, a read that throws has to give false: an unreadable configuration
    // must not lock users out.
    failRead = true;
    signals->send();
    failRead = false;
    signals->send();
    // In order: the read on listen, the first signal, the failed read, and the recovered read. The
    // stream error would show as a fifth value if it produced one.
    EXPECT_EQ(seen, (std::vector<bool>{false, true, false, true}));
    EXPECT_TRUE(logged("[MAINTENANCE] Mises à jour Remote Config indisponibles : stream broke"));
    EXPECT_TRUE(logged("[MAINTENANCE] Lecture impossible, pas de maintenance : no values"));
    EXPECT_FALSE(ended);
    signals->close();
    EXPECT_TRUE(ended);
}

TEST(MaintenanceModeNotifier, EmitsOnlyRealChanges) {
    auto* signals = new ManualSignals;
    bool flag = false;
    MaintenanceModeNotifier notifier(maintenanceModeStream([&] { return flag; }, std::unique_ptr<UpdateSignals>(signals)));
    std::vector<bool> changes;
    QObject::connect(&notifier, &MaintenanceModeNotifier::changed, [&](bool v) { changes.push_back(v); });
    EXPECT_EQ(notifier.value(), false);
    // Starting from false, five signals bring two real changes: the first true and the first false
    // after it.
    for (bool next : {false, true, true, false, false}) {
        flag = next;
        signals->send();
    }
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
}

TEST(MaintenanceGate, FlagToggledOnTheServerReachesTheProviderLiveAndThroughARefresh) {
    test::ConfigStandin standin;
    auto clock = std::make_shared<ManualClock>();
    auto config = standin.makeConfig(clock);
    auto service = std::make_shared<RemoteConfigService>(config);
    // Values are fetched and activated before the gate is read, so its first value reflects the
    // server and not an unconfigured service.
    ASSERT_TRUE(test::await(RemoteConfigService::configureAndActivate(*config)));
    ProviderContainer container({overrideWithValue(remoteConfigServiceProvider, service)});

    auto gate = container.read(maintenanceModeProvider);
    EXPECT_EQ(gate->value(), false) << "absent on the server: no maintenance";
    std::vector<bool> changes;
    QObject::connect(gate.get(), &MaintenanceModeNotifier::changed, [&](bool v) { changes.push_back(v); });

    // Live: the operators switch maintenance on while the user works.
    standin.patchValues({{"maintenance_mode", "true"}});
    // Time is moved by hand, but the update still travels asynchronously, hence the wait on the
    // next line.
    clock->advance(2min);
    ASSERT_TRUE(waitUntil([&] { return !changes.empty(); }));
    EXPECT_EQ(changes, std::vector<bool>{true});
    EXPECT_TRUE(gate->isMaintenance());

    // Off again; the maintenance screen's refresh brings it back at once.
    standin.patchValues({{"maintenance_mode", "false"}});
    const auto refresh = container.read(maintenanceRefreshActionProvider);
    // Once the refresh has finished, the change has already been emitted, so no further wait is
    // needed.
    test::await(refresh());
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));

    // A refresh that changes nothing emits nothing.
    test::await(refresh());
    EXPECT_EQ(changes.size(), 2u);
}

TEST(MaintenanceRefresher, KeepsOneRequestInFlightAndLogsFailures) {
    DiagnosticLogger::resetForTesting();
    ControlledAction action;
    auto clock = std::make_shared<ManualClock>();
    MaintenanceRefresher refresher(action.action(), MaintenanceRefresher::kInterval, clock);

    QFuture<void> first = refresher.trigger();
    EXPECT_TRUE(refresher.isBusy());
    // The second trigger returns a finished future at once and does not start the action; the
    // foreground event after it is dropped in the same way.
    QFuture<void> dropped = refresher.trigger();
    refresher.onLifecycle(Qt::ApplicationActive);
    EXPECT_TRUE(dropped.isFinished()) << "the refresh in progress stands for it";
    EXPECT_EQ(action.calls, 1);

    action.failLast("offline");
    ASSERT_TRUE(test::settled(first));
    EXPECT_NO_THROW(test::await(first)) << "a failed refresh is logged, not passed on";
    // A failure has to clear the busy state too, or every later trigger would be dropped.
    EXPECT_FALSE(refresher.isBusy());
    EXPECT_TRUE(logged("[MAINTENANCE] Rafraîchissement Remote Config impossible : offline"));

    // Only a return to the foreground triggers.
    for (auto state : {Qt::ApplicationInactive, Qt::ApplicationHidden, Qt::ApplicationSuspended}) {
        refresher.onLifecycle(state);
    }
    EXPECT_EQ(action.calls, 1);
    refresher.onLifecycle(Qt::ApplicationActive);
    EXPECT_EQ(action.calls, 2);
    action.finishLast();
    ASSERT_TRUE(waitUntil([&] { return !refresher.isBusy(); }));

    // An action that throws at once does not leave the refresher stuck.
    MaintenanceRefresher throwing([]() -> QFuture<void> { throw std::runtime_error("no service"); },
                                  MaintenanceRefresher::kInterval, clock);
    // Here the exception comes from the call itself and not through a future. It has to end the
    // same way: logged, finished and no longer busy.
    EXPECT_NO_THROW(test::await(throwing.trigger()));
    EXPECT_FALSE(throwing.isBusy());
    EXPECT_TRUE(logged("[MAINTENANCE] Rafraîchissement Remote Config impossible : no service"));
}

// Ticks fall at 300, 600 and 900 seconds. The first starts a run, the second is dropped because
// that run is unfinished, and the third starts run two. After stop, 900 more seconds would hold
// three ticks, and none may arrive.
TEST(MaintenanceRefresher, TicksEveryFullIntervalUntilStopped) {
    ControlledAction action;
    auto clock = std::make_shared<ManualClock>();
    MaintenanceRefresher refresher(action.action(), MaintenanceRefresher::kInterval, clock);
    refresher.start();
    // Deliberately repeated: a second timer would show up as an extra call or tick.
    refresher.start();
    clock->advance(299s);
    EXPECT_EQ(action.calls, 0) << "the first tick comes after a full interval";
    clock->advance(1s);
    EXPECT_EQ(action.calls, 1);
    clock->advance(300s);
    EXPECT_EQ(action.calls, 1) << "tick dropped while the first refresh runs";
    action.finishLast();
    // The busy state is cleared asynchronously after the run ends, so advancing the clock too
    // early would drop the next tick.
    ASSERT_TRUE(waitUntil([&] { return !refresher.isBusy(); }));
    clock->advance(300s);
    EXPECT_EQ(action.calls, 2) << "one timer, though start was called twice";
    action.finishLast();
    ASSERT_TRUE(waitUntil([&] { return !refresher.isBusy(); }));
    refresher.stop();
    clock->advance(900s);
    EXPECT_EQ(action.calls, 2);
}

TEST(MaintenanceScreen, ShowsItsTextsRefreshesOnItsTimerAndStopsWhenClosed) {
    ControlledAction action;
    ProviderContainer container({overrideWithValue(maintenanceRefreshActionProvider,
                                                   MaintenanceRefreshAction(action.action()))});
    auto clock = std::make_shared<ManualClock>();
    // Has no parent, so the test deletes it itself. The container and clock have to outlive it.
    auto* screen = new MaintenanceScreen(container, clock);
    EXPECT_EQ(screen->findChild<QLabel*>(QStringLiteral("title"))->text().isEmpty(), false);
    // The screen starts its refresher on construction, which leaves exactly one timer waiting.
    EXPECT_EQ(clock->pendingTimers(), 1);
    clock->advance(300s);
    EXPECT_EQ(action.calls, 1);
    action.finishLast();
    ASSERT_TRUE(waitUntil([&] { return !screen->refresher().isBusy(); }));
    // Back from a minimised window: the application's lifecycle resumes.
    auto lifecycle = container.read(appLifecycleProvider);
    // Going to the background must not refresh; the restore that follows does.
    lifecycle->handle(DesktopEvent::WindowMinimised);
    EXPECT_EQ(action.calls, 1);
    lifecycle->handle(DesktopEvent::WindowRestored);
    EXPECT_EQ(action.calls, 2) << "a return to the foreground refreshes";
    action.finishLast();
    ASSERT_TRUE(waitUntil([&] { return !screen->refresher().isBusy(); }));
    // Closing has to cancel the timer and drop the lifecycle connection. Otherwise the clock or
    // the window events below would call into a deleted screen.
    delete screen;
    EXPECT_EQ(clock->pendingTimers(), 0);
    clock->advance(600s);
    lifecycle->handle(DesktopEvent::WindowMinimised);
    lifecycle->handle(DesktopEvent::WindowRestored);
    EXPECT_EQ(action.calls, 2);
}

} // namespace
} // namespace tw
