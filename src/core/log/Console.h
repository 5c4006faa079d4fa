#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace tw {

// One line on the debug console (standard error). Never throws.
// Lines of several threads never interleave within a line.
void consoleLine(std::string_view line);

// The text of a caught failure: what() of a std::exception, else "unknown error".
std::string exceptionMessage(const std::exception_ptr& error);

} // namespace tw
