/*
 * Feeds desktop events to an AppLifecycle and compares the named states it passes through. Each
 * event may emit several stateChanged signals; the recorder collects the new state's name from
 * each, and the test empties that list after an event or a group of them. The first test drives
 * the state machine directly, so every step is known exactly. The second puts a real window and a
 * session-bus signal in front of it and checks the state that results, processing events by hand
 * because nothing arrives otherwise.
 */
#include "core/lifecycle/AppLifecycle.h"

#include "support/TestSupport.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>

namespace tw {
namespace {

// The connection uses the lifecycle as its context and captures this, so it is not cut when the
// recorder dies. Declare a recorder after its lifecycle, do not copy or move it, and send no event
// once it is gone.
struct Recorder {
    explicit Recorder(AppLifecycle& lifecycle) {
        QObject::connect(&lifecycle, &AppLifecycle::stateChanged, &lifecycle,
                         [this](AppLifecycleState, AppLifecycleState s) { states.emplace_back(lifecycleStateName(s)); });
    }
    // Leaves an empty list behind, so an expectation covers only what was emitted since the
    // previous take().
    std::vector<std::string> take() { return std::exchange(states, {}); }
    std::vector<std::string> states;
};

using Steps = std::vector<std::string>;

TEST(AppLifecycleTest, DesktopEventsBecomeStatesThroughEveryStep) {
    AppLifecycle lifecycle;
    Recorder r(lifecycle);
    lifecycle.handle(DesktopEvent::WindowMinimised);
    // One event crosses three states: the machine does not jump from resumed to paused but reports
    // each state in between.
    EXPECT_EQ(r.take(), (Steps{"inactive", "hidden", "paused"}));
    lifecycle.handle(DesktopEvent::WindowRestored);
    EXPECT_EQ(r.take(), (Steps{"hidden", "inactive", "resumed"})) << "still focused: straight back to resumed";

    lifecycle.handle(DesktopEvent::ApplicationDeactivated);
    EXPECT_EQ(r.take(), (Steps{"inactive"}));
    lifecycle.handle(DesktopEvent::ApplicationDeactivated);
    EXPECT_EQ(r.take(), Steps{}) << "no change, no event";
    // The application is already inactive here, so only the two remaining steps are reported.
    lifecycle.handle(DesktopEvent::SessionLocked);
    EXPECT_EQ(r.take(), (Steps{"hidden", "paused"}));
    // Two causes now keep the window out of sight, the lock and the minimising. Lifting the lock
    // removes one of them, so the state must stay paused until the restore.
    lifecycle.handle(DesktopEvent::WindowMinimised);
    lifecycle.handle(DesktopEvent::SessionUnlocked);
    EXPECT_EQ(r.take(), Steps{}) << "still minimised";
    lifecycle.handle(DesktopEvent::WindowRestored);
    EXPECT_EQ(r.take(), (Steps{"hidden", "inactive"})) << "visible, but no focus yet";
    lifecycle.handle(DesktopEvent::ApplicationActivated);
    EXPECT_EQ(r.take(), (Steps{"resumed"}));

    lifecycle.handle(DesktopEvent::Quitting);
    EXPECT_EQ(r.take(), (Steps{"detached"}));
    lifecycle.handle(DesktopEvent::ApplicationActivated);
    EXPECT_EQ(r.take(), Steps{}) << "detached is final";
}

TEST(DesktopLifecycleSourceTest, FollowsTheMainWindowAndTheScreenSaverOnTheBus) {
    AppLifecycle lifecycle;
    Recorder r(lifecycle);
    QWidget window;
    // Shown and processed before the source exists, so the source starts with a window that is
    // already visible.
    window.show();
    QApplication::processEvents();
    DesktopLifecycleSource source(lifecycle, &window);

    window.showMinimized();
    QApplication::processEvents();
    EXPECT_EQ(lifecycle.state(), AppLifecycleState::Paused);
    window.showNormal();
    QApplication::processEvents();
    // Whether the restored window also gets the focus depends on the platform, so only leaving
    // Paused is checked. The activation sent by hand below then makes the state certain, which the
    // last wait for Resumed relies on.
    EXPECT_NE(lifecycle.state(), AppLifecycleState::Paused);
    lifecycle.handle(DesktopEvent::ApplicationActivated);
    r.take();

    // Skipping returns from the test here, after the window half has already been checked.
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) {
        GTEST_SKIP() << "no session bus; run through scripts/test.sh";
    }
    ASSERT_TRUE(source.followsSessionLock());
    // A screen saver of our own on the test's private bus.
    QDBusConnection saver = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("saver"));
    // Owning the name on a connection separate from the default one makes the signal travel over
    // the bus as it would from another program.
    ASSERT_TRUE(saver.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
    auto emitActive = [&saver](bool active) {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/ScreenSaver"),
                                                         QStringLiteral("org.freedesktop.ScreenSaver"),
                                                         QStringLiteral("ActiveChanged"));
        signal << active;
        saver.send(signal);
    };
    // Sent until heard: the bus tells the listener of the new owner on its own time.
    EXPECT_TRUE(test::waitUntil([&] {
        // Sent again at each poll. Repeats do no harm, since an event that changes nothing emits
        // nothing.
        emitActive(true);
        return lifecycle.state() == AppLifecycleState::Paused;
    }));
    EXPECT_TRUE(test::waitUntil([&] {
        emitActive(false);
        return lifecycle.state() == AppLifecycleState::Resumed;
    }));
    // Named connections are shared by the whole process, so the name is given back and the
    // connection dropped before other tests run.
    saver.unregisterService(QStringLiteral("org.freedesktop.ScreenSaver"));
    QDBusConnection::disconnectFromBus(QStringLiteral("saver"));
}

} // namespace
} // namespace tw
