#pragma once

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace tw::bench {

// How long the UI thread was held: a timer ticks on it every `interval`
// while the probe runs; a tick can only come `interval` after the one before,
// so the rest of the longest gap is time the thread spent on other work.
class UiStallProbe {
public:
    explicit UiStallProbe(std::chrono::milliseconds interval = std::chrono::milliseconds(5)) : interval_(interval) {
        ticker_.setInterval(interval_);
        QObject::connect(&ticker_, &QTimer::timeout, [this] {
            worstGapMs_ = std::max(worstGapMs_, static_cast<double>(sinceTick_.nsecsElapsed()) / 1e6);
            sinceTick_.restart();
        });
    }

    void start() {
        worstGapMs_ = 0;
        sinceTick_.start();
        ticker_.start();
    }
    void stop() {
        // The gap still open counts too.
        worstGapMs_ = std::max(worstGapMs_, static_cast<double>(sinceTick_.nsecsElapsed()) / 1e6);
        ticker_.stop();
    }
    // The longest hold of the UI thread since start(), in milliseconds.
    double worstStallMs() const {
        return std::max(0.0, worstGapMs_ - static_cast<double>(interval_.count()));
    }

private:
    std::chrono::milliseconds interval_;
    QTimer ticker_;
    QElapsedTimer sinceTick_;
    double worstGapMs_ = 0;
};

} // namespace tw::bench
