/*
 * Writes whole lines to standard error and extracts the message of a caught exception.
 */
#include "core/log/Console.h"

#include <cstdio>
#include <mutex>

namespace tw {

void consoleLine(std::string_view line) {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

// Rethrows to recover the exception's type. The pointer must not be null, which
// std::rethrow_exception does not allow.
std::string exceptionMessage(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

} // namespace tw
