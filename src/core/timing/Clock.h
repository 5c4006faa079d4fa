#pragma once

#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <map>
#include <memory>

namespace tw {

// Time and timers as the services see them. The system clock uses Qt timers
// on the calling thread; tests hand in a ManualClock and move time forward
// themselves, so nothing waits for real seconds.
class Clock {
public:
    using Duration = std::chrono::milliseconds;
    using TimePoint = std::chrono::system_clock::time_point;
    using TimerId = int;

    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;
    // Runs `fn` once after `delay`, unless `context` is gone or the timer was cancelled.
    virtual TimerId callAfter(Duration delay, QObject* context, std::function<void()> fn) = 0;
    // Runs `fn` every `interval`, the first time after one full interval.
    virtual TimerId callEvery(Duration interval, QObject* context, std::function<void()> fn) = 0;
    virtual void cancel(TimerId id) = 0;

    // The process-wide real clock.
    static std::shared_ptr<Clock> system();
};

// A clock that moves only when told to.
class ManualClock final : public Clock {
public:
    explicit ManualClock(TimePoint start = TimePoint(std::chrono::hours(24 * 365 * 56)));

    TimePoint now() const override { return now_; }
    TimerId callAfter(Duration delay, QObject* context, std::function<void()> fn) override;
    TimerId callEvery(Duration interval, QObject* context, std::function<void()> fn) override;
    void cancel(TimerId id) override;

    // Moves time forward, running every timer that falls due, in due order.
    void advance(Duration by);
    void set(TimePoint to) { now_ = to; }
    int pendingTimers() const { return static_cast<int>(timers_.size()); }
    // Called whenever a timer is scheduled (tests wait for that moment).
    std::function<void(Duration delay)> onScheduled;

private:
    struct Timer {
        TimePoint due;
        Duration interval{0};
        bool periodic = false;
        QPointer<QObject> context;
        bool hadContext = false;
        std::function<void()> fn;
    };
    TimerId add(Duration delay, Duration interval, bool periodic, QObject* context, std::function<void()> fn);

    TimePoint now_;
    TimerId next_ = 1;
    std::map<TimerId, Timer> timers_;
};

} // namespace tw
