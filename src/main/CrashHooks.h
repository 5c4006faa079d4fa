#pragma once

#include "core/log/UncaughtErrors.h"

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

    // Logs an error that escaped an asynchronous continuation; the run goes
    // on. The same hook as reportUncaughtError, which every module reaches.
    static void reportPlatformError(std::exception_ptr error) { reportUncaughtError(error); }

    static std::string stackTrace() { return currentStackTrace(); }
    static std::string describe(std::exception_ptr error) { return describeError(error); }
};

} // namespace tw
