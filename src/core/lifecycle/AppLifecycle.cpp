/*
 * Reduces what the desktop reports to one lifecycle state and announces the changes.
 * DesktopLifecycleSource turns Qt's focus, window and quit notices and the D-Bus lock signals into
 * DesktopEvent values for AppLifecycle::handle. That method records the event in a flag, asks
 * target which state the flags add up to, and walks there one step at a time. The source holds the
 * lifecycle and the window through QPointer, so either may be destroyed before it.
 */
#include "core/lifecycle/AppLifecycle.h"

#include "core/log/Console.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QEvent>
#include <QGuiApplication>
#include <QWidget>

namespace tw {
namespace {

// Places the states on a line, so that handle can compare two of them and move by one.
int rank(AppLifecycleState state) {
    switch (state) {
    case AppLifecycleState::Resumed:
        return 0;
    case AppLifecycleState::Inactive:
        return 1;
    case AppLifecycleState::Hidden:
        return 2;
    case AppLifecycleState::Paused:
        return 3;
    case AppLifecycleState::Detached:
        return 4;
    }
    return 4;
}

// Inverse of rank for 0 to 3. Detached has no entry, so 4 would read past the array; handle enters
// that state on a branch of its own.
AppLifecycleState fromRank(int r) {
    static const AppLifecycleState order[] = {AppLifecycleState::Resumed, AppLifecycleState::Inactive,
                                              AppLifecycleState::Hidden, AppLifecycleState::Paused};
    return order[r];
}

} // namespace

const char* lifecycleStateName(AppLifecycleState state) {
    switch (state) {
    case AppLifecycleState::Resumed:
        return "resumed";
    case AppLifecycleState::Inactive:
        return "inactive";
    case AppLifecycleState::Hidden:
        return "hidden";
    case AppLifecycleState::Paused:
        return "paused";
    case AppLifecycleState::Detached:
        return "detached";
    }
    return "detached";
}

AppLifecycle::AppLifecycle(QObject* parent) : QObject(parent) {}

// The order of the tests is the precedence: quitting outranks everything, and a minimised window
// or locked session outranks focus. Hidden is not a goal, just a step on the way.
AppLifecycleState AppLifecycle::target() const {
    if (quitting_) return AppLifecycleState::Detached;
    if (minimised_ || locked_) return AppLifecycleState::Paused;
    return active_ ? AppLifecycleState::Resumed : AppLifecycleState::Inactive;
}

void AppLifecycle::handle(DesktopEvent event) {
    // Once detached, later events are dropped before they reach the flags.
    if (state_ == AppLifecycleState::Detached) return;
    switch (event) {
    case DesktopEvent::ApplicationActivated:
        active_ = true;
        break;
    case DesktopEvent::ApplicationDeactivated:
        active_ = false;
        break;
    case DesktopEvent::WindowMinimised:
        minimised_ = true;
        break;
    case DesktopEvent::WindowRestored:
        minimised_ = false;
        break;
    case DesktopEvent::SessionLocked:
        locked_ = true;
        break;
    case DesktopEvent::SessionUnlocked:
        locked_ = false;
        break;
    case DesktopEvent::Quitting:
        quitting_ = true;
        break;
    }
    // The goal follows from the flags together, not from this event alone: unlocking the session
    // while the window is still minimised leaves the state at Paused.
    const AppLifecycleState goal = target();
    if (goal == AppLifecycleState::Detached) {
        // The end is announced in a single jump, without the steps in between, so previous may be
        // Resumed.
        const AppLifecycleState previous = state_;
        state_ = goal;
        Q_EMIT stateChanged(previous, state_);
        return;
    }
    // Minimising from Resumed goes from rank 0 to 3 and emits three signals: Inactive, Hidden,
    // Paused. Restoring with focus emits Hidden, Inactive, Resumed. state_ changes before each
    // signal, so a slot that calls state() sees the value it was told.
    while (state_ != goal) {
        const int step = rank(goal) > rank(state_) ? 1 : -1;
        const AppLifecycleState previous = state_;
        state_ = fromRank(rank(state_) + step);
        Q_EMIT stateChanged(previous, state_);
        // Without this return the loop, still heading for its earlier goal, would step from rank 4
        // back to 3 and leave the final state.
        if (state_ == AppLifecycleState::Detached) return; // an observer may have ended the run
    }
}

DesktopLifecycleSource::DesktopLifecycleSource(AppLifecycle& lifecycle, QWidget* mainWindow, QObject* parent)
    : QObject(parent), lifecycle_(&lifecycle), window_(mainWindow) {
    if (window_) window_->installEventFilter(this);
    // Without a GUI application the cast gives null, and just the window and the session lock feed
    // the lifecycle.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (!lifecycle_) return;
            // Whatever is not ApplicationActive counts as a loss of focus.
            lifecycle_->handle(state == Qt::ApplicationActive ? DesktopEvent::ApplicationActivated
                                                              : DesktopEvent::ApplicationDeactivated);
        });
        connect(app, &QCoreApplication::aboutToQuit, this, [this] {
            if (lifecycle_) lifecycle_->handle(DesktopEvent::Quitting);
        });
    }
    connectSessionLock();
}

DesktopLifecycleSource::~DesktopLifecycleSource() {
    if (window_) window_->removeEventFilter(this);
}

bool DesktopLifecycleSource::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && lifecycle_) {
        // Maximising and full screen arrive here too and are reported as a restore, which changes
        // nothing when the window was not minimised.
        if (event->type() == QEvent::WindowStateChange) {
            lifecycle_->handle(window_->isMinimized() ? DesktopEvent::WindowMinimised : DesktopEvent::WindowRestored);
        } else if (event->type() == QEvent::ActivationChange && window_->isActiveWindow()) {
            lifecycle_->handle(DesktopEvent::ApplicationActivated);
        }
    }
    // The filter observes and does not consume: the event still reaches the window.
    return QObject::eventFilter(watched, event);
}

void DesktopLifecycleSource::connectSessionLock() {
    QDBusConnection session = QDBusConnection::sessionBus();
    if (session.isConnected()) {
        const char* const services[][2] = {{"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver"},
                                           {"org.freedesktop.ScreenSaver", "/ScreenSaver"},
                                           {"org.gnome.ScreenSaver", "/org/gnome/ScreenSaver"}};
        // Several of these may announce the same lock. Repeats do no harm, since handle finds the
        // state already at its goal and emits nothing.
        for (const auto& s : services) {
            followsSessionLock_ |= session.connect(QString::fromLatin1(s[0]), QString::fromLatin1(s[1]),
                                                   QString::fromLatin1(s[0]), QStringLiteral("ActiveChanged"), this,
                                                   SLOT(onScreenSaverActiveChanged(bool)));
        }
    }
    // The login manager signals the lock of one session, on that session's own object.
    const QString sessionId = qEnvironmentVariable("XDG_SESSION_ID");
    QDBusConnection system = QDBusConnection::systemBus();
    if (!sessionId.isEmpty() && system.isConnected()) {
        QString escaped;
        for (const QChar c : sessionId) {
            if (c.isLetterOrNumber() && c.unicode() < 128) {
                escaped += c;
            } else {
                escaped += QStringLiteral("_%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
            }
        }
        const QString path = QStringLiteral("/org/freedesktop/login1/session/") + escaped;
        const QString service = QStringLiteral("org.freedesktop.login1");
        const QString iface = QStringLiteral("org.freedesktop.login1.Session");
        followsSessionLock_ |= system.connect(service, path, iface, QStringLiteral("Lock"), this, SLOT(onSessionLock()));
        system.connect(service, path, iface, QStringLiteral("Unlock"), this, SLOT(onSessionUnlock()));
    }
}

// Connected by name through SLOT, like the two slots below, so a change of name or signature
// breaks the connection at run time, not when compiling.
void DesktopLifecycleSource::onScreenSaverActiveChanged(bool active) {
    if (lifecycle_) lifecycle_->handle(active ? DesktopEvent::SessionLocked : DesktopEvent::SessionUnlocked);
}

void DesktopLifecycleSource::onSessionLock() {
    if (lifecycle_) lifecycle_->handle(DesktopEvent::SessionLocked);
}

void DesktopLifecycleSource::onSessionUnlock() {
    if (lifecycle_) lifecycle_->handle(DesktopEvent::SessionUnlocked);
}

// Created without a QObject parent because the shared_ptr owns it; a parent would delete it a
// second time.
const Provider<std::shared_ptr<AppLifecycle>> appLifecycleProvider{
    "appLifecycleProvider", [](Ref&) { return std::make_shared<AppLifecycle>(); }};

} // namespace tw
