#pragma once

#include <string_view>

namespace tw {

// One line on the debug console (standard error). Never throws.
// Lines of several threads never interleave within a line.
void consoleLine(std::string_view line);

} // namespace tw
