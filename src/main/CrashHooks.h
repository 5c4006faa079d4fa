#pragma once

#include <QFuture>

#include <exception>
#include <string>

namespace tw {

// Hooks that write uncaught errors to the diagnostic log for the whole run.
class CrashHooks {
public:
    // UI hook: Qt's critical and fatal messages are logged as "CRITICAL UI ERROR: …"
    // and then handed on to the handler that was installed before.
    // Platform hook: std::terminate (an exception nobody caught) is logged as
    // "CRITICAL PLATFORM ERROR: …" before the default termination.
    static void install();

    // Logs an error that escaped an asynchronous continuation; the run goes on.
    static void reportPlatformError(std::exception_ptr error);

    // The calling thread's stack, one frame per line.
    static std::string stackTrace();
    // The text of an exception: its message, or its type when it has none.
    static std::string describe(std::exception_ptr error);
};

// Logs the failure of a future that nobody awaits (fire-and-forget work),
// the way the platform hook logs any uncaught error; the run goes on.
template <typename T>
void logUncaught(QFuture<T> future) {
    future.then([](QFuture<T> finished) {
        try {
            finished.waitForFinished();
        } catch (...) {
            CrashHooks::reportPlatformError(std::current_exception());
        }
    });
}

} // namespace tw
