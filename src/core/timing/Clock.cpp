/*
 * Runs callbacks after a delay or at intervals, either on Qt timers or on a time that moves only
 * by hand. The system clock maps each id to a QTimer parented to the caller's context, so the
 * event loop drives it. The manual clock keeps due times in a map, and advance() runs what has
 * fallen due on the caller's stack.
 */
#include "core/timing/Clock.h"

#include <QTimer>

#include <limits>

namespace tw {
namespace {

class SystemClock final : public Clock {
public:
    TimePoint now() const override { return std::chrono::system_clock::now(); }

    TimerId callAfter(Duration delay, QObject* context, std::function<void()> fn) override {
        return start(delay, context, std::move(fn), true);
    }
    TimerId callEvery(Duration interval, QObject* context, std::function<void()> fn) override {
        return start(interval, context, std::move(fn), false);
    }
    void cancel(TimerId id) override {
        auto it = timers_.find(id);
        if (it == timers_.end()) {
            return;
        }
        // Null when the context, as the timer's parent, was destroyed and took the timer with it.
        if (it->second) {
            it->second->stop();
            it->second->deleteLater();
        }
        timers_.erase(it);
    }

private:
    TimerId start(Duration delay, QObject* context, std::function<void()> fn, bool once) {
        const TimerId id = next_++;
        auto* timer = new QTimer(context);
        timer->setSingleShot(once);
        timer->setTimerType(once ? Qt::PreciseTimer : Qt::CoarseTimer);
        // QTimer takes int milliseconds, so delays are capped at 2147483647 ms, about 24.8 days.
        timer->setInterval(static_cast<int>(std::min<long long>(delay.count(), std::numeric_limits<int>::max())));
        QObject::connect(timer, &QTimer::timeout, timer, [this, id, once, fn = std::move(fn)] {
            // The entry goes before fn runs; deleteLater keeps the timer, and with it this
            // closure, alive meanwhile.
            if (once) {
                cancel(id);
            }
            fn();
        });
        timers_[id] = timer;
        timer->start();
        return id;
    }

    TimerId next_ = 1;
    std::map<TimerId, QPointer<QTimer>> timers_;
};

} // namespace

std::shared_ptr<Clock> Clock::system() {
    static auto clock = std::make_shared<SystemClock>();
    return clock;
}

ManualClock::ManualClock(TimePoint start) : now_(start) {}

Clock::TimerId ManualClock::add(Duration delay, Duration interval, bool periodic, QObject* context,
                                std::function<void()> fn) {
    const TimerId id = next_++;
    Timer t;
    t.due = now_ + delay;
    t.interval = interval;
    t.periodic = periodic;
    t.context = context;
    // A QPointer is null both for no context and for a destroyed one; this flag tells them apart.
    t.hadContext = context != nullptr;
    t.fn = std::move(fn);
    timers_.emplace(id, std::move(t));
    if (onScheduled) {
        onScheduled(delay);
    }
    return id;
}

Clock::TimerId ManualClock::callAfter(Duration delay, QObject* context, std::function<void()> fn) {
    return add(delay, Duration(0), false, context, std::move(fn));
}

Clock::TimerId ManualClock::callEvery(Duration interval, QObject* context, std::function<void()> fn) {
    // A zero interval would never move the due time past the end, and advance() would loop
    // forever.
    interval = std::max(interval, Duration(1));
    return add(interval, interval, true, context, std::move(fn));
}

void ManualClock::cancel(TimerId id) { timers_.erase(id); }

void ManualClock::advance(Duration by) {
    const TimePoint end = now_ + by;
    for (;;) {
        auto due = timers_.end();
        for (auto it = timers_.begin(); it != timers_.end(); ++it) {
            // The strict comparison gives equal due times to the lowest id, the one scheduled
            // first.
            if (it->second.due <= end && (due == timers_.end() || it->second.due < due->second.due)) {
                due = it;
            }
        }
        if (due == timers_.end()) {
            break;
        }
        if (due->second.hadContext && due->second.context.isNull()) {
            timers_.erase(due);
            continue;
        }
        // After set() has jumped past a due time, the overdue timer must not turn time back.
        now_ = std::max(now_, due->second.due);
        // Copied, and the timer rescheduled or erased, before the call, so fn may cancel its own
        // id.
        std::function<void()> fn = due->second.fn;
        if (due->second.periodic) {
            due->second.due += due->second.interval;
        } else {
            timers_.erase(due);
        }
        fn();
    }
    now_ = end;
}

} // namespace tw
