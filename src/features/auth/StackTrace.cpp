/*
 * Turns the calling thread's frames, at most 48, into numbered text lines, with the caller as #0.
 */
#include "features/auth/StackTrace.h"

#include <execinfo.h>

#include <cstdlib>

namespace tw::auth_detail {

std::string currentStackTrace() {
    void* frames[48];
    const int count = backtrace(frames, 48);
    char** symbols = backtrace_symbols(frames, count);
    if (symbols == nullptr) return "(no stack trace)";
    std::string out;
    for (int i = 1; i < count; ++i) { // skip this function
        out += "#" + std::to_string(i - 1) + " " + symbols[i] + "\n";
    }
    // backtrace_symbols allocates one block, strings included, so one free releases it.
    std::free(symbols);
    return out;
}

} // namespace tw::auth_detail
