/*
 * Installs two process-wide hooks, one for Qt messages and one for `std::terminate`, which write a
 * described error and a stack trace to `DiagnosticLogger` and then pass control to whatever
 * handler was there before. The previous handlers are kept in file-level pointers, because both
 * hooks are plain functions and can carry no state of their own. The log should be initialised
 * before `install` runs, as `runStartup` does.
 */
#include "main/CrashHooks.h"

#include "core/log/DiagnosticLogger.h"

#include <QtGlobal>


#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace tw {
namespace {

QtMessageHandler previousHandler = nullptr;
std::terminate_handler previousTerminate = nullptr;

void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtCriticalMsg || type == QtFatalMsg) {
        DiagnosticLogger::log("CRITICAL UI ERROR: " + message.toStdString() + "\nStack trace:\n" +
                              CrashHooks::stackTrace());
    }
    // Messages of every severity are passed on, though only critical and fatal ones are logged
    // above.
    if (previousHandler != nullptr) {
        previousHandler(type, context, message);
    } else {
        // Qt's own presentation: the message on the console.
        const QByteArray text = qFormatLogMessage(type, context, message).toLocal8Bit();
        std::fprintf(stderr, "%s\n", text.constData());
        // A fatal message must not return to its caller, so this fallback ends the process itself.
        if (type == QtFatalMsg) {
            std::abort();
        }
    }
}

[[noreturn]] void onTerminate() {
    // Null when `std::terminate` was called with no exception in flight; the log then gets the
    // fixed text instead of a description.
    std::exception_ptr error = std::current_exception();
    DiagnosticLogger::log("CRITICAL PLATFORM ERROR: " +
                          (error ? CrashHooks::describe(error) : std::string("std::terminate called")) +
                          "\nStack trace:\n" + CrashHooks::stackTrace());
    // Not handled here: the default handler reports and ends the process.
    if (previousTerminate != nullptr && previousTerminate != &onTerminate) {
        previousTerminate();
    }
    std::abort();
}

} // namespace

void CrashHooks::install() {
    QtMessageHandler previous = qInstallMessageHandler(&messageHandler);
    // On a second `install` Qt returns our own handler. Saving it would make `messageHandler` call
    // itself without end, so the earlier value is kept.
    if (previous != &messageHandler) {
        previousHandler = previous;
    }
    std::terminate_handler previousT = std::set_terminate(&onTerminate);
    if (previousT != &onTerminate) {
        previousTerminate = previousT;
    }
}

} // namespace tw
