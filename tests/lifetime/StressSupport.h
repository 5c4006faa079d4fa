#pragma once

// Opening and closing real screens while their work ends: the rounds, the
// random moments of closing, and the count of continuations that reached a
// destroyed object, which must not move.
#include "core/async/Continuation.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>

namespace tw::test {

// How many rounds a scenario runs: `base`, scaled by TW_LIFETIME_SCALE
// (percent; 100 by default) for longer runs by hand.
inline int rounds(int base) {
    const int scale = qEnvironmentVariableIsSet("TW_LIFETIME_SCALE") ? qEnvironmentVariableIntValue("TW_LIFETIME_SCALE")
                                                                      : 100;
    return std::max(1, base * scale / 100);
}

// Lets events run for `ms` of real time (0: one pass).
inline void pump(int ms) {
    QElapsedTimer clock;
    clock.start();
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    } while (clock.elapsed() < ms);
}

// A seeded source of closing moments; the seed is printed so a failure replays.
class Moments {
public:
    Moments() : seed_(qEnvironmentVariableIsSet("TW_LIFETIME_SEED") ? qEnvironmentVariableIntValue("TW_LIFETIME_SEED")
                                                                     : int(std::random_device{}() % 100000)) {
        rng_.seed(unsigned(seed_));
        std::printf("[lifetime] seed %d (TW_LIFETIME_SEED replays it)\n", seed_);
    }
    // Mostly very early (the work is still on its way), sometimes around its end.
    int delayMs(int maxMs) {
        if (std::uniform_int_distribution<int>(0, 3)(rng_) == 0) return 0;
        return std::uniform_int_distribution<int>(0, maxMs)(rng_);
    }
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

private:
    int seed_;
    std::mt19937 rng_;
};

// Fails the test when a continuation was delivered to a destroyed object
// during the scenario.
class LateDeliveryWatch {
public:
    LateDeliveryWatch() : start_(async::lateDeliveries()) {}
    ~LateDeliveryWatch() {
        drainBackgroundWork();
        pump(20);
        EXPECT_EQ(async::lateDeliveries(), start_) << "continuations reached a destroyed object";
    }

private:
    int start_;
};

} // namespace tw::test
