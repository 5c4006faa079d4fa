/*
 * Runs a refresh action on a timer, on a return to the foreground or on request. All three paths
 * meet in trigger(), where one busy flag keeps runs from overlapping and is cleared whether the
 * run succeeds, fails or throws at once.
 */
#include "features/maintenance/MaintenanceRefresher.h"

#include "core/async/Continuation.h"
#include "core/log/DiagnosticLogger.h"


namespace tw {
namespace {

void logFailure(std::exception_ptr error) {
    std::string text = "unknown error";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        text = e.what();
    } catch (...) {
    }
    DiagnosticLogger::log("[MAINTENANCE] Rafraîchissement Remote Config impossible : " + text);
}

} // namespace

MaintenanceRefresher::MaintenanceRefresher(Action action, Clock::Duration interval, std::shared_ptr<Clock> clock,
                                           QObject* parent)
    : QObject(parent), action_(std::move(action)), interval_(interval), clock_(clock ? std::move(clock) : Clock::system()) {}

MaintenanceRefresher::~MaintenanceRefresher() { stop(); }

void MaintenanceRefresher::start() {
    if (timer_) {
        return;
    }
    timer_ = clock_->callEvery(interval_, this, [this] { trigger(); });
}

QFuture<void> MaintenanceRefresher::trigger() {
    if (busy_) {
        return QtFuture::makeReadyFuture(); // the refresh in progress stands for this one
    }
    // Set before the action is called, so a nested trigger() from within it is dropped too.
    busy_ = true;
    QFuture<void> running;
    try {
        running = action_();
    } catch (...) {
        // No future exists to clear the flag later; left set, it would block every further
        // refresh.
        busy_ = false;
        logFailure(std::current_exception());
        return QtFuture::makeReadyFuture();
    }
    return tw::then(this, running, [this](QFuture<void> finished) {
        busy_ = false;
        try {
            // The future is already finished here; the call serves to rethrow a stored exception
            // so it can be logged.
            finished.waitForFinished();
        } catch (...) {
            logFailure(std::current_exception());
        }
    });
}

void MaintenanceRefresher::onLifecycle(Qt::ApplicationState state) {
    if (state == Qt::ApplicationActive) {
        trigger();
    }
}

void MaintenanceRefresher::stop() {
    if (timer_) {
        clock_->cancel(*timer_);
        // Clearing the id lets start() set a new timer and makes a repeated stop() harmless. A run
        // in progress is not cancelled.
        timer_.reset();
    }
}

} // namespace tw
