#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <functional>

namespace tw::bench {

// How long the UI thread stood still while it ran: the longest gap between
// the ticks of a 5 ms timer. `onStall` hears every gap above `reportAboveMs`,
// to say what was running then.
class UiStallProbe {
public:
    static constexpr int kTickMs = 5;

    explicit UiStallProbe(double reportAboveMs = 0, std::function<void(double gapMs)> onStall = {}) {
        ticker_.setInterval(kTickMs);
        QObject::connect(&ticker_, &QTimer::timeout, [this, reportAboveMs, onStall = std::move(onStall)] {
            const double gap = static_cast<double>(sinceTick_.nsecsElapsed()) / 1e6;
            if (onStall && gap > reportAboveMs) onStall(gap);
            worstGapMs_ = std::max(worstGapMs_, gap);
            sinceTick_.restart();
        });
    }

    void start() {
        worstGapMs_ = 0;
        sinceTick_.start();
        ticker_.start();
    }
    void stop() { ticker_.stop(); }
    // The longest gap between two ticks.
    double worstGapMs() const { return worstGapMs_; }
    // The same less the tick's own interval: how long the thread was held.
    double worstStallMs() const { return std::max(0.0, worstGapMs_ - kTickMs); }

private:
    QTimer ticker_;
    QElapsedTimer sinceTick_;
    double worstGapMs_ = 0;
};

} // namespace tw::bench
