/*
 * Turns a stored exception into display text; a null pointer or a non-standard exception gives
 * just "Exception".
 */
#include "core/state/AsyncValue.h"

namespace tw {

std::string asyncErrorText(std::exception_ptr error) {
    if (!error) return "Exception";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return std::string("Exception: ") + e.what();
    } catch (...) {
        return "Exception";
    }
}

} // namespace tw
