#pragma once

#include "core/state/ProviderContainer.h"

#include <QObject>
#include <QPointer>

#include <memory>

class QWidget;

namespace tw {

// The application's lifecycle as screens observe it.
//   resumed:  a window of the application has input focus;
//   inactive: the main window is visible, no window of ours has input focus;
//   hidden:   passed through on the way between inactive and paused;
//   paused:   not visible: the main window is minimised or the desktop session is locked;
//   detached: the application is ending.
enum class AppLifecycleState { Resumed, Inactive, Hidden, Paused, Detached };

const char* lifecycleStateName(AppLifecycleState state);

// What the desktop reports about the main window and the session.
enum class DesktopEvent {
    ApplicationActivated,
    ApplicationDeactivated,
    WindowMinimised,
    WindowRestored,
    SessionLocked,
    SessionUnlocked,
    Quitting,
};

// Turns desktop events into lifecycle states. A move between two states
// passes through the ones in between (resumed, inactive, hidden, paused), so
// an observer sees every step; detached is final.
class AppLifecycle : public QObject {
    Q_OBJECT
public:
    explicit AppLifecycle(QObject* parent = nullptr);

    AppLifecycleState state() const { return state_; }
    void handle(DesktopEvent event);

Q_SIGNALS:
    void stateChanged(AppLifecycleState previous, AppLifecycleState current);

private:
    AppLifecycleState target() const;
    AppLifecycleState state_ = AppLifecycleState::Resumed;
    bool active_ = true;
    bool minimised_ = false;
    bool locked_ = false;
    bool quitting_ = false;
};

// Feeds an AppLifecycle from the running desktop: the application's focus
// (QGuiApplication::applicationState), the main window's minimised state,
// the end of the event loop, and the session lock where the bus has one:
// ActiveChanged of org.freedesktop.ScreenSaver or org.gnome.ScreenSaver on
// the session bus, Lock/Unlock of our login1 session on the system bus.
class DesktopLifecycleSource : public QObject {
    Q_OBJECT
public:
    DesktopLifecycleSource(AppLifecycle& lifecycle, QWidget* mainWindow, QObject* parent = nullptr);
    ~DesktopLifecycleSource() override;

    // Whether a session-lock signal is being listened to (for the log).
    bool followsSessionLock() const { return followsSessionLock_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private Q_SLOTS:
    void onScreenSaverActiveChanged(bool active);
    void onSessionLock();
    void onSessionUnlock();

private:
    void connectSessionLock();
    QPointer<AppLifecycle> lifecycle_;
    QPointer<QWidget> window_;
    bool followsSessionLock_ = false;
};

// The application's lifecycle, one for the container. The entry point
// attaches the desktop's events to it; tests feed it themselves.
extern const Provider<std::shared_ptr<AppLifecycle>> appLifecycleProvider;

} // namespace tw
