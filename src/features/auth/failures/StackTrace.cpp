/*
 * Hands the request to tw::currentStackTrace; the qualified name keeps it from calling itself.
 */
#include "features/auth/failures/StackTrace.h"

#include "core/log/UncaughtErrors.h"

namespace tw::auth_detail {

std::string currentStackTrace() { return tw::currentStackTrace(); }

} // namespace tw::auth_detail
