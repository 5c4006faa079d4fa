#include "main/CrashHooks.h"

#include "core/log/DiagnosticLogger.h"

#include <QtGlobal>

#include <cxxabi.h>
#include <execinfo.h>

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
    if (previousHandler != nullptr) {
        previousHandler(type, context, message);
    } else {
        // Qt's own presentation: the message on the console.
        const QByteArray text = qFormatLogMessage(type, context, message).toLocal8Bit();
        std::fprintf(stderr, "%s\n", text.constData());
        if (type == QtFatalMsg) {
            std::abort();
        }
    }
}

[[noreturn]] void onTerminate() {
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

std::string demangle(const char* name) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    return status == 0 && out ? std::string(out.get()) : std::string(name);
}

} // namespace

void CrashHooks::install() {
    QtMessageHandler previous = qInstallMessageHandler(&messageHandler);
    if (previous != &messageHandler) {
        previousHandler = previous;
    }
    std::terminate_handler previousT = std::set_terminate(&onTerminate);
    if (previousT != &onTerminate) {
        previousTerminate = previousT;
    }
}

void CrashHooks::reportPlatformError(std::exception_ptr error) {
    DiagnosticLogger::log("CRITICAL PLATFORM ERROR: " + describe(error) + "\nStack trace:\n" + stackTrace());
}

std::string CrashHooks::describe(std::exception_ptr error) {
    if (!error) {
        return "unknown error";
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return demangle(typeid(e).name()) + ": " + e.what();
    } catch (...) {
        const std::type_info* type = abi::__cxa_current_exception_type();
        return type != nullptr ? demangle(type->name()) : std::string("unknown error");
    }
}

std::string CrashHooks::stackTrace() {
    void* frames[64];
    const int count = backtrace(frames, 64);
    std::unique_ptr<char*, void (*)(void*)> symbols(backtrace_symbols(frames, count), std::free);
    std::string out;
    // The first frame is this function.
    for (int i = 1; i < count; ++i) {
        out += "#" + std::to_string(i - 1) + " " + (symbols ? symbols.get()[i] : "?");
        if (i + 1 < count) {
            out += '\n';
        }
    }
    return out;
}

} // namespace tw
