/*
 * Turns an exception that nobody caught into text and writes it, with the reporting thread's
 * stack, to the diagnostic log.
 */
#include "core/log/UncaughtErrors.h"

#include "core/log/DiagnosticLogger.h"

#include <cxxabi.h>
#include <execinfo.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace tw {
namespace {

// The demangler allocates its result with malloc, hence the free deleter; a name it rejects comes
// back unchanged.
std::string demangle(const char* name) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
    return status == 0 && out ? std::string(out.get()) : std::string(name);
}

} // namespace

void reportUncaughtError(std::exception_ptr error) {
    // The trace shows the stack at this call, not at the throw, since an exception_ptr carries
    // none.
    DiagnosticLogger::log("CRITICAL PLATFORM ERROR: " + describeError(error) + "\nStack trace:\n" + currentStackTrace());
}

std::string describeError(std::exception_ptr error) {
    if (!error) {
        return "unknown error";
    }
    try {
        // Rethrowing gives access to the object behind the pointer: std::runtime_error("x") yields
        // "std::runtime_error: x", a thrown 42 yields "int".
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return demangle(typeid(e).name()) + ": " + e.what();
    } catch (...) {
        const std::type_info* type = abi::__cxa_current_exception_type();
        return type != nullptr ? demangle(type->name()) : std::string("unknown error");
    }
}

std::string currentStackTrace() {
    void* frames[64];
    // At most 64 frames are kept; with 5 captured, the lines run from #0 to #3.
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
