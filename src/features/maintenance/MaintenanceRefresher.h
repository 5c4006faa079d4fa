#pragma once

#include "core/timing/Clock.h"

#include <QFuture>
#include <QObject>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace tw {

// Asks for a fresh configuration every interval and on every return to the
// foreground, never with two requests in flight: a tick or a resume during a
// refresh is dropped, not queued. Failures are logged and otherwise ignored.
class MaintenanceRefresher : public QObject {
    Q_OBJECT
public:
    using Action = std::function<QFuture<void>()>;
    static constexpr std::chrono::seconds kInterval{300};

    MaintenanceRefresher(Action action, Clock::Duration interval = kInterval,
                         std::shared_ptr<Clock> clock = Clock::system(), QObject* parent = nullptr);
    ~MaintenanceRefresher() override;

    // Starts the periodic timer unless one runs; the first tick comes after one full interval.
    void start();
    // Runs the action once unless a run is in progress.
    QFuture<void> trigger();
    // A return to the foreground triggers a refresh; other states do nothing.
    void onLifecycle(Qt::ApplicationState state);
    void stop();

    bool isBusy() const { return busy_; }
    bool isRunning() const { return timer_.has_value(); }

private:
    Action action_;
    Clock::Duration interval_;
    std::shared_ptr<Clock> clock_;
    std::optional<Clock::TimerId> timer_;
    bool busy_ = false;
};

} // namespace tw
