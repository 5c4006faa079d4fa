#pragma once

#include <string>

namespace tw::auth_detail {

// The calling thread's frames, one per line, for the diagnostic log.
std::string currentStackTrace();

} // namespace tw::auth_detail
